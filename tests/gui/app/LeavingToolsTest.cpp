// The real tools in the main window: leaving a tool through the sidebar pauses
// every preview it was playing.
#include <QApplication>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "AppDelegate.h"
#include "AudioToolTestSupport.h"
#include "BLAudioJoiner.h"
#include "BLAudioMixer.h"
#include "BLNoiseReduction.h"
#include "BLVideoStitcher.h"
#include "BLVoiceChanger.h"
#include "NullSoundOutput.h"
#include "ToolControllerTable.h"

namespace {

using namespace brindle;
using namespace brindle::test;

// Writes a 16-bit PCM WAV of a sine at the given frequency and length. Several rows share
// "leave-a.wav" with identical arguments.
std::string tone(const char* name, int hz, int seconds) {
    return makeFixture(name, {"-f", "lavfi", "-i",
                              "sine=frequency=" + std::to_string(hz) +
                                  ":sample_rate=44100:duration=" + std::to_string(seconds),
                              "-c:a", "pcm_s16le"});
}

// A movie with picture and sound; -shortest ends it with the shorter stream. The joiner row uses
// it twice.
std::string movie() {
    return makeFixture("leave-movie.mp4",
                       {"-f", "lavfi", "-i", "testsrc=duration=4:size=160x120:rate=25", "-f",
                        "lavfi", "-i", "sine=frequency=440:duration=4", "-shortest", "-c:v",
                        "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"});
}

// A missing player counts as not playing. A rate of zero means paused.
bool playing(Player* player) {
    return player && player->rate() != 0;
}

struct LeaveCase {
    ToolIdentifier tool;
    // Produces the file paths to import into the tool.
    std::function<std::vector<std::string>()> files;
    // Starts the tool's previews; true once every one of them plays.
    std::function<bool(BLCommonRootViewController&)> play;
    // Whether any preview of the tool still plays.
    std::function<bool(BLCommonRootViewController&)> anyPlaying;
};

template <typename T>
T& as(BLCommonRootViewController& tool) {
    // Unchecked cast. It holds because the factory makes the class named in the table row, which
    // TheWindowMakesEveryToolItself confirms through className.
    return static_cast<T&>(tool);
}

bool waitPlaying(const std::function<bool()>& on) {
    // Every playback wait uses the same limit of 30 passed to waitFor.
    return waitFor(on, 30);
}

const std::vector<LeaveCase>& cases() {
    // Built once and kept for every later call.
    static const std::vector<LeaveCase> table = {
        {ToolIdentifier::VideoJoiner,
         [] {
             return std::vector<std::string>{movie(), movie()};
         },
         [](BLCommonRootViewController& t) {
             auto& j = as<BLVideoStitcher>(t);
             // playAction is called only when the player is not already running, so a preview that
             // is already playing is left as it is.
             if (!playing(j.player())) j.playAction();
             return waitPlaying([&] { return playing(j.player()); });
         },
         [](BLCommonRootViewController& t) { return playing(as<BLVideoStitcher>(t).player()); }},
        {ToolIdentifier::AudioJoiner,
         [] {
             return std::vector<std::string>{tone("leave-a.wav", 440, 4),
                                             tone("leave-b.wav", 660, 4)};
         },
         [](BLCommonRootViewController& t) {
             auto& j = as<BLAudioJoiner>(t);
             if (!playing(j.player())) j.playAction();
             return waitPlaying([&] { return playing(j.player()); });
         },
         [](BLCommonRootViewController& t) { return playing(as<BLAudioJoiner>(t).player()); }},
        {ToolIdentifier::AudioMixer,
         [] {
             return std::vector<std::string>{tone("leave-a.wav", 440, 4),
                                             tone("leave-b.wav", 660, 4)};
         },
         [](BLCommonRootViewController& t) {
             auto& m = as<BLAudioMixer>(t);
             if (!playing(m.player())) m.playAction();
             return waitPlaying([&] { return playing(m.player()); });
         },
         [](BLCommonRootViewController& t) { return playing(as<BLAudioMixer>(t).player()); }},
        {ToolIdentifier::VoiceChanger,
         [] { return std::vector<std::string>{tone("leave-a.wav", 440, 4)}; },
         [](BLCommonRootViewController& t) {
             // This tool has no play step, and the wait alone decides the result.
             auto& v = as<BLVoiceChanger>(t);
             // Loading plays the whole file at once.
             return waitPlaying([&] { return v.audioPlayer().isPlaying(); });
         },
         [](BLCommonRootViewController& t) {
             return as<BLVoiceChanger>(t).audioPlayer().isPlaying();
         }},
        {ToolIdentifier::NoiseReduction,
         [] { return std::vector<std::string>{tone("leave-a.wav", 440, 4)}; },
         [](BLCommonRootViewController& t) {
             auto& n = as<BLNoiseReduction>(t);
             // Noise reduction must reach Ready before playing. A longer limit of 60 is used, and
             // a timeout makes play return false.
             if (!waitFor([&] { return n.state() == BLNoiseReduction::State::Ready; }, 60))
                 return false;
             // The original plays; the cleaned one is set going beside it, so
             // that leaving must pause both.
             n.playAction();
             // The second player is started directly, not through playAction.
             n.player2()->play();
             return waitPlaying([&] { return playing(n.player()) && playing(n.player2()); });
         },
         [](BLCommonRootViewController& t) {
             auto& n = as<BLNoiseReduction>(t);
             // Reports playing if either of the two players still runs.
             return playing(n.player()) || playing(n.player2());
         }},
    };
    return table;
}

struct LeavingTools : AudioToolFixture {
    // The voice changer gets a NullSoundOutput, so its playback needs no real sound device.
    void SetUp() override {
        AudioToolFixture::SetUp();
        BLVoiceChanger::setOutputMaker([] { return std::make_unique<NullSoundOutput>(); });
    }
    void TearDown() override {
        // The output maker is cleared before the base teardown, in the reverse order of SetUp.
        BLVoiceChanger::setOutputMaker({});
        AudioToolFixture::TearDown();
    }
};

// Every row of the catalogue is made as its own tool, none as a stand-in.
TEST(WindowTools, TheWindowMakesEveryToolItself) {
    const ToolControllerFactory factory = defaultToolControllerFactory();
    for (const ToolDescriptor& row : toolTable()) {
        SCOPED_TRACE(row.controllerClass);
        const auto tool = factory(row.id);
        ASSERT_TRUE(tool);
        // Each tool reports the identifier of the row it was made for.
        EXPECT_EQ(tool->toolIdentifier(), row.id);
        EXPECT_EQ(std::string(tool->metaObject()->className()),
                  std::string("brindle::") + row.controllerClass);
    }
    // None makes no tool.
    EXPECT_FALSE(factory(ToolIdentifier::None));
}

TEST_F(LeavingTools, LeavingThroughTheSidebarPausesEveryPreview) {
    for (const LeaveCase& c : cases()) {
        SCOPED_TRACE("tool " + std::to_string(static_cast<int>(c.tool)));
        // Holds non-owning pointers. The delegate owns the tools returned by the factory.
        std::map<ToolIdentifier, BLCommonRootViewController*> made;
        const ToolControllerFactory real = defaultToolControllerFactory();
        // Wraps the real factory, recording each tool it makes and passing it on unchanged.
        AppDelegate app(Presentation::Navigation, [&](ToolIdentifier id) {
            auto tool = real(id);
            made[id] = tool.get();
            return tool;
        });
        app.launch();
        app.showTool(c.tool);
        // at() throws if showTool did not make the requested tool.
        BLCommonRootViewController& tool = *made.at(c.tool);
        ASSERT_EQ(app.currentView(), tool.view());
        QList<QUrl> urls;
        for (const std::string& f : c.files()) urls << urlOf(f);
        tool.importURLs(urls);
        // Waits for the file opens started by the import to finish before playback is tried.
        test::waitForOpens();
        // Playback must be confirmed first, so the check after leaving is meaningful.
        ASSERT_TRUE(c.play(tool));
        ASSERT_TRUE(c.anyPlaying(tool));

        // The next row of the sidebar, as its arrow key steps.
        ASSERT_TRUE(app.selectNextTool());
        // Stepping to the next row must replace the tool's view as the current one.
        EXPECT_NE(app.currentView(), tool.view());
        // Lets queued work from the switch run before the players are checked.
        QApplication::processEvents();
        EXPECT_FALSE(c.anyPlaying(tool));
    }
}

}  // namespace
