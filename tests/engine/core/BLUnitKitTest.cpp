/*
 * Tests BLUnitKit's building blocks for saving media: the video composition chosen from a record's
 * crop, scale and default flags, picture sizes and file-type tables, sound-only and replaced
 * soundtracks, export failures and the order of progress and completion. It then covers
 * BLSaveJob's record and destination rules and the audio recipes' mixing and joining. Each test
 * fills a BLUnitPars record from fixtures or from files made with ffmpeg in the scratch folder,
 * calls one kit function and checks its result. The export tests hand exportMedia and exportVideo
 * a fresh BLBool and two callbacks, and watch when each callback runs.
 */
#include <gtest/gtest.h>

#include <QFile>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "AudioRecipes.h"
#include "BLSaveJob.h"
#include "BLUnitKit.h"
#include "Fixtures.h"
#include "VideoRecipes.h"

using namespace brindle;
using namespace brindle::test;

namespace {

MediaTime sec(double s) {
    return MediaTime::fromSeconds(s);
}

// Opens a fixture as a plain file asset, without the BLModel layer.
std::shared_ptr<const Asset> open(Fixture f) {
    return FileAsset::open(fixturePath(f));
}

// A 1920x1080 picture, as the size rules are stated for it.
std::shared_ptr<const Asset> fullHd() {
    // The static lambda runs ffmpeg on the first call only; every later call in the same run
    // reopens the same file.
    static const std::string path = [] {
        const std::string p = scratchDir() + "/kit-1080p.mp4";
        runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=5:duration=1", "-c:v",
                   "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", p});
        return p;
    }();
    return FileAsset::open(path);
}

std::shared_ptr<const Asset> sineOf(double seconds) {
    // The name uses std::to_string of the length (1.0 becomes "1.000000"), and ffmpeg runs only if
    // that file is missing. The soundtrack test builds the same name by hand and must keep using
    // std::to_string to match.
    const std::string p = scratchDir() + "/kit-sine-" + std::to_string(seconds) + ".wav";
    if (!std::filesystem::exists(p))
        runFfmpeg(
            {"-f", "lavfi", "-i", "sine=frequency=330:duration=" + std::to_string(seconds), p});
    return FileAsset::open(p);
}

// Renders each segment's target range as "start-end" in seconds with %g, separated by spaces, with
// "(gap)" after an empty segment; three segments of a 1 s sound under 2.5 s give "0-1 1-2 2-2.5".
std::string describe(const CompositionTrack& t) {
    std::string out;
    for (auto& seg : t.segments()) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s%g-%g", out.empty() ? "" : " ",
                      seg.target.start.seconds(), seg.target.end().seconds());
        out += seg.isEmpty() ? std::string(buf) + "(gap)" : buf;
    }
    return out;
}

