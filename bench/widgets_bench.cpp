// Measurements of the media widgets, offscreen; prints one line per measurement.
//   bench_widgets   the waveform view: load of an hour of sound to the drawn
//                   outline (time, peak memory), and repaints while the played
//                   part changes, for a 10 s and a 60 min outline
// The sound is made by the ffmpeg tool into a temporary folder under /tmp.
// Exit status 1 when a step fails.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "BLAudioPlayerView.h"
#include "BLModel.h"

using namespace brindle;

namespace {

long maxRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// `seconds` of a 48 kHz stereo sine, as a 16-bit WAV file or (`mp3`) a
// 128 kbit/s MP3 at 44.1 kHz.
bool makeSound(const QString& path, int seconds, bool mp3 = false) {
    QProcess ffmpeg;
    QStringList args{"-v",
                     "error",
                     "-y",
                     "-f",
                     "lavfi",
                     "-i",
                     QString("sine=frequency=220:sample_rate=48000:duration=%1").arg(seconds),
                     "-ac",
                     "2"};
    if (mp3)
        args << "-ar"
             << "44100"
             << "-c:a"
             << "libmp3lame"
             << "-b:a"
             << "128k";
    else
        args << "-c:a"
             << "pcm_s16le";
    ffmpeg.start("ffmpeg", args << path);
    return ffmpeg.waitForFinished(-1) && ffmpeg.exitStatus() == QProcess::NormalExit &&
           ffmpeg.exitCode() == 0;
}

struct Stage {
    QWidget parent;
    BLAudioPlayerView* view;
    Stage() {
        parent.resize(1920, 300);
        view = new BLAudioPlayerView(&parent);
        view->setGeometry(0, 0, 1920, 300);
        parent.show();
    }
    // Loads `path` and draws its outline; false when it gives none.
    bool loadAndDraw(const QString& path) {
        auto item = BLModel::create(QUrl::fromLocalFile(path), BLModelType::audio, false);
        if (!item) return false;
        view->load(item);
        while (view->isloading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        view->repaint();
        return view->wavePath() && !view->isInvalid();
    }
};

// From `load` to the drawn outline, with the process's peak memory.
bool measureLoad(const QString& path, const char* label) {
    Stage stage;
    const long before = maxRssKb();
    QElapsedTimer clock;
    clock.start();
    if (!stage.loadAndDraw(path)) return false;
    const double ms = clock.nsecsElapsed() / 1e6;
    std::printf("load %s to drawn outline: %.0f ms, peak RSS %ld kB (%ld kB before, +%ld kB)\n",
                label, ms, maxRssKb(), before, maxRssKb() - before);
    return true;
}

// Repaints of a 1920 x 300 view while the played part moves across it.
bool measureRepaint(const QString& path, const char* label) {
    Stage stage;
    if (!stage.loadAndDraw(path)) return false;
    constexpr int kFrames = 300;
    std::vector<double> ms;
    for (int i = 0; i < kFrames; ++i) {
        QElapsedTimer clock;
        clock.start();
        stage.view->setPlayProgress(double(i) / kFrames);
        stage.view->repaint();
        ms.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double m : ms) sum += m;
    std::printf(
        "repaint 1920x300, %s outline (%lld path elements): mean %.3f ms, median %.3f ms, "
        "max %.3f ms over %d frames\n",
        label, static_cast<long long>(stage.view->wavePath()->elementCount()), sum / kFrames,
        ms[kFrames / 2], ms.back(), kFrames);
    return true;
}

bool waveformBench() {
    QTemporaryDir dir(QDir::tempPath() + "/brindle-bench-waveform-XXXXXX");
    if (!dir.isValid()) return false;
    const QString shortSound = dir.filePath("10s.wav");
    const QString hour = dir.filePath("60min.wav");
    const QString hourMp3 = dir.filePath("60min.mp3");
    if (!makeSound(shortSound, 10) || !makeSound(hour, 3600) || !makeSound(hourMp3, 3600, true))
        return false;
    // The hour first, so that the peak memory is its own.
    return measureLoad(hour, "60 min 48 kHz stereo WAV") && measureRepaint(shortSound, "10 s") &&
           measureRepaint(hour, "60 min") && measureLoad(hourMp3, "60 min 128k MP3") &&
           measureRepaint(hourMp3, "60 min MP3");
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!waveformBench()) {
        std::fprintf(stderr, "waveform bench failed\n");
        return 1;
    }
    return 0;
}
