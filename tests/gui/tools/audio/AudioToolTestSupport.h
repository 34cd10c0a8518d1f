#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "BLProgressPanel.h"
#include "BLProgressView.h"
#include "BLRate.h"
#include "BLRootView.h"
#include "BLRootViewController.h"
#include "BLSliderView.h"
#include "EventWait.h"
#include "Fixtures.h"
#include "JobRecorder.h"
#include "JobText.h"
#include "NullSoundOutput.h"
#include "SaveNames.h"
#include "ScriptedDialogs.h"
#include "Sound.h"
#include "TimerSource.h"
#include "ToolSurroundings.h"

namespace brindle::test {


// 10 s of a 440 Hz tone, in the container `extension` names.
inline std::string tone10(const std::string& extension) {
    std::vector<std::string> args{"-f", "lavfi", "-i",
                                  "sine=frequency=440:duration=10:sample_rate=44100"};
    if (extension == "wav") args.insert(args.end(), {"-c:a", "pcm_s16le"});
    if (extension == "mp3") args.insert(args.end(), {"-c:a", "libmp3lame", "-b:a", "128k"});
    if (extension == "m4a") args.insert(args.end(), {"-c:a", "aac", "-b:a", "128k"});
    return makeFixture("tone10." + extension, args);
}

// The tone's frequency from its upward zero crossings between two times.
inline double toneFrequency(const std::vector<float>& s, double from, double to) {
    const size_t a = size_t(from * kJudgeRate);
    const size_t b = std::min(s.size(), size_t(to * kJudgeRate));
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = a + 1; i < b; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            const double at = double(i - 1) + s[i - 1] / (s[i - 1] - s[i]);
            if (first < 0) first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return (crossings - 1) / ((last - first) / kJudgeRate);
}

// What a file manager's drag delivers: enter, then drop, at the view's centre.
inline bool dropOn(QWidget* view, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = view->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &drop);
    waitForOpens();
    return drop.isAccepted();
}

inline void sendMouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButton button,
                      Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Drags a handle of the range slider from the time `from` to the time `to`.
inline void dragHandle(BLSliderView* slider, double from, double to) {
    const double y = slider->height() / 2.0;
    sendMouse(slider, QEvent::MouseButtonPress, {slider->xForTime(from), y}, Qt::LeftButton,
              Qt::LeftButton);
    sendMouse(slider, QEvent::MouseMove, {slider->xForTime((from + to) / 2), y}, Qt::NoButton,
              Qt::LeftButton);
    sendMouse(slider, QEvent::MouseMove, {slider->xForTime(to), y}, Qt::NoButton, Qt::LeftButton);
    sendMouse(slider, QEvent::MouseButtonRelease, {slider->xForTime(to), y}, Qt::LeftButton,
              Qt::NoButton);
}

inline void click(QAbstractButton* button) {
    const QPointF at = QRectF(button->rect()).center();
    sendMouse(button, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(button, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

// Jobs that reach the engine's doors are recorded, not run, while this lives.
using RecordedJobs = JobRecording;

// What the progress sheet showed.
struct SheetWatch {
    std::vector<double> values;
    std::function<void(double)> onValue;
    void watch(BLProgressPanel* panel) {
        QObject::connect(panel, &BLProgressPanel::process_messageChanged, panel, [this, panel] {
            if (!panel->process_message().contains('%')) return;
            const double v = panel->progressView()->value();
            values.push_back(v);
            if (onValue) onValue(v);
        });
    }
};

// A job never waits for the window; these tests stop jobs at values the sheet
// showed, so each value waits (a while at most: the window may be quitting)
// until the window has drawn it.
inline void keepInStepWithWindow(float) {
    auto drawn = std::make_shared<std::promise<void>>();
    auto future = drawn->get_future();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [drawn] { drawn->set_value(); }, Qt::QueuedConnection);
    future.wait_for(std::chrono::milliseconds(500));
}

// Every test: dialogs it answers, exports counted in its own settings, a
// stepped clock for the window's timers, previews into a null sound output,
// and work files in a data folder of the test program's own.
struct AudioToolFixture : ::testing::Test {
    ToolSurroundings surroundings{
        {.stepTimers = true, .sound = ToolSurroundings::Sound::RealTime, .stillClock = false}};
    std::unique_ptr<QSettings>& settings = surroundings.settings;
    SteppedTimerSource& timers = surroundings.timers;
    ScriptedDialogs& dialogs = surroundings.dialogs;

    void SetUp() override {
        // Work files go to this process's own data folder, never the user's
        // nor another test program's.
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(scratchDir() + "/data"));
        BLRootViewController::setProgressTap(keepInStepWithWindow);
    }
    void TearDown() override { BLRootViewController::setProgressTap({}); }

    // The tool's view on screen (offscreen), its layout in place.
    static void showView(BLRootView* view) {
        view->resize(720, 480);
        view->show();
        QApplication::processEvents();
    }
};

}  // namespace brindle::test
