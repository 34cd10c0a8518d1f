// bench_timeline MOVIE: loads MOVIE into the Video Trimmer offscreen and
// prints how long after the drop every picture of its timeline strip, and its
// cut-point ticks, were there (bench/timeline.sh).
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <cstdio>

#include "BLTimelineStrip.h"
#include "BLVideoCropper.h"
#include "NullSoundOutput.h"
#include "Player.h"

using namespace brindle;

int main(int argc, char** argv) {
    // The temporary directory is removed on exit. Pointing the XDG paths into it before
    // QApplication starts keeps this run's settings and data apart from the user's.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_timeline MOVIE\n");
        return 2;
    }
    BLCommonRootViewController::setPlayerSetup(
        [](Player& player) { player.setSoundOutput(std::make_unique<NullSoundOutput>()); });
    BLVideoCropper tool;
    tool.view()->resize(1280, 720);
    tool.view()->show();
    // One pass of events before looking for the strip; if it is not found, the run ends with 1.
    QApplication::processEvents();
    auto* strip = tool.view()->findChild<BLTimelineStrip*>(QStringLiteral("timelineStrip"));
    if (!strip) return 1;

    QElapsedTimer clock;
    clock.start();
    tool.importURLs({QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1]))});
    // Covers only the importURLs call.
    const qint64 loaded = clock.elapsed();
    qint64 pictured = -1, ticked = -1;
    // Polls for up to 120 s. The pictures count only once every visible slot has one; an empty
    // slot list never counts.
    while ((pictured < 0 || ticked < 0) && clock.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (pictured < 0) {
            const auto shown = strip->visibleSlots();
            bool all = !shown.empty();
            for (const auto& slot : shown) all = all && strip->hasPicture(slot.seconds);
            if (all) pictured = clock.elapsed();
        }
        if (ticked < 0 && !strip->cutPoints().empty()) ticked = clock.elapsed();
        QThread::msleep(1);
    }
    std::printf("opened %lld ms, %zu pictures %lld ms, %zu cut points %lld ms\n",
                static_cast<long long>(loaded), strip->visibleSlots().size(),
                static_cast<long long>(pictured), strip->cutPoints().size(),
                static_cast<long long>(ticked));
    // Exits with 0 only if both the pictures and the cut points appeared in time.
    return pictured >= 0 && ticked >= 0 ? 0 : 1;
}
