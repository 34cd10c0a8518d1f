/*
 * Tests the info command against ffprobe and checks its error and usage behaviour. The
 * parameterised JSON test runs once per media fixture: it parses the --json output, checks every
 * track's fields, then matches the video and audio tracks in order against ffprobe's streams
 * within a tolerance derived from the probe. The remaining tests check that unusable inputs give a
 * single error line, that bad command lines print usage with exit 2, and that plain info is text
 * including a duration.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "Probe.h"

namespace brindle {
namespace {

using test::Fixture;
using test::ProcessResult;

// Preserves the tracks' original order, so the nth result can be paired with ffprobe's nth stream
// of the same type.
std::vector<QJsonObject> tracksOfType(const QJsonArray& tracks, const char* type) {
    std::vector<QJsonObject> found;
    for (const QJsonValue& track : tracks)
        if (track.toObject().value("type").toString() == QLatin1String(type))
            found.push_back(track.toObject());
    return found;
}

class InfoJsonTest : public ::testing::TestWithParam<Fixture> {};

TEST_P(InfoJsonTest, DescribesTheFileAsFfprobeDoes) {
    const std::string path = test::fixturePath(GetParam());
    const QJsonObject probe = test::ffprobe(path);
    ASSERT_FALSE(probe.isEmpty()) << "ffprobe cannot read " << path;
    // All time comparisons below allow this tolerance, which must be positive for EXPECT_NEAR to
    // mean anything.
    const double tol = test::probeTolerance(probe);
    ASSERT_GT(tol, 0);

    const ProcessResult r = test::runCli({"info", path, "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError)
        << error.errorString().toStdString() << " in:\n"
        << r.out;
    ASSERT_TRUE(doc.isObject()) << r.out;
    const QJsonObject info = doc.object();

    ASSERT_TRUE(info.value("duration").isDouble()) << r.out;
    const double duration = info.value("duration").toDouble();
    EXPECT_NEAR(duration, test::probeDuration(probe), tol);

    ASSERT_TRUE(info.value("tracks").isArray()) << r.out;
    const QJsonArray tracks = info.value("tracks").toArray();
    std::set<int> ids;
    for (const QJsonValue& value : tracks) {
        const QJsonObject track = value.toObject();
        SCOPED_TRACE(QJsonDocument(track).toJson(QJsonDocument::Compact).toStdString());
        const QString type = track.value("type").toString();
        EXPECT_TRUE(type == "video" || type == "audio");
        EXPECT_TRUE(track.value("id").isDouble());
        const double id = track.value("id").toDouble();
        // JSON numbers arrive as doubles, so ids are checked for being whole before the integer
        // cast is trusted.
        EXPECT_EQ(id, static_cast<int>(id)) << "id is not an integer";
        // Set insertion returns false for an id already seen, which catches duplicate ids across
        // all tracks.
        EXPECT_TRUE(ids.insert(static_cast<int>(id)).second) << "duplicate id";
        ASSERT_TRUE(track.value("start").isDouble());
        ASSERT_TRUE(track.value("duration").isDouble());
        EXPECT_TRUE(track.value("codec").isString());
        const double start = track.value("start").toDouble();
        // A start slightly before zero is accepted within the tolerance.
        EXPECT_GE(start, -tol);
        EXPECT_GT(track.value("duration").toDouble(), 0);
        // Each track must end within the file's duration plus the tolerance.
        EXPECT_LE(start + track.value("duration").toDouble(), duration + tol);
    }

    for (const char* type : {"video", "audio"}) {
        const std::vector<QJsonObject> ours = tracksOfType(tracks, type);
        ASSERT_EQ(int(ours.size()), test::probeStreamCount(probe, type)) << type << " tracks";
        for (size_t n = 0; n < ours.size(); ++n) {
            const QJsonObject& track = ours[n];
            const QJsonObject stream = test::probeStream(probe, type, int(n));
            SCOPED_TRACE(std::string(type) + " track " + std::to_string(n));
            EXPECT_EQ(track.value("codec").toString(), stream.value("codec_name").toString());
            // Streams for which ffprobe reports no duration are checked only for codec and format
            // fields.
            if (!stream.value("duration").isUndefined()) {
                EXPECT_NEAR(track.value("duration").toDouble(),
                            test::probeNumber(stream.value("duration")), tol);
            }
            if (QLatin1String(type) == QLatin1String("video")) {
                // A default of -1 ensures a missing field fails instead of matching a zero.
                EXPECT_EQ(track.value("width").toInt(-1), stream.value("width").toInt());
                EXPECT_EQ(track.value("height").toInt(-1), stream.value("height").toInt());
                ASSERT_TRUE(track.value("rotation").isDouble());
                EXPECT_EQ(track.value("rotation").toDouble(), test::probeRotation(stream));
                // The frame rate is compared with ffprobe's average frame rate ratio to within
                // 1e-3.
                EXPECT_NEAR(track.value("frame_rate").toDouble(-1),
                            test::probeRational(stream.value("avg_frame_rate")), 1e-3);
            } else {
                EXPECT_EQ(track.value("sample_rate").toInt(-1),
                          int(test::probeNumber(stream.value("sample_rate"))));
                EXPECT_EQ(track.value("channels").toInt(-1), stream.value("channels").toInt());
            }
        }
    }
}

// Each instance is named after its fixture, so failures identify which file was tested.
INSTANTIATE_TEST_SUITE_P(Fixtures, InfoJsonTest, ::testing::ValuesIn(test::mediaFixtures()),
                         [](const auto& info) { return test::fixtureName(info.param); });

TEST(InfoCommandTest, UnusableInputIsOneErrorLine) {
    std::vector<std::string> paths;
    // Adds a path that does not exist and a folder to the broken fixtures; every entry must fail
    // in the same way.
    for (Fixture fixture : test::brokenFixtures()) paths.push_back(test::fixturePath(fixture));
    paths.push_back(test::scratchDir() + "/no-such-file.mp4");
    paths.push_back(test::scratchDir());  // a folder
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const ProcessResult r = test::runCli({"info", path, "--json"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        std::string line = r.err;
        // Only one trailing newline is removed, so any newline still present means a second line
        // was printed.
        if (!line.empty() && line.back() == '\n') line.pop_back();
        EXPECT_FALSE(line.empty());
        EXPECT_EQ(line.find('\n'), std::string::npos) << "more than one line:\n" << r.err;
        for (const std::string& part :
             {path, std::string("com.brindle"), std::string("4113"),
              std::string("An error occurred, The media file could not be loaded.")}) {
            EXPECT_NE(line.find(part), std::string::npos)
                << "missing \"" << part << "\" in: " << line;
        }
    }
}

TEST(InfoCommandTest, BadCommandLinesPrintUsage) {
    // Covers an empty command line and an unknown command, with and without an input file.
    const std::vector<std::vector<std::string>> commandLines = {
        {},
        {"frobnicate"},
        {"frobnicate", test::fixturePath(Fixture::Movie)},
    };
    for (const auto& args : commandLines) {
        SCOPED_TRACE(args.empty() ? "(no arguments)" : args[0]);
        const ProcessResult r = test::runCli(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(QString::fromStdString(r.err).contains("usage", Qt::CaseInsensitive)) << r.err;
        EXPECT_TRUE(QString::fromStdString(r.err).contains("info")) << r.err;
    }
}

TEST(InfoCommandTest, PlainInfoIsTextThatGivesTheDuration) {
    const std::string path = test::fixturePath(Fixture::Movie);
    const ProcessResult r = test::runCli({"info", path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const QString text = QString::fromStdString(r.out);
    // Output must not parse as a JSON object, since this is the text form.
    EXPECT_FALSE(QJsonDocument::fromJson(text.toUtf8()).isObject()) << "expected text, not JSON";
    // The movie lasts 3 s; its duration line must say so.
    QString durationLine;
    for (const QString& line : text.split('\n'))
        if (line.contains("duration", Qt::CaseInsensitive)) durationLine = line;
    ASSERT_FALSE(durationLine.isEmpty()) << r.out;
    // The check is loose: any '3' on the duration line passes.
    EXPECT_TRUE(durationLine.contains('3')) << durationLine.toStdString();
}

}  // namespace
}  // namespace brindle