TEST(BLUnitKit, VideoCompositionForEachRecord) {
    struct Case {
        const char* name;
        double factor;
        QRectF crop;
        bool useDefault;
        bool expectComposition;
        VideoComposition::Handler handler;
        QSizeF render;
    };
    // With factor 1.0 and no default flag there is nothing to do, so no composition is made. A
    // crop wins over a 0.5 scale and renders at the crop's 640x360. Scaling 1920x1080 by 0.5 gives
    // 960x540.
    const Case cases[] = {
        {"nothing to do", 1.0, QRectF(), false, false, {}, {}},
        {"crop wins over scale", 0.5, QRectF(10, 20, 640, 360), false, true,
         VideoComposition::Handler::Crop, QSizeF(640, 360)},
        {"scale by half", 0.5, QRectF(), false, true, VideoComposition::Handler::Scale,
         QSizeF(960, 540)},
        // The speed tool at 1.0: through the scale step at the picture's own size.
        {"default composition at 1.0", 1.0, QRectF(), true, true, VideoComposition::Handler::Scale,
         QSizeF(1920, 1080)},
        {"default composition scaled", 0.5, QRectF(), true, true, VideoComposition::Handler::Scale,
         QSizeF(960, 540)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BLUnitPars pars;
        pars.asset = fullHd();
        pars.timeRange = TimeRange(sec(0), sec(1));
        pars.factor = c.factor;
        pars.cropArea = c.crop;
        pars.isUseDefaultComposition = c.useDefault;
        const auto comp = BLUnitKit::makeVideoComposition(pars);
        // Whether a composition exists must match the case; cases without one skip the rest of the
        // checks.
        ASSERT_EQ(comp.has_value(), c.expectComposition);
        if (!comp) continue;
        EXPECT_EQ(comp->handler, c.handler);
        EXPECT_NEAR(comp->renderSize.width(), c.render.width(), 1e-6);
        EXPECT_NEAR(comp->renderSize.height(), c.render.height(), 1e-6);
        EXPECT_EQ(comp->sourceSize, QSizeF(1920, 1080));
        // No fixed frame rate: the source's own is kept.
        EXPECT_FALSE(comp->frameDuration.isNumeric() && comp->frameDuration.value > 0);
    }
}

TEST(BLUnitKit, SizesTypesAndExtensions) {
    // A sound-only file reports 1280x720 as its picture size.
    EXPECT_EQ(BLUnitKit::videoSize(*open(Fixture::Wav)), QSizeF(1280, 720));
    // The picture as the user sees it: the rotated fixture stands upright.
    EXPECT_EQ(BLUnitKit::videoSize(*open(Fixture::RotatedMovie)), QSizeF(180, 320));

    // avi has no type of its own and maps to a QuickTime movie, as does a missing extension.
    EXPECT_EQ(BLUnitKit::fileTypeForExtension(std::string("avi")), filetype::QuickTimeMovie);
    EXPECT_EQ(BLUnitKit::fileTypeForExtension(std::string("mkv")), filetype::Matroska);
    EXPECT_EQ(BLUnitKit::fileTypeForExtension(std::nullopt), filetype::QuickTimeMovie);
    EXPECT_EQ(BLUnitKit::fileExtension(filetype::AIFF), "aif");
    EXPECT_EQ(BLUnitKit::fileExtension(filetype::AIFC), "aifc");
    // A type fileExtension does not know comes back unchanged.
    EXPECT_EQ(BLUnitKit::fileExtension("application/x-unknown"), "application/x-unknown");
    // Each listed extension must come back unchanged from type to extension; avi is not listed
    // because it maps to mov.
    for (const char* ext :
         {"mov", "mp4", "m4v", "m4a", "mp3", "3gp", "wav", "aifc", "aif", "3g2", "mkv"})
        EXPECT_EQ(BLUnitKit::fileExtension(BLUnitKit::fileTypeForExtension(std::string(ext))), ext);

    // Lists the extensions of outputFileTypes in the order returned, so the checks below fix the
    // order as well as the members.
    auto extensions = [](std::shared_ptr<const Asset> a, bool audio) {
        std::vector<std::string> out;
        for (auto& t : BLUnitKit::outputFileTypes(a, audio))
            out.push_back(BLUnitKit::fileExtension(t));
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(extensions(open(Fixture::Movie), false), (V{"mov", "mp4", "m4v"}));
    EXPECT_EQ(extensions(open(Fixture::Movie), true),
              (V{"m4a", "mp3", "3gp", "wav", "aifc", "aif", "3g2"}));
    EXPECT_EQ(extensions(open(Fixture::Wav), true),
              (V{"m4a", "mp3", "3gp", "wav", "aifc", "aif", "3g2"}));
    // Sound alone can go into a movie type; a silent movie offers only the
    // sound types that also hold pictures.
    EXPECT_EQ(extensions(open(Fixture::Wav), false), (V{"mov", "mp4", "m4v"}));
    // A movie without sound, asked for sound types, offers only 3gp and 3g2.
    EXPECT_EQ(extensions(open(Fixture::SilentMovie), true), (V{"3gp", "3g2"}));
    // Nothing to offer falls back to one type.
    EXPECT_EQ(extensions(nullptr, true), (V{"m4a"}));
    EXPECT_EQ(extensions(nullptr, false), (V{"mov"}));
}

TEST(BLUnitKit, SoundOnlyCompositionNeedsSound) {
    BLError error;
    // The silent movie has no audio track, so no composition is made and the error carries 4098
    // and the message below.
    EXPECT_EQ(BLUnitKit::makeAudioComposition(open(Fixture::SilentMovie), &error), nullptr);
    EXPECT_EQ(error.code, 4098);
    EXPECT_EQ(error.localizedDescription(), "Operation failed. This video has no audio track.");

    // The error object is reused; this call's success shows only in its result, where both sound
    // tracks are kept and no video track is.
    auto two = BLUnitKit::makeAudioComposition(open(Fixture::TwoAudioMovie), &error);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->tracks().size(), 2u);
    EXPECT_TRUE(two->tracksWithMediaType(MediaType::Video).empty());
}

TEST(BLUnitKit, SoundtrackMuteAndBackgroundSound) {
    const auto movie = open(Fixture::Movie);  // 3 s with sound
    BLUnitPars pars;
    // TimeRange takes a start and a duration: a 2.5 s selection from 0.5 s to the movie's 3 s end.
    pars.timeRange = TimeRange(sec(0.5), sec(2.5));

    pars.isMute = false;
    // Not muted and with no background sound, the same asset pointer comes back and nothing is
    // reported as replaced.
    auto [same, replacedNone] = BLUnitKit::prepareSoundtrack(movie, pars);
    EXPECT_FALSE(replacedNone);
    EXPECT_EQ(same, movie);

    pars.isMute = true;
    // Muting gives a new asset with the single video track, no audio and the selection's 2.5 s
    // length.
    auto [muted, replacedMute] = BLUnitKit::prepareSoundtrack(movie, pars);
    ASSERT_TRUE(replacedMute);
    EXPECT_TRUE(muted->tracksWithMediaType(MediaType::Audio).empty());
    ASSERT_EQ(muted->tracksWithMediaType(MediaType::Video).size(), 1u);
    EXPECT_EQ(muted->duration(), sec(2.5));

    // A 1 s sound under the 2.5 s selection: laid at 0, 1 and 2, the last cut to 0.5 s.
    pars.backSoundUrl = QUrl::fromLocalFile(
        QString::fromStdString(scratchDir() + "/kit-sine-" + std::to_string(1.0) + ".wav"));
    // Makes the 1 s sine if it is missing, so the file named in backSoundUrl exists before
    // prepareSoundtrack reads it.
    sineOf(1.0);
    auto [withBack, replacedBack] = BLUnitKit::prepareSoundtrack(movie, pars);
    ASSERT_TRUE(replacedBack);
    auto comp = std::dynamic_pointer_cast<const Composition>(withBack);
    ASSERT_TRUE(comp);
    // Keeps the last audio track found; while muted, the background sound is the only one.
    const CompositionTrack* back = nullptr;
    for (auto& t : comp->compositionTracks())
        if (t->mediaType() == MediaType::Audio) back = t.get();
    ASSERT_TRUE(back);
    // A 1 s sound repeated over 2.5 s is laid at 0, 1 and 2, with the last copy cut to 0.5 s.
    EXPECT_EQ(describe(*back), "0-1 1-2 2-2.5");
    EXPECT_EQ(comp->duration(), sec(2.5));

    // Unmuted: the movie's own sound of the selection from time zero, plus the background.
    pars.isMute = false;
    auto [both, replacedBoth] = BLUnitKit::prepareSoundtrack(movie, pars);
    ASSERT_TRUE(replacedBoth);
    const auto sounds = both->tracksWithMediaType(MediaType::Audio);
    ASSERT_EQ(sounds.size(), 2u);
    // The movie's own sound comes first, moved to start at zero and as long as the selection.
    EXPECT_EQ(sounds[0].timeRange, TimeRange(sec(0), sec(2.5)));
}

TEST(BLUnitKit, UnexportableAssetFailsAtOnceWithoutProgress) {
    // A text file under a movie name, which cannot be exported.
    auto broken = FileAsset::open(fixturePath(Fixture::TextAsMp4));
    BLUnitPars pars;
    pars.asset = broken;
    pars.timeRange = TimeRange(sec(0), sec(1));
    pars.url = QUrl::fromLocalFile(QString::fromStdString(scratchDir() + "/never.mp4"));
    // Both export paths must fail the same way.
    for (bool video : {false, true}) {
        std::atomic<int> progressCalls{0};
        std::optional<BLError> result;
        bool called = false;
        auto progress = [&](float) { ++progressCalls; };
        auto completion = [&](std::optional<BLError> e) {
            called = true;
            result = e;
        };
        if (video)
            BLUnitKit::exportVideo(pars, std::make_shared<BLBool>(), progress, completion);
        else
            BLUnitKit::exportMedia(pars, std::make_shared<BLBool>(), progress, completion);
        // The completion has already run when the export call returns, with code 4097, the message
        // below and no progress report at all.
        ASSERT_TRUE(called);  // synchronously
        ASSERT_TRUE(result);
        EXPECT_EQ(result->code, 4097);
        EXPECT_EQ(result->failureReason, "The operation could not be completed.");
        EXPECT_EQ(progressCalls.load(), 0);
    }
}

// Every progress report comes before the completion, the last with the
// final value: a sheet or a bar never misses the end or hears after it.
TEST(BLUnitKit, ProgressEndsBeforeTheCompletion) {
    // Each of five runs writes its own file; progress and completion may come from another thread,
    // so their order can change from run to run.
    for (int run = 0; run < 5; ++run) {
        BLUnitPars pars;
        pars.asset = open(Fixture::Movie);
        pars.timeRange = TimeRange(sec(0), sec(1));
        pars.url = QUrl::fromLocalFile(
            QString::fromStdString(scratchDir() + "/progress-" + std::to_string(run) + ".m4a"));
        pars.type = filetype::AppleM4A;
        // The mutex guards before, after and ended, which the callbacks and the test thread all
        // touch.
        std::mutex mutex;
        std::vector<float> before;
        int after = 0;
        bool ended = false;
        std::promise<std::optional<BLError>> result;
        // A report that arrives after the completion has set `ended` is only counted; earlier ones
        // keep their values.
        auto progress = [&](float value) {
            std::lock_guard lock(mutex);
            if (ended)
                ++after;
            else
                before.push_back(value);
        };
        auto completion = [&](std::optional<BLError> e) {
            {
                std::lock_guard lock(mutex);
                ended = true;
            }
            // The promise is fulfilled outside the lock, so the waiting test thread wakes with the
            // error or success.
            result.set_value(e);
        };
        BLUnitKit::exportMedia(pars, std::make_shared<BLBool>(), progress, completion);
        // Blocks until the completion has run.
        const auto error = result.get_future().get();
        ASSERT_FALSE(error) << error->summary();
        // A late report would come within a pass of the loop (10 ms).
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::lock_guard lock(mutex);
        EXPECT_EQ(after, 0) << "run " << run;
        ASSERT_FALSE(before.empty()) << "run " << run;
        // The last report before the completion must carry exactly 1.0.
        EXPECT_FLOAT_EQ(before.back(), 1.0f) << "run " << run;
    }
}

TEST(BLSaveJob, RecordAndDestinationRules) {
    BLSaveRequest request;
    request.record.asset = open(Fixture::Movie);
    request.extension = "mp4";
    request.destination = QUrl::fromLocalFile("/tmp/x.mp4");
    request.tool = ToolIdentifier::SpeedChanger;
    // With the speed changer the record takes the request's factor, 1.0 by default and 0.5 once
    // set.
    EXPECT_DOUBLE_EQ(BLSaveJob::finalRecord(request).factor, 1.0);
    request.factor = 0.5;
    EXPECT_DOUBLE_EQ(BLSaveJob::finalRecord(request).factor, 0.5);
    request.factor = 1.0;
    request.tool = ToolIdentifier::VideoTrimmer;
    EXPECT_DOUBLE_EQ(BLSaveJob::finalRecord(request).factor, 1.0);
    // The record's file type follows the request's extension: mp4 gives MPEG4.
    EXPECT_EQ(BLSaveJob::finalRecord(request).type, filetype::MPEG4);

    using V = std::vector<std::string>;
    // The save job offers sound tools four types, m4a, wav, aif and mp3 in that order, fewer than
    // outputFileTypes lists.
    EXPECT_EQ(
        BLSaveJob::offeredExtensions(open(Fixture::Movie), true, ToolIdentifier::AudioExtractor),
        (V{"m4a", "wav", "aif", "mp3"}));
    EXPECT_EQ(BLSaveJob::offeredExtensions(open(Fixture::Wav), true, ToolIdentifier::VoiceChanger),
              (V{"m4a", "wav", "aif", "mp3"}));
    EXPECT_EQ(
        BLSaveJob::offeredExtensions(open(Fixture::Movie), false, ToolIdentifier::VideoTrimmer),
        (V{"mov", "mp4", "m4v"}));

    // The destination may not be a file the job reads, under any of its names.
    const std::string link = scratchDir() + "/kit-link-to-movie.mp4";
    // Any link left by an earlier run is removed first, because create_symlink fails on an
    // existing path.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(fixturePath(Fixture::Movie), link);
    BLSaveRequest save;
    // The joined composition reads both files. The destination is a link to the movie, so
    // checkDestination must see through the link to refuse it with 4101.
    save.record.asset = video_recipes::joinedComposition(
        {BLModel::create(QUrl::fromLocalFile(QString::fromStdString(fixturePath(Fixture::Wav))),
                         BLModelType::video, false),
         BLModel::create(QUrl::fromLocalFile(QString::fromStdString(fixturePath(Fixture::Movie))),
                         BLModelType::video, false)});
    save.destination = QUrl::fromLocalFile(QString::fromStdString(link));
    auto err = BLSaveJob(save).checkDestination();
    ASSERT_TRUE(err);
    EXPECT_EQ(err->code, 4101);
    EXPECT_EQ(err->failureReason,
              "The destination is one of the source files. Choose another name.");
    save.destination = QUrl::fromLocalFile(QString::fromStdString(scratchDir() + "/kit-new.mp4"));
    // A new name in the scratch folder is accepted.
    EXPECT_FALSE(BLSaveJob(save).checkDestination());
}

TEST(Recipes, MixerLengthAndJoinerOrder) {
    // Turns an asset back into an audio item through its first source file.
    auto item = [](std::shared_ptr<const Asset> a) {
        auto path = QString::fromStdString(a->sourceFiles().front());
        return BLModel::create(QUrl::fromLocalFile(path), BLModelType::audio, false);
    };
    // The names do not match the lengths: `ten` is the 2 s sine and `five` the 1 s one.
    auto ten = item(sineOf(2.0)), five = item(sineOf(1.0));
    ASSERT_TRUE(ten && five);
    // Mode 0 gives the longest input's length (2 s) and mode 1 the shortest's (1 s); the mix keeps
    // one track per input.
    auto longest = audio_recipes::mixedAsset({five, ten}, 0);
    auto shortest = audio_recipes::mixedAsset({five, ten}, 1);
    EXPECT_NEAR(longest->duration().seconds(), 2.0, 1e-3);
    EXPECT_NEAR(shortest->duration().seconds(), 1.0, 1e-3);
    EXPECT_EQ(longest->tracks().size(), 2u);

    BLUnitPars record;
    BLError error;
    // One item is not enough to mix: the record fails with the domain, code and message checked
    // below.
    EXPECT_FALSE(audio_recipes::mixerRecord({five}, five->asset, record, &error));
    EXPECT_EQ(error.domain, "com.bl.err");
    EXPECT_EQ(error.code, 1048577);
    EXPECT_EQ(error.failureReason, "Mixing requires at least 2 audio files.");

    // The joiner uses each item's selection: 2 s, then 0.5 s from 0.25 s, then 2 s again, 4.5 s in
    // all.
    five->cutRange = TimeRange(sec(0.25), sec(0.5));
    auto joined = audio_recipes::joinedComposition({ten, five, ten});
    EXPECT_NEAR(joined->duration().seconds(), 4.5, 1e-3);
}

}  // namespace
