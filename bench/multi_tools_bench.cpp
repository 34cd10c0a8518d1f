// The multi-file and processing tools, offscreen, timed without a person:
//   reorder video|audio FILE...  a joiner holding FILE..., the last tile
//                                dragged to the front; prints the time from
//                                the drop to the new preview's first sound
//                                (median of 5 reorders)
//   denoise IN                   Noise Reduction: IN dropped to the cleaned
//                                version ready (prints "ready N ms")
// Run by bench/multi-tools.sh beside brindle-cli.
#include <QApplication>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QMouseEvent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "BLAudioJoiner.h"
#include "BLBrowserView.h"
#include "BLModel.h"
#include "BLNoiseReduction.h"
#include "BLRootView.h"
#include "BLVideoStitcher.h"
#include "NullSoundOutput.h"

using namespace brindle;

namespace {

using Clock = std::chrono::steady_clock;

// When the preview's output last carried sound, as its real-time output plays it.
std::atomic<int64_t> lastSoundNs{0};

// Same clock and unit as lastSoundNs, so the two can be compared with `armed`.
int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// Busy-waits while handling events, so timers and queued calls keep running, unlike a sleep.
void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// done() is asked once more after the loop, so a condition that turned true on the last pass still
// counts.
bool spinUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return done();
}

// The event's button is always LeftButton; `buttons` gives the held state, NoButton on release.
void mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, w->mapToGlobal(at.toPoint()), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The browser's own drop of its "bl.drag" data, without a drag loop.
bool dragTile(BLJoinerController& tool, int from, int to) {
    // Press on the source tile so the browser records the dragged model. Then an enter and a drop
    // at the target centre carry kDragFormat with empty data. The result is whether the drop was
    // accepted.
    BLBrowserView* browser = tool.browserView();
    const QPointF a = browser->tileRect(from).center(), b = browser->tileRect(to).center();
    mouse(browser, QEvent::MouseButtonPress, a, Qt::LeftButton);
    const auto dragged = browser->dragingModel();
    if (!dragged) return false;
    tool.beginDragingWithItem(dragged, browser);
    QMimeData data;
    data.setData(QString::fromLatin1(BLBrowserView::kDragFormat), QByteArray());
    QDragEnterEvent enter(b.toPoint(), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(browser, &enter);
    QDropEvent drop(b, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(browser, &drop);
    mouse(browser, QEvent::MouseButtonRelease, b, Qt::NoButton);
    return drop.isAccepted();
}

int reorder(bool video, const QList<QUrl>& files) {
    // Installed before the tool is built, so its player gets a real-time null output. The tap
    // stamps the time of each block holding any nonzero sample. The stamp is atomic because the
    // tap and the main loop both use it.
    BLCommonRootViewController::setPlayerSetup([](Player& player) {
        auto out = std::make_unique<NullSoundOutput>(NullSoundOutput::Pace::RealTime);
        out->setTap([](const float* s, int frames) {
            for (int i = 0; i < frames; ++i)
                if (s[i] != 0.0f) {
                    lastSoundNs = nowNs();
                    return;
                }
        });
        player.setSoundOutput(std::move(out));
    });
    std::unique_ptr<BLJoinerController> tool;
    if (video)
        tool = std::make_unique<BLVideoStitcher>();
    else
        tool = std::make_unique<BLAudioJoiner>();
    tool->view()->resize(900, 600);
    tool->view()->show();
    tool->importURLs(files);
    // Any file that fails to import ends the run with 1.
    if (int(tool->items().size()) != files.size()) {
        std::fprintf(stderr, "only %zu of %lld files opened\n", tool->items().size(),
                     static_cast<long long>(files.size()));
        return 1;
    }
    // Half a second to settle after import.
    spin(500);
    std::vector<double> ms;
    for (int round = 0; round < 5; ++round) {
        // Paused first (as the drag itself does), so that nothing heard
        // after the drop can be the old preview's.
        const int last = int(tool->items().size()) - 1;
        tool->player()->pause();
        spin(50);
        // Stamped after the pause and a 50 ms wait, so only sound from the new preview can pass
        // `armed`.
        const int64_t armed = nowNs();
        if (!dragTile(*tool, last, 0)) {
            std::fprintf(stderr, "the drop was refused\n");
            return 1;
        }
        if (!spinUntil([&] { return lastSoundNs.load() > armed; }, 10000)) {
            std::fprintf(stderr, "no sound after the reorder\n");
            return 1;
        }
        // Counted from `armed`, so the simulated drag itself is included.
        ms.push_back((lastSoundNs.load() - armed) / 1e6);
        // Lets the new preview run before the next round pauses it.
        spin(200);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("reorder %d tiles: first sound after %.1f ms (median of %zu; min %.1f, max %.1f)\n",
                int(files.size()), ms[ms.size() / 2], ms.size(), ms.front(), ms.back());
    return 0;
}

int denoise(const QUrl& in) {
    BLNoiseReduction tool;
    tool.view()->resize(720, 480);
    tool.view()->show();
    QElapsedTimer clock;
    clock.start();
    tool.importURLs({in});
    // Up to 10 minutes; Failed ends the wait early but still returns 1. The clock started before
    // import, so import time is included.
    if (!spinUntil(
            [&] {
                return tool.state() == BLNoiseReduction::State::Ready ||
                       tool.state() == BLNoiseReduction::State::Failed;
            },
            600000) ||
        tool.state() != BLNoiseReduction::State::Ready) {
        std::fprintf(stderr, "the cleaned version never became ready\n");
        return 1;
    }
    std::printf("ready %.1f ms\n", clock.nsecsElapsed() / 1e6);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // At least one file is needed; any kind other than "video" means audio.
    if (argc >= 4 && std::strcmp(argv[1], "reorder") == 0) {
        QList<QUrl> files;
        for (int i = 3; i < argc; ++i)
            files << QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i]));
        return reorder(std::strcmp(argv[2], "video") == 0, files);
    }
    // Exactly one input file.
    if (argc == 3 && std::strcmp(argv[1], "denoise") == 0)
        return denoise(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[2])));
    std::fprintf(stderr, "usage: bench_multi_tools reorder video|audio FILE... | denoise IN\n");
    return 2;
}
