// The real tool windows saving without a person, offscreen, answered by
// dialogs that choose at once: Video Trimmer (trim IN OUT SCALE) and Audio
// Governor (tempo IN OUT SPEED), timed by bench/tools.sh beside brindle-cli;
// and the Speed Changer's preview rebuild (speed-rebuild IN N: prints the
// median of N rebuilds).
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "AnsweringDialogs.h"
#include "BLAudioGovernor.h"
#include "BLRootView.h"
#include "BLSaveAcessViewController.h"
#include "BLSoundSettingPanel.h"
#include "BLVideoCropper.h"
#include "BLVideoRegulator.h"
#include "Dialogs.h"
#include "TimerSource.h"

using namespace brindle;

using bench::AnsweringDialogs;

namespace {

// Saves with `tool` until its job has ended; the exit status says how it went.
int saveWith(QApplication& app, BLRootViewController& tool, const char* in, const char* out,
             const std::function<void()>& settings) {
    AnsweringDialogs dialogs(QUrl::fromLocalFile(QString::fromLocal8Bit(out)));
    Dialogs::setCurrent(&dialogs);
    tool.view()->show();
    tool.importURLs({QUrl::fromLocalFile(QString::fromLocal8Bit(in))});
    if (!tool.model()) return 1;
    tool.stopPreview();
    // A person presses Save once the file is shown: its outline drawn.
    if (BLAudioPlayerView* outline = tool.audioPlayView()) {
        QElapsedTimer waited;
        waited.start();
        while (outline->isloading() && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    settings();
    bool started = false;
    QObject::connect(&tool, &BLCommonRootViewController::isRunningJobChanged, &app, [&] {
        if (tool.isRunningJob())
            started = true;
        else
            app.quit();
    });
    QElapsedTimer clock;
    clock.start();
    tool.command_SAVE();
    // The sound sheet answers on the next turn of the loop; the job then runs.
    app.exec();
    // Save pressed to the job's end, as brindle-cli --verbose times its job.
    std::printf("job %.1f ms\n", clock.nsecsElapsed() / 1e6);
    Dialogs::setCurrent(nullptr);
    return dialogs.failed || !started ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: bench_tools trim IN OUT SCALE | tempo IN OUT SPEED | "
                     "speed-rebuild IN N\n");
        return 2;
    }
    const char* mode = argv[1];
    if (std::strcmp(mode, "trim") == 0) {
        BLVideoCropper tool;
        return saveWith(app, tool, argv[2], argv[3], [&] {
            tool.prepareExportOptions();
            if (argc > 4) tool.save_extra_controller()->setFactor(QString(argv[4]).toFloat());
        });
    }
    if (std::strcmp(mode, "tempo") == 0) {
        BLAudioGovernor tool;
        return saveWith(app, tool, argv[2], argv[3],
                        [&] { tool.setSpeed(argc > 4 ? QString(argv[4]).toDouble() : 2.0); });
    }
    if (std::strcmp(mode, "speed-rebuild") == 0) {
        SteppedTimerSource timers;
        TimerSource::setCurrent(&timers);
        std::vector<double> ms;
        {
            BLVideoRegulator tool;
            tool.view()->show();
            tool.importURLs({QUrl::fromLocalFile(QString::fromLocal8Bit(argv[2]))});
            if (!tool.model()) return 1;
            const int runs = std::max(1, QString(argv[3]).toInt());
            for (int i = 0; i < runs; ++i) {
                bool rebuilt = false;
                auto c = QObject::connect(&tool, &BLVideoRegulator::previewRebuilt,
                                          [&] { rebuilt = true; });
                tool.customSliderSpeedChanged(i % 2 ? 2.0 : 3.0);
                // The debounce's 100 ms pass in one step; what is timed is the rebuild.
                QElapsedTimer clock;
                clock.start();
                timers.advance(100);
                const double took = clock.nsecsElapsed() / 1e6;
                QObject::disconnect(c);
                if (!rebuilt) return 1;
                ms.push_back(took);
            }
            tool.stopPreview();
        }
        TimerSource::setCurrent(nullptr);
        std::sort(ms.begin(), ms.end());
        std::printf(
            "speed changer preview rebuild: median %.2f ms (min %.2f, max %.2f, %zu runs)\n",
            ms[ms.size() / 2], ms.front(), ms.back(), ms.size());
        return 0;
    }
    std::fprintf(stderr, "unknown mode %s\n", mode);
    return 2;
}
