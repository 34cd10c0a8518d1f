/*
 * Tests AudioRenderer by rendering assets and compositions to interleaved float and comparing them
 * with the ffmpeg tool's decode of the same files. Helpers generate noise, sine and PCM fixtures,
 * `compose` builds audio compositions from cuts, and `render` drains a renderer in odd-sized
 * reads. PCM output must match to 1e-7. Lossy output must reach a minimum SNR and line up at lag 0
 * by cross-correlation. Speed changes are judged by zero-crossing frequency and windowed RMS. The
 * groups cover trims, joins of differing rates and channel counts, gaps, time scaling, mixing and
 * limiting, cancellation, damaged files and refused creation.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <mutex>

#include "AudioRenderer.h"
#include "Composition.h"
#include "Fixtures.h"

using namespace brindle;
using namespace brindle::test;

namespace {

MediaTime sec(double s) {
    return MediaTime::fromSeconds(s);
}
// Builds a range from start and end in seconds, not start and duration.
TimeRange span(double from, double to) {
    return TimeRange::fromStartEnd(sec(from), sec(to));
}

// Pink noise: unlike a sine, its cross-correlation has one sharp peak, so a
// shift of a single sample shows. Without noise substitution, whose random
// generator runs on from the start of the stream, a decode that starts in
// the middle gives the same samples as one from the start.
std::string noiseM4a() {
    // faststart moves the index to the front of the file, which the damage test relies on so that
    // its damage lands on media data.
    return makeFixture("ar-noise.m4a",
                       {"-f", "lavfi", "-i", "anoisesrc=d=3:c=pink:r=48000:a=0.3:s=7", "-ac", "2",
                        "-c:a", "aac", "-aac_pns", "0", "-movflags", "+faststart"});
}
// No channel option is given, so the file stays mono, which the mono-and-stereo join test uses.
std::string noiseMp3() {
    return makeFixture(
        "ar-noise.mp3",
        {"-f", "lavfi", "-i", "anoisesrc=d=3:c=pink:r=44100:a=0.3:s=11", "-c:a", "libmp3lame"});
}
// 2 s of a sine at 0.8 for its first second and 0.1 after.
std::string loudSine(int hz) {
    // Float PCM at 44100 decodes exactly. Two of these at 0.8 summed peak above 1.3 in the first
    // second, which the limiter test needs.
    return makeFixture(
        "ar-loud-" + std::to_string(hz) + ".wav",
        {"-f", "lavfi", "-i",
         "aevalsrc='if(lt(t,1),0.8,0.1)*sin(2*PI*" + std::to_string(hz) + "*t)':s=44100:d=2",
         "-c:a", "pcm_f32le"});
}

// Uses EXPECT rather than ASSERT, so an unreadable asset is reported but still returned and the
// test goes on.
std::shared_ptr<FileAsset> openFile(const std::string& path) {
    auto asset = FileAsset::open(path);
    EXPECT_TRUE(asset->isReadable()) << path << ": " << asset->loadError();
    return asset;
}

// Returns 0 when the asset has no audio track; callers pass it on as a track ID unchecked.
int32_t firstAudioTrack(const Asset& asset) {
    const auto tracks = asset.tracksWithMediaType(MediaType::Audio);
    return tracks.empty() ? 0 : tracks.front().trackID;
}

// `at` is the composition time in seconds where the cut begins; `sourceRange` is taken from
// `trackID` of `source`.
struct Cut {
    std::shared_ptr<const Asset> source;
    int32_t trackID;
    TimeRange sourceRange;
    double at;
};

// One composition track per entry of `tracks`, each made of its cuts.
std::shared_ptr<Composition> compose(const std::vector<std::vector<Cut>>& tracks) {
    // A failed insert is reported and the loop carries on. `err->summary()` is only streamed when
    // the expectation fails, that is, when `err` is set.
    auto comp = Composition::create();
    for (const auto& cuts : tracks) {
        CompositionTrack& track = comp->addTrack(MediaType::Audio);
        for (const auto& cut : cuts) {
            auto err = track.insertTimeRange(cut.sourceRange, cut.source, cut.trackID, sec(cut.at));
            EXPECT_FALSE(err) << err->summary();
        }
    }
    return comp;
}

// `frameCount` stays -1 when no renderer was created. `frames()` is derived from the samples
// actually read, and returns 0 for a zero channel count to avoid dividing by it.
struct Rendered {
    AudioRenderFormat format;
    int64_t frameCount = -1;
    std::vector<float> samples;  // interleaved
    std::optional<BLError> error;
    int64_t frames() const { return format.channels ? samples.size() / format.channels : 0; }
};

// Reads in an odd block size so that reads straddle the renderer's own blocks.
Rendered render(std::shared_ptr<const Asset> asset, const TimeRange& range,
                TimePitchAlgorithm algorithm = TimePitchAlgorithm::Spectral,
                AudioRenderFormat format = {}) {
    Rendered out;
    AudioRenderer::Options options;
    options.asset = std::move(asset);
    options.range = range;
    options.algorithm = algorithm;
    options.format = format;
    std::optional<BLError> error;
    // A null renderer with no error means the asset has no sound; the failure message says so.
    auto renderer = AudioRenderer::create(options, error);
    if (!renderer) {
        ADD_FAILURE() << "no renderer: " << (error ? error->summary() : "no sound");
        return out;
    }
    out.format = renderer->format();
    out.frameCount = renderer->frameCount();
    constexpr int kBlock = 1237;
    std::vector<float> block(static_cast<size_t>(kBlock) * out.format.channels);
    // read returns the number of frames filled; 0 ends the loop, whether at the end, on a stop or
    // on an error, so the error is fetched afterwards.
    while (const int n = renderer->read(block.data(), kBlock))
        out.samples.insert(out.samples.end(), block.begin(),
                           block.begin() + n * out.format.channels);
    out.error = renderer->error();
    return out;
}

// The ffmpeg tool's own decode of a whole file, as interleaved float.
std::vector<float> ffmpegDecode(const std::string& path, int channels, int rate) {
    // -ac and -ar make ffmpeg convert to the renderer's channel count and rate, so the reference
    // shares the layout of the output it is compared with.
    const ProcessResult r =
        runProcess("ffmpeg", {"-v", "error", "-nostdin", "-i", path, "-f", "f32le", "-ac",
                              std::to_string(channels), "-ar", std::to_string(rate), "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Bytes past the last whole float are dropped by the integer division.
    std::vector<float> samples(r.out.size() / sizeof(float));
    std::memcpy(samples.data(), r.out.data(), samples.size() * sizeof(float));
    return samples;
}

// Frames [from, to) of interleaved samples; frames past the end are left out.
std::vector<float> frames(const std::vector<float>& s, int channels, int64_t from, int64_t to) {
    // Positions are in frames and scaled by the channel count; frames(s, 2, 22050, 66150) takes
    // elements 44100 to 132300. Clamping makes a request past the end shorter rather than failing,
    // and later size checks catch it.
    const size_t a = std::min(s.size(), static_cast<size_t>(from * channels));
    const size_t b = std::min(s.size(), static_cast<size_t>(to * channels));
    return std::vector<float>(s.begin() + a, s.begin() + b);
}

double maxAbsDiff(const std::vector<float>& a, const std::vector<float>& b) {
    // Only the common prefix is compared; a length mismatch is reported by the size expectation.
    EXPECT_EQ(a.size(), b.size());
    double worst = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::abs(double(a[i]) - double(b[i])));
    return worst;
}

double rms(const std::vector<float>& s) {
    double sum = 0;
    for (float x : s) sum += double(x) * x;
    return s.empty() ? 0 : std::sqrt(sum / s.size());
}

// 10·log10 of signal over error energy: an error energy of a millionth of the signal gives 60 dB.
// Identical input returns 300 rather than dividing by zero.
double snrDb(const std::vector<float>& reference, const std::vector<float>& test) {
    EXPECT_EQ(reference.size(), test.size());
    double signal = 0, noise = 0;
    for (size_t i = 0; i < std::min(reference.size(), test.size()); ++i) {
        signal += double(reference[i]) * reference[i];
        noise += (double(reference[i]) - test[i]) * (double(reference[i]) - test[i]);
    }
    return noise == 0 ? 300 : 10 * std::log10(signal / noise);
}

// The shift of `test` against `reference` (first channel) with the highest
// cross-correlation.
int bestLag(const std::vector<float>& reference, const std::vector<float>& test, int channels,
            int maxLag) {
    // Only the first channel is used. i runs from maxLag to n - maxLag, so i + lag stays in range
    // for every lag. With n ≤ 2·maxLag every score is 0 and the first lag, -maxLag, wins. Because
    // the comparison is strict, ties keep the more negative lag.
    const int64_t n = std::min(reference.size(), test.size()) / channels;
    int best = 0;
    double bestScore = -1e300;
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        double score = 0;
        for (int64_t i = maxLag; i < n - maxLag; ++i)
            score += double(reference[i * channels]) * test[(i + lag) * channels];
        if (score > bestScore) bestScore = score, best = lag;
    }
    return best;
}

// Upward zero crossings per second of the first channel.
double frequencyHz(const std::vector<float>& s, int channels, int rate) {
    // From the first to the last upward crossing there are crossings - 1 periods over last - first
    // frames. For a 440 Hz sine over 1 s at 44100, about 440 crossings span about 43900 frames, so
    // the result is (439 · 44100) / 43900, about 441 Hz.
    const int64_t n = s.size() / channels;
    int64_t first = -1, last = -1, crossings = 0;
    for (int64_t i = 1; i < n; ++i) {
        if (s[(i - 1) * channels] < 0 && s[i * channels] >= 0) {
            if (first < 0) first = i;
            last = i;
            ++crossings;
        }
    }
    return crossings < 2 ? 0 : double(crossings - 1) * rate / double(last - first);
}

// Lossy material decoded by us and by ffmpeg: aligned to the sample (by
// cross-correlation, when it is noise) and close, leaving out `edge` frames
// at both ends where a resampler started afresh.
void expectMatches(const std::vector<float>& reference, const std::vector<float>& test,
                   int channels, double minSnrDb, int maxLag = 0, int64_t edge = 0) {
    // An ASSERT in a void helper returns only from the helper, not from the calling test.
    ASSERT_EQ(reference.size(), test.size());
    const int64_t n = reference.size() / channels;
    // `edge` frames are cut from both ends before scoring: e.g. n = 44100 and edge = 64 keeps
    // frames 64 to 44036.
    const auto ref = frames(reference, channels, edge, n - edge);
    const auto got = frames(test, channels, edge, n - edge);
    if (maxLag > 0) {
        EXPECT_EQ(bestLag(ref, got, channels, maxLag), 0);
    }
    EXPECT_GE(snrDb(ref, got), minSnrDb);
}

// --- cuts -------------------------------------------------------------------

struct TrimCase {
    const char* name;
    std::string (*path)();
    double start, end;
    AudioRenderFormat format;  // zero: the file's own
    int64_t expectedFrames;
    double minSnrDb;  // infinity: identical within float rounding
    int maxLag;       // 0: no correlation check (periodic material)
};

class AudioRendererTrim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(AudioRendererTrim, LinesUpWithFfmpegsDecode) {
    const TrimCase& c = GetParam();
    const std::string path = c.path();
    auto asset = openFile(path);
    const Rendered out =
        render(asset, span(c.start, c.end), TimePitchAlgorithm::Spectral, c.format);
    ASSERT_FALSE(out.error) << out.error->summary();
    const auto track = asset->tracksWithMediaType(MediaType::Audio).front();
    // A zero rate or channel count in the case's format falls back to the track's own.
    const int rate = c.format.sampleRate ? c.format.sampleRate : track.sampleRate;
    const int channels = c.format.channels ? c.format.channels : track.channelCount;
    EXPECT_EQ(out.format.sampleRate, rate);
    EXPECT_EQ(out.format.channels, channels);
    EXPECT_EQ(out.frameCount, c.expectedFrames);
    ASSERT_EQ(out.frames(), c.expectedFrames);

    const auto whole = ffmpegDecode(path, channels, rate);
    // The reference starts at the same frame as the trim: Mp3Middle starts at 1.3 · 44100 = 57330.
    const int64_t from = std::llround(c.start * rate);
    const auto reference = frames(whole, channels, from, from + c.expectedFrames);
    // An infinite minimum SNR selects an exact comparison, which applies to PCM at its own rate.
    if (std::isinf(c.minSnrDb))
        EXPECT_LE(maxAbsDiff(reference, out.samples), 1e-7);
    else
        expectMatches(reference, out.samples, channels, c.minSnrDb, c.maxLag,
                      c.format.sampleRate ? 64 : 0);
}

std::string wavPath() {
    return fixturePath(Fixture::Wav);
}

INSTANTIATE_TEST_SUITE_P(
    AudioRenderer, AudioRendererTrim,
    ::testing::Values(TrimCase{"Wav", wavPath, 0.5, 1.5, {}, 44100, INFINITY, 0},
                      TrimCase{"WavTo22kMono", wavPath, 0.5, 1.5, {22050, 1}, 22050, 40, 0},
                      TrimCase{"AacFromStart", noiseM4a, 0.0, 1.0, {}, 48000, 60, 200},
                      TrimCase{"AacMiddle", noiseM4a, 0.7, 2.1, {}, 67200, 60, 200},
                      TrimCase{"Mp3FromStart", noiseMp3, 0.0, 1.0, {}, 44100, 60, 200},
                      TrimCase{"Mp3Middle", noiseMp3, 1.3, 2.6, {}, 57330, 60, 200}),
    [](const auto& info) { return std::string(info.param.name); });

// Frames 0 to 44100 hold the mono mp3's 0.5–1.5 s and frames 44100 to 88200 hold the stereo wav's
// 0.25–1.25 s. The output is expected in stereo at 44100 for 2 s, 88200 frames.
TEST(AudioRendererTest, JoinsMonoAndStereoFilesEndToEnd) {
    auto mp3 = openFile(noiseMp3());                 // mono
    auto wav = openFile(fixturePath(Fixture::Wav));  // stereo
    auto comp = compose({{{mp3, firstAudioTrack(*mp3), span(0.5, 1.5), 0.0},
                          {wav, firstAudioTrack(*wav), span(0.25, 1.25), 1.0}}});
    const Rendered out = render(comp, span(0, 2));
    ASSERT_FALSE(out.error) << out.error->summary();
    EXPECT_EQ(out.format.sampleRate, 44100);
    EXPECT_EQ(out.format.channels, 2);
    ASSERT_EQ(out.frames(), 88200);

    // 22050 to 66150 is 0.5 s to 1.5 s at 44100, and 11025 to 55125 is 0.25 s to 1.25 s. ffmpeg
    // converts the mono file to two channels for the comparison.
    const auto mp3Ref = frames(ffmpegDecode(mp3->path(), 2, 44100), 2, 22050, 66150);
    expectMatches(mp3Ref, frames(out.samples, 2, 0, 44100), 2, 60, 200);
    const auto wavRef = frames(ffmpegDecode(wav->path(), 2, 44100), 2, 11025, 55125);
    EXPECT_LE(maxAbsDiff(wavRef, frames(out.samples, 2, 44100, 88200)), 1e-7);
}

// The output takes the first cut's 44.1 kHz, so the 48 kHz AAC is resampled. That is why its half
// is checked with a lower SNR floor and 64 edge frames excused, while the wav half must match
// exactly.
TEST(AudioRendererTest, JoinsRatesIntoTheFirstTracksRate) {
    auto wav = openFile(fixturePath(Fixture::Wav));  // 44.1 kHz
    auto m4a = openFile(noiseM4a());                 // 48 kHz
    auto comp = compose({{{wav, firstAudioTrack(*wav), span(0, 1), 0.0},
                          {m4a, firstAudioTrack(*m4a), span(0.5, 1.5), 1.0}}});
    const Rendered out = render(comp, span(0, 2));
    ASSERT_FALSE(out.error) << out.error->summary();
    EXPECT_EQ(out.format.sampleRate, 44100);
    ASSERT_EQ(out.frames(), 88200);
    const auto wavRef = frames(ffmpegDecode(wav->path(), 2, 44100), 2, 0, 44100);
    EXPECT_LE(maxAbsDiff(wavRef, frames(out.samples, 2, 0, 44100)), 1e-7);
    const auto m4aRef = frames(ffmpegDecode(m4a->path(), 2, 44100), 2, 22050, 66150);
    expectMatches(m4aRef, frames(out.samples, 2, 44100, 88200), 2, 50, 200, 64);
}

// Media fills frames 0–22050 and 44100–66150; frames 22050–44100 are the gap and 66150–88200 lie
// past the last cut, and both must be exact zeros.
TEST(AudioRendererTest, GapsAndTheTimeAfterTheEndAreDigitalSilence) {
    auto wav = openFile(fixturePath(Fixture::Wav));
    const int32_t id = firstAudioTrack(*wav);
    // Media at [0, 0.5) and [1, 1.5), nothing between; the range runs 0.5 s past the end.
    auto comp = compose({{{wav, id, span(0, 0.5), 0.0}, {wav, id, span(1.0, 1.5), 1.0}}});
    const Rendered out = render(comp, span(0, 2));
    ASSERT_FALSE(out.error) << out.error->summary();
    ASSERT_EQ(out.frames(), 88200);
    const auto reference = ffmpegDecode(wav->path(), 2, 44100);
    for (int64_t from : {0, 44100}) {
        EXPECT_LE(maxAbsDiff(frames(reference, 2, from, from + 22050),
                             frames(out.samples, 2, from, from + 22050)),
                  1e-7)
            << "media at frame " << from;
    }
    for (int64_t from : {22050, 66150}) {
        const auto quiet = frames(out.samples, 2, from, from + 22050);
        EXPECT_TRUE(std::all_of(quiet.begin(), quiet.end(), [](float x) { return x == 0.0f; }))
            << "silence at frame " << from;
    }
}

// --- speed ------------------------------------------------------------------

struct SpeedCase {
    const char* name;
    TimePitchAlgorithm algorithm;
    double sourceSeconds, targetSeconds;
    int64_t expectedFrames;
    double expectedHz;  // of the 440 Hz source
};

class AudioRendererSpeed : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(AudioRendererSpeed, HasTheTargetLengthAndPitch) {
    const SpeedCase& c = GetParam();
    auto wav = openFile(fixturePath(Fixture::Wav));
    auto comp = compose({{{wav, firstAudioTrack(*wav), span(0, c.sourceSeconds), 0.0}}});
    // scaleTimeRange returns an error on failure, so a falsy result means the composition was
    // rescaled.
    ASSERT_FALSE(comp->scaleTimeRange(span(0, c.sourceSeconds), sec(c.targetSeconds)));
    const Rendered out = render(comp, span(0, c.targetSeconds), c.algorithm);
    ASSERT_FALSE(out.error) << out.error->summary();
    EXPECT_EQ(out.frameCount, c.expectedFrames);
    ASSERT_EQ(out.frames(), c.expectedFrames);
    // A 2% tolerance lets the zero-crossing estimate miss by up to about 9 Hz at 440.
    EXPECT_NEAR(frequencyHz(out.samples, 2, 44100), c.expectedHz, c.expectedHz * 0.02);
    // Sound all the way through: no dropouts, no fading tail.
    const double sourceRms = rms(frames(ffmpegDecode(wav->path(), 2, 44100), 2, 0, 44100));
    // 2205 frames is 50 ms at 44100. Every whole window must keep over 70% of the RMS of the
    // source's first second, which a gap or a fading tail would fail.
    const int64_t window = 2205;
    for (int64_t from = 0; from + window <= out.frames(); from += window)
        EXPECT_GT(rms(frames(out.samples, 2, from, from + window)), 0.7 * sourceRms)
            << "at frame " << from;
}

INSTANTIATE_TEST_SUITE_P(
    AudioRenderer, AudioRendererSpeed,
    ::testing::Values(
        SpeedCase{"Varispeed2x", TimePitchAlgorithm::Varispeed, 2.0, 1.0, 44100, 880},
        SpeedCase{"Spectral2x", TimePitchAlgorithm::Spectral, 2.0, 1.0, 44100, 440},
        SpeedCase{"Varispeed4x", TimePitchAlgorithm::Varispeed, 2.0, 0.5, 22050, 1760},
        SpeedCase{"Spectral4x", TimePitchAlgorithm::Spectral, 2.0, 0.5, 22050, 440},
        SpeedCase{"VarispeedQuarter", TimePitchAlgorithm::Varispeed, 0.5, 2.0, 88200, 110},
        SpeedCase{"SpectralQuarter", TimePitchAlgorithm::Spectral, 0.5, 2.0, 88200, 440},
        SpeedCase{"SpectralThird", TimePitchAlgorithm::Spectral, 1.0, 3.0, 132300, 440}),
    [](const auto& info) { return std::string(info.param.name); });

// --- mixing -----------------------------------------------------------------

// Each audio track of `asset` rendered alone, through a composition of just that track.
std::vector<Rendered> renderTracksAlone(const std::shared_ptr<const Asset>& asset,
                                        const TimeRange& range) {
    // Each track goes into its own composition, inserted at composition time 0 with its full time
    // range, and is rendered over the same range as the mix.
    std::vector<Rendered> alone;
    for (const auto& t : asset->tracksWithMediaType(MediaType::Audio))
        alone.push_back(render(compose({{{asset, t.trackID, t.timeRange, 0.0}}}), range));
    return alone;
}

// The first part is copied as the starting sum, so `parts` must be non-empty; `at` throws
// otherwise.
std::vector<float> plainSum(const std::vector<Rendered>& parts) {
    std::vector<float> sum = parts.at(0).samples;
    for (size_t p = 1; p < parts.size(); ++p) {
        EXPECT_EQ(parts[p].samples.size(), sum.size());
        for (size_t i = 0; i < std::min(sum.size(), parts[p].samples.size()); ++i)
            sum[i] += parts[p].samples[i];
    }
    return sum;
}

TEST(AudioRendererTest, TracksUnderFullScaleMixAsTheirPlainSum) {
    auto movie = openFile(fixturePath(Fixture::TwoAudioMovie));
    const TimeRange range = span(0.2, 1.8);
    const auto alone = renderTracksAlone(movie, range);
    ASSERT_EQ(alone.size(), 2u);
    for (const auto& part : alone) EXPECT_GT(rms(part.samples), 0.05);
    const Rendered mix = render(movie, range);
    ASSERT_FALSE(mix.error) << mix.error->summary();
    const auto sum = plainSum(alone);
    ASSERT_EQ(mix.samples.size(), sum.size());
    // Equality rather than a tolerance: when the sum stays within full scale, the mix must add the
    // samples and apply no gain or limiting.
    EXPECT_EQ(mix.samples, sum);  // bit for bit: no attenuation, no limiter
}

TEST(AudioRendererTest, LoudSumStaysInFullScaleAndRecovers) {
    auto a = openFile(loudSine(440));
    auto b = openFile(loudSine(660));
    auto comp = compose(
        {{{a, firstAudioTrack(*a), span(0, 2), 0.0}}, {{b, firstAudioTrack(*b), span(0, 2), 0.0}}});
    const TimeRange range = span(0, 2);
    const auto sum = plainSum(renderTracksAlone(comp, range));
    const Rendered mix = render(comp, range);
    ASSERT_FALSE(mix.error) << mix.error->summary();
    ASSERT_EQ(mix.samples.size(), sum.size());
    ASSERT_EQ(mix.frames(), 88200);

    auto peak = [](const std::vector<float>& s) {
        float p = 0;
        for (float x : s) p = std::max(p, std::abs(x));
        return p;
    };
    // The plain sum passing 1.3 is a precondition; without it the limiter would have nothing to do
    // and the checks below would prove nothing.
    ASSERT_GT(peak(sum), 1.3f);  // the case under test: the plain sum would clip
    EXPECT_LE(peak(mix.samples), 1.0f);
    // Limited, not crushed: the loud second keeps most of its level and reaches full scale.
    const auto loudMix = frames(mix.samples, 1, 4410, 39690);
    const auto loudSum = frames(sum, 1, 4410, 39690);
    EXPECT_GT(peak(loudMix), 0.95f);
    EXPECT_GT(rms(loudMix) / rms(loudSum), 0.6);
    // The gain moves smoothly: sample to sample it never jumps.
    double worstStep = 0, lastGain = -1;
    for (size_t i = 0; i < sum.size(); ++i) {
        if (std::abs(sum[i]) < 0.2f) {
            lastGain = -1;
            continue;
        }
        const double g = double(mix.samples[i]) / sum[i];
        if (lastGain >= 0) worstStep = std::max(worstStep, std::abs(g - lastGain));
        lastGain = g;
    }
    EXPECT_LT(worstStep, 0.01);
    // Half a second after the loud part the gain is back at exactly 1.
    EXPECT_EQ(frames(mix.samples, 1, 66150, 88200), frames(sum, 1, 66150, 88200));
}

// --- stopping and damage ----------------------------------------------------

TEST(AudioRendererTest, CancelStopsWithoutAnError) {
    // The first read getting all 4096 frames shows the render is running. After requestStop, every
    // later read returns 0 and no error is set, so a stop is not reported as a failure.
    const StopToken stop = StopToken::create();
    AudioRenderer::Options options;
    options.asset = openFile(fixturePath(Fixture::Wav));
    options.range = span(0, 3);
    options.stop = stop;
    std::optional<BLError> error;
    auto renderer = AudioRenderer::create(options, error);
    ASSERT_TRUE(renderer);
    std::vector<float> block(4096 * 2);
    EXPECT_EQ(renderer->read(block.data(), 4096), 4096);
    stop.requestStop();
    EXPECT_EQ(renderer->read(block.data(), 4096), 0);
    EXPECT_EQ(renderer->read(block.data(), 4096), 0);
    EXPECT_FALSE(renderer->error());
}

enum class Damage { Truncated, Overwritten };

struct DamageCase {
    const char* name;
    Damage damage;
};

class AudioRendererDamage : public ::testing::TestWithParam<DamageCase> {};

// The index sits at the front (faststart), so the damage falls on the media.
TEST_P(AudioRendererDamage, RendersWhatIsLeftWithoutHangingOrFailing) {
    const std::string intact = noiseM4a();
    QFile in(QString::fromStdString(intact));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    // Truncation keeps the first half of the bytes; overwriting puts 3000 bytes of 0xff at the
    // middle.
    if (GetParam().damage == Damage::Truncated)
        bytes.truncate(bytes.size() / 2);
    else
        bytes.replace(bytes.size() / 2, 3000, QByteArray(3000, '\xff'));
    const std::string path = scratchDir() + "/ar-damaged-" + GetParam().name + ".m4a";
    QFile out(QString::fromStdString(path));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
    out.close();

    // The render runs on its own thread so a hang can be timed out. On timeout the test exits at
    // once, because the future's destructor would block on the stuck thread. fflush first pushes
    // out the test output written so far.
    auto job = std::async(std::launch::async, [&] { return render(openFile(path), span(0, 3)); });
    if (job.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the render of a damaged file did not finish";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    const Rendered got = job.get();
    ASSERT_FALSE(got.error) << got.error->summary();
    // 144000 is 3 s at 48000: the full requested length is delivered even though part of the media
    // is unreadable.
    ASSERT_EQ(got.frames(), 144000);
    const auto reference = ffmpegDecode(intact, 2, 48000);
    // The first second, frames 0 to 48000, lies before the damage and must still match the intact
    // file.
    expectMatches(frames(reference, 2, 0, 48000), frames(got.samples, 2, 0, 48000), 2, 60, 200);
    if (GetParam().damage == Damage::Truncated) {
        // Frames 120000 to 144000 are 2.5 s to 3 s, past where truncation cut the media, and must
        // be silence.
        const auto tail = frames(got.samples, 2, 120000, 144000);
        EXPECT_TRUE(std::all_of(tail.begin(), tail.end(), [](float x) { return x == 0.0f; }));
    } else {
        // Past the damage the sound is back in place, to the sample.
        expectMatches(frames(reference, 2, 105600, 144000), frames(got.samples, 2, 105600, 144000),
                      2, 60, 200);
    }
}

INSTANTIATE_TEST_SUITE_P(AudioRenderer, AudioRendererDamage,
                         ::testing::Values(DamageCase{"Truncated", Damage::Truncated},
                                           DamageCase{"Overwritten", Damage::Overwritten}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AudioRendererTest, CreateSaysWhyItCannotStart) {
    std::optional<BLError> error;
    AudioRenderer::Options options;
    // A movie without sound makes create return null and leave `error` unset.
    options.asset = openFile(fixturePath(Fixture::SilentMovie));
    options.range = span(0, 1);
    EXPECT_FALSE(AudioRenderer::create(options, error));
    EXPECT_FALSE(error) << "no sound is not an error";

    options.asset = openFile(fixturePath(Fixture::Wav));
    // A range with an invalid end is refused with an error.
    options.range = TimeRange(sec(0), MediaTime::invalid());
    EXPECT_FALSE(AudioRenderer::create(options, error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "com.brindle");
    EXPECT_EQ(error->code, 4097);
    EXPECT_EQ(error->failureReason, "The operation could not be completed.");

    // FileAsset::open is used here instead of openFile, because this fixture is expected to be
    // unreadable. The error detail must name the file's path.
    options.asset = FileAsset::open(fixturePath(Fixture::TextAsMp4));
    options.range = span(0, 1);
    EXPECT_FALSE(AudioRenderer::create(options, error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 4097);
    EXPECT_NE(error->detail.find(fixturePath(Fixture::TextAsMp4)), std::string::npos)
        << error->detail;
}

}  // namespace
