// Files whose container states no length (WebM written live, Matroska written to
// a pipe): every command takes their length from where their packets end.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "Pictures.h"
#include "Probe.h"
#include "Sound.h"

namespace brindle {
namespace {

using test::Fixture;
using test::ProcessResult;

constexpr double kFrame = 1.0 / 25;  // the fixtures' frame length
// A decoded picture this close to another is the same picture; neighbouring
// frames of the test pattern differ by far more.
constexpr double kSamePicture = 30.0;
constexpr int kRate = test::kJudgeRate;

std::string outDir(const std::string& name) {
    const std::string dir = test::scratchDir() + "/unstated-" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// The pictures of the first video stream, counted by decoding them.
int countFrames(const std::string& path) {
    const ProcessResult r = test::runProcess(
        "ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                    "stream=nb_read_frames", "-of", "csv=p=0", path});
    bool ok = false;
    const int frames = QString::fromStdString(r.out).trimmed().toInt(&ok);
    return r.exitCode == 0 && ok ? frames : -1;
}

// Picture `n` (0-based, in presentation order) as the ffmpeg tool shows it.
QImage pictureNumber(const std::string& path, int n) {
    const auto pictures = test::ffmpegPictures(
        {"-i", path, "-vf", "select='eq(n," + std::to_string(n) + ")'", "-frames:v", "1"});
    return pictures.empty() ? QImage() : pictures.front();
}

using test::decodeSound;
using test::rms;

class UnstatedLengthTest : public ::testing::TestWithParam<Fixture> {
  protected:
    void SetUp() override {
        path_ = test::fixturePath(GetParam());
        probe_ = test::ffprobe(path_);
        ASSERT_FALSE(probe_.isEmpty()) << "ffprobe cannot read " << path_;
        ASSERT_TRUE(std::isnan(test::probeDuration(probe_))) << "the fixture states a length";
        origin_ = test::probeStartTime(probe_);
        ends_ = test::probePacketEnds(path_);
        ASSERT_FALSE(ends_.empty());
        for (const auto& [stream, end] : ends_) length_ = std::max(length_, end - origin_);
        ASSERT_GT(length_, 3.9);
    }

    std::string path_;
    QJsonObject probe_;
    double origin_ = 0;
    std::map<int, double> ends_;  // by stream index, on the file's own clock
    double length_ = 0;           // the last packet's end on the asset's timeline
};

TEST_P(UnstatedLengthTest, InfoGivesWhereTheLastPacketEnds) {
    const ProcessResult r = test::runCli({"info", path_, "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const QJsonObject info = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
    ASSERT_TRUE(info.value("duration").isDouble()) << r.out;
    EXPECT_NEAR(info.value("duration").toDouble(), length_, kFrame);

    // Tracks are listed in stream order, as ffprobe lists the streams.
    const QJsonArray tracks = info.value("tracks").toArray();
    const QJsonArray streams = probe_.value("streams").toArray();
    ASSERT_EQ(tracks.size(), streams.size()) << r.out;
    for (qsizetype n = 0; n < tracks.size(); ++n) {
        const QJsonObject track = tracks[n].toObject();
        const int stream = streams[n].toObject().value("index").toInt(-1);
        SCOPED_TRACE("stream " + std::to_string(stream));
        ASSERT_EQ(ends_.count(stream), 1u);
        EXPECT_NEAR(track.value("start").toDouble() + track.value("duration").toDouble(),
                    ends_.at(stream) - origin_, kFrame);
    }
}

TEST_P(UnstatedLengthTest, TrimOfTheWholeFileKeepsEveryFrameAndTheSound) {
    const std::string out = outDir("trim-" + test::fixtureName(GetParam())) + "/whole.mp4";
    const ProcessResult r = test::runCli({"trim", path_, "-o", out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const QJsonObject probe = test::ffprobe(out);
    ASSERT_FALSE(probe.isEmpty()) << "ffprobe cannot read " << out;
    EXPECT_NEAR(test::probeDuration(probe), length_, kFrame);

    // Frames at a steady rate over the whole length, ending with the source's
    // last picture.
    const int sourceFrames = countFrames(path_);
    const int frames = countFrames(out);
    ASSERT_GT(sourceFrames, 0);
    EXPECT_GE(frames, sourceFrames) << "a picture of the source is missing";
    EXPECT_NEAR(frames, length_ / kFrame, 1.0);
    EXPECT_GT(test::psnr(pictureNumber(out, frames - 1), pictureNumber(path_, sourceFrames - 1)),
              kSamePicture)
        << "the last picture is not the source's last";

    // The source's tone plays to the end, not silence.
    const std::vector<float> sound = decodeSound(out);
    EXPECT_NEAR(double(sound.size()) / kRate, length_, kFrame);
    EXPECT_GT(rms(sound, length_ - 0.5, length_ - 0.1), 0.05);
}

TEST_P(UnstatedLengthTest, GifOfTheWholeFileCoversEveryWholeSecond) {
    const std::string out = outDir("gif-" + test::fixtureName(GetParam())) + "/whole.gif";
    const ProcessResult r = test::runCli({"gif", path_, "-o", out, "-q"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Six frames for each whole second of a short movie.
    EXPECT_EQ(countFrames(out), 6 * int(std::floor(length_)));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, UnstatedLengthTest,
                         ::testing::ValuesIn(test::unstatedLengthFixtures()),
                         [](const auto& info) { return test::fixtureName(info.param); });

}  // namespace
}  // namespace brindle
