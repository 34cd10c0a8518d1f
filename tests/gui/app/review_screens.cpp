// review_screens OUT [--classic] [--dark]: every tool of the real window with
// files loaded into it, drawn offscreen into OUT/NN-tool.png for a reviewer
// to look at (clipped or untranslated text, colours of the look). Not a test:
// it judges nothing; the language is the environment's (LANGUAGE=zh_CN ...).
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <cstdio>
#include <string>
#include <vector>

#include "EventWait.h"
#include "AppDelegate.h"
#include "Appearance.h"
#include "BLAudioKit.h"
#include "BLCommonRootViewController.h"
#include "BLToolCatalogue.h"
#include "Fixtures.h"
#include "Translations.h"

using namespace brindle;

namespace {

// Spins the events until `done` holds or `ms` pass.
template <typename F>
bool settle(F done, int ms) {
    // Polls `done` with 20 ms event batches and 5 ms sleeps until it holds or `ms` have elapsed;
    // an always-false predicate turns this into a fixed pause of about `ms` plus the settling
    // rounds below.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    // Covers, waveforms and players draw a moment after the content flag.
    for (int i = 0; i < 40; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    // The condition is asked again after the extra rounds, so one that is met late still counts.
    return done();
}

}  // namespace

int main(int argc, char** argv) {
    // Settings and work files of its own, never the user's.
    QTemporaryDir home;
    // These are set before QApplication is built, so the standard paths resolve inside the
    // temporary directory, which is deleted when main returns.
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    QCoreApplication::setApplicationName(QStringLiteral("brindle"));
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // Without OUT nothing can be saved; the exit code 2 keeps this apart from the 1 returned for
    // tools that failed to load.
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: review_screens OUT [--classic] [--dark]\n");
        return 2;
    }
    const QString out = args[1];
    QDir().mkpath(out);
    const bool classic = args.contains("--classic");
    // Translations and catalogue resources are installed before the window is launched.
    installTranslations();
    initCatalogueResources();

    // Fixtures are built from ffmpeg lavfi sources; this one is an 8 s test pattern with a 440 Hz
    // tone, cut to the shorter stream.
    const std::string movie = test::makeFixture(
        "review-movie.mp4", {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=8", "-f",
                             "lavfi", "-i", "sine=frequency=440:duration=8", "-c:v", "libx264",
                             "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    // The mandelbrot and sine sources here are given no duration, so -t 5 limits the second movie
    // to 5 s.
    const std::string movie2 = test::makeFixture(
        "review-movie-2.mp4", {"-f", "lavfi", "-i", "mandelbrot=size=640x360:rate=25", "-f",
                               "lavfi", "-i", "sine=frequency=660", "-t", "5", "-c:v", "libx264",
                               "-pix_fmt", "yuv420p", "-c:a", "aac"});
    // 12 s of a 330 Hz tone mixed with pink noise, with the volume doubled, written as 16-bit PCM
    // at 44.1 kHz.
    const std::string speech = test::makeFixture(
        "review-sound.wav",
        {"-f", "lavfi", "-i", "sine=frequency=330:duration=12", "-f", "lavfi", "-i",
         "anoisesrc=color=pink:amplitude=0.1:duration=12", "-filter_complex",
         "[0][1]amix=inputs=2,volume=2", "-ar", "44100", "-c:a", "pcm_s16le"});
    const std::string sound2 = test::makeFixture(
        "review-sound-2.wav", {"-f", "lavfi", "-i", "sine=frequency=880:duration=6", "-ar", "44100",
                               "-c:a", "pcm_s16le"});
    auto urls = [](std::initializer_list<std::string> paths) {
        QList<QUrl> list;
        for (const std::string& p : paths) list << QUrl::fromLocalFile(QString::fromStdString(p));
        return list;
    };

    // The presentation is fixed when the delegate is built, before launch.
    AppDelegate delegate(classic ? Presentation::Classic : Presentation::Navigation);
    delegate.launch();
    QWidget* window = delegate.window();
    window->resize(1100, 720);
    // The dark look is toggled only in Navigation; toggle flips the current look, so it is called
    // once.
    if (args.contains("--dark") && !classic) appearance::toggle();
    // A fixed pause that lets the launched window lay out before the first tool is shown.
    settle([] { return false; }, 200);

    // The joiners and the mixer get two files each; every other tool gets one.
    const struct {
        ToolIdentifier tool;
        const char* name;
        QList<QUrl> files;
    } tools[] = {
        {ToolIdentifier::VideoTrimmer, "video-trimmer", urls({movie})},
        {ToolIdentifier::AudioExtractor, "audio-extractor", urls({movie})},
        {ToolIdentifier::VideoJoiner, "video-joiner", urls({movie, movie2})},
        {ToolIdentifier::SpeedChanger, "speed-changer", urls({movie})},
        {ToolIdentifier::RegionClipper, "region-clipper", urls({movie})},
        {ToolIdentifier::ConvertToGif, "convert-to-gif", urls({movie})},
        {ToolIdentifier::AudioTrimmer, "audio-trimmer", urls({speech})},
        {ToolIdentifier::AudioJoiner, "audio-joiner", urls({speech, sound2})},
        {ToolIdentifier::AudioMixer, "audio-mixer", urls({speech, sound2})},
        {ToolIdentifier::VoiceChanger, "voice-changer", urls({speech})},
        {ToolIdentifier::NoiseReduction, "noise-reduction", urls({speech})},
        {ToolIdentifier::AudioGovernor, "audio-governor", urls({speech})},
    };
    int failures = 0;
    for (const auto& t : tools) {
        // As the View menu shows a tool, so the sidebar follows.
        QAction* show = window->findChild<QAction*>(QStringLiteral("toolAction%1").arg(int(t.tool)));
        if (show) show->trigger();
        BLCommonRootViewController* c = delegate.controller(t.tool);
        settle([] { return false; }, 100);
        c->importURLs(t.files);
        test::waitForOpens();
        // Waits up to 20 s for content; a tool that does not load is counted as a failure but is
        // still saved as an image.
        if (!settle([c] { return c->isHasContent(); }, 20000)) {
            std::fprintf(stderr, "review_screens: %s did not load its files\n", t.name);
            ++failures;
        }
        // The tool's enum value is zero-padded to two digits, so a value of 7 with the name
        // video-joiner would give OUT/07-video-joiner.png.
        const QString path =
            QStringLiteral("%1/%2-%3.png").arg(out).arg(int(t.tool), 2, 10, QChar('0')).arg(t.name);
        window->grab().save(path);
    }
    delegate.goHelpWithSender();
    settle([] { return false; }, 300);
    // The help screen gets the fixed number 12, after the tools.
    window->grab().save(out + "/12-help.png");
    BLAudioKit::removeWorkFolder();
    // Exits with 1 if any tool failed to load its files.
    return failures == 0 ? 0 : 1;
}
