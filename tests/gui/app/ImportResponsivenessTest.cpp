// Real-time check: a file that takes long to open never stalls the window.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BLAudioMixer.h"
#include "BLJoinerController.h"
#include "BLModel.h"
#include "BLRootViewController.h"
#include "Fixtures.h"
#include "ToolControllerTable.h"
#include "ToolHarness.h"

using namespace brindle;
using namespace brindle::test;

namespace {

// Whether the tool holds the file it was given.
bool landed(BLCommonRootViewController& tool) {
    if (auto* single = dynamic_cast<BLRootViewController*>(&tool))
        return single->model() != nullptr;
    if (auto* joiner = dynamic_cast<BLJoinerController*>(&tool)) return joiner->items().size() == 1;
    if (auto* mixer = dynamic_cast<BLAudioMixer*>(&tool)) return mixer->models().size() == 1;
    return false;
}

// What one round measured: the GUI thread's longest stall, and how long
// asking for the files and their landing took.
struct Round {
    qint64 longestStall = 0;
    qint64 asking = 0;
    qint64 landing = 0;
};

// Every tool, new, given a file whose opening takes two seconds (a disk that
// is slow to answer), while a 5-ms timer measures the GUI thread's stalls
// until the last file has landed. Each file must land in its tool.
Round importIntoEveryTool(const std::string& movie, const std::string& sound) {
    // Two seconds each, the landings a tenth of a second apart, as files
    // come one by one: each tool's landing is measured on its own.
    auto opened = std::make_shared<std::atomic<int>>(0);
    BLModel::setOpener([opened](const QUrl& url, BLModelType type, BLError* error) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2000 + 100 * (*opened)++));
        return BLModel::create(url, type, false, error);
    });
    const ToolControllerFactory factory = defaultToolControllerFactory();
    std::vector<std::unique_ptr<BLCommonRootViewController>> tools;
    for (const ToolDescriptor& row : toolTable()) {
        auto tool = factory(row.id);
        EXPECT_TRUE(tool) << row.controllerClass;
        if (!tool) return {};
        tool->view()->resize(720, 520);
        tool->view()->show();
        tools.push_back(std::move(tool));
    }
    QApplication::processEvents();

    Round round;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        round.longestStall = std::max(round.longestStall, sinceTick.restart());
    });
    QElapsedTimer opening;
    opening.start();
    sinceTick.start();
    ticker.start();
    for (size_t i = 0; i < tools.size(); ++i) {
        const std::string& file = isAudioTool(toolTable()[i].id) ? sound : movie;
        tools[i]->importURLs({QUrl::fromLocalFile(QString::fromStdString(file))});
    }
    round.asking = opening.elapsed();
    waitFor([] { return BLModel::opensInFlight() == 0; }, 30);
    round.landing = opening.elapsed();
    ticker.stop();
    BLModel::setOpener({});
    for (size_t i = 0; i < tools.size(); ++i)
        EXPECT_TRUE(landed(*tools[i])) << toolTable()[i].controllerClass;
    return round;
}

// While every tool imports a file that takes two seconds to open, the GUI
// thread never stands still for 50 ms. A real-time check: a loaded machine
// may deschedule the thread once, so up to three rounds are run and one must
// stay under the limit; opening on the GUI thread stalls every round 2 s.
TEST(ImportResponsiveness, SlowOpeningNeverStallsTheWindow) {
    ToolSurroundings surroundings;
    // Made before the clock runs.
    const std::string movie = fixturePath(Fixture::Movie);
    const std::string sound = fixturePath(Fixture::Wav);
    std::vector<Round> rounds;
    for (int i = 0; i < 3 && (rounds.empty() || rounds.back().longestStall >= 50); ++i) {
        rounds.push_back(importIntoEveryTool(movie, sound));
        const Round& r = rounds.back();
        std::printf(
            "round %d: longest stall of the GUI thread %lld ms, asking %lld ms, all landed "
            "after %lld ms\n",
            i + 1, static_cast<long long>(r.longestStall), static_cast<long long>(r.asking),
            static_cast<long long>(r.landing));
        // The files came no sooner than they could be opened.
        EXPECT_GE(r.landing, 2000);
    }
    EXPECT_LT(rounds.back().longestStall, 50)
        << "the GUI thread stood still for " << rounds.back().longestStall << " ms";
    EXPECT_LT(rounds.back().asking, 50) << "asking for the files took the GUI thread";
    EXPECT_TRUE(surroundings.dialogs.alerts.empty());
}

}  // namespace
