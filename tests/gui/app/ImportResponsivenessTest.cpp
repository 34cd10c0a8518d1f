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

// Every tool given a file whose opening takes two seconds (a disk that is
// slow to answer): meanwhile, and while each lands, the GUI thread handles a 5-ms timer with no gap
// over 50 ms, and each file still lands in its tool.
TEST(ImportResponsiveness, SlowOpeningNeverStallsTheWindow) {
    ToolSurroundings surroundings;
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
        ASSERT_TRUE(tool) << row.controllerClass;
        tool->view()->resize(720, 520);
        tool->view()->show();
        tools.push_back(std::move(tool));
    }
    // Made before the clock runs.
    const std::string movie = fixturePath(Fixture::Movie);
    const std::string sound = fixturePath(Fixture::Wav);
    QApplication::processEvents();

    qint64 longestGap = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longestGap = std::max(longestGap, sinceTick.restart()); });

    QElapsedTimer opening;
    opening.start();
    sinceTick.start();
    ticker.start();
    for (size_t i = 0; i < tools.size(); ++i) {
        const std::string& file = isAudioTool(toolTable()[i].id) ? sound : movie;
        tools[i]->importURLs({QUrl::fromLocalFile(QString::fromStdString(file))});
    }
    const qint64 asked = opening.elapsed();
    EXPECT_LT(asked, 50) << "asking for the files took the GUI thread";
    waitFor([] { return BLModel::opensInFlight() == 0; }, 30);
    ticker.stop();
    BLModel::setOpener({});

    // The files came no sooner than they could be opened.
    EXPECT_GE(opening.elapsed(), 2000);
    std::printf("longest stall of the GUI thread: %lld ms\n", static_cast<long long>(longestGap));
    EXPECT_LT(longestGap, 50) << "the GUI thread stood still for " << longestGap << " ms";
    for (size_t i = 0; i < tools.size(); ++i)
        EXPECT_TRUE(landed(*tools[i])) << toolTable()[i].controllerClass;
    EXPECT_TRUE(surroundings.dialogs.alerts.empty());
}

}  // namespace
