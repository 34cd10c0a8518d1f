#pragma once

#include <QApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BLRate.h"
#include "BLRootView.h"
#include "BLRootViewController.h"
#include "BLSliderView.h"
#include "Commands.h"
#include "EventWait.h"
#include "JobRecorder.h"
#include "JobText.h"
#include "NullSoundOutput.h"
#include "SaveNames.h"
#include "ScriptedDialogs.h"
#include "TimerSource.h"
#include "Fixtures.h"
#include "ToolSurroundings.h"

namespace brindle::test {


// A time as brindle-cli's --from and --to take it.
inline std::string decimalSeconds(const MediaTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", t.seconds());
    return text;
}

// What one brindle-cli command, run in this process, hands the engine.
inline std::vector<RecordedJob> recordCli(const QStringList& args) {
    JobRecording recording;
    cli::runCommand(args + QStringList{"-q"});
    return recording.take();
}

// `Tool` made and shown offscreen at `size` in a ToolSurroundings (by default
// its previews' sound moves only when stepped and their clock stands still, so
// the play head is where the tool put it), gone before them.
template <class Tool>
std::unique_ptr<Tool> shownTool(QSize size) {
    auto tool = std::make_unique<Tool>();
    tool->view()->resize(size);
    tool->view()->show();
    QApplication::processEvents();
    return tool;
}

template <class Tool>
struct ToolHarness {
    ToolSurroundings surroundings;
    SteppedTimerSource& timers = surroundings.timers;
    ScriptedDialogs& dialogs = surroundings.dialogs;
    std::unique_ptr<Tool> tool = shownTool<Tool>(QSize(720, 520));

    // Every save still goes to the engine; `handed` keeps what it was given.
    void keepSaves(std::optional<BLSaveRequest>& handed) {
        auto engine = BLCommonRootViewController::engineSaveRunner();
        tool->setSaveRunner(
            [&handed, engine](const BLSaveRequest& r, auto stop, auto progress, auto done) {
                handed = r;
                engine(r, stop, progress, done);
            });
    }

    BLRootView* view() { return tool->view(); }
    BLSliderView* slider() { return tool->sliderView(); }
    template <class W>
    W* part(const char* name) {
        return view()->template findChild<W*>(QLatin1String(name));
    }

    void clickSave() { QTest::mouseClick(part<QPushButton>("saveButton"), Qt::LeftButton); }

    // What a file manager's drag delivers, dropped on the middle of the view.
    bool drop(const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = view()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view(), &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view(), &dropped);
        QApplication::processEvents();
        waitForOpens();
        return dropped.isAccepted();
    }

    // Presses on the handle at `from` seconds, drags it to `to` (with
    // `modifiers` held) and lets go.
    void dragHandle(double from, double to, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        BLSliderView* s = slider();
        const double y = s->safeAreaRect().center().y();
        const QPointF press(s->xForTime(from), y), target(s->xForTime(to), y);
        send(s, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
        send(s, QEvent::MouseMove, (press + target) / 2, Qt::NoButton, Qt::LeftButton, modifiers);
        send(s, QEvent::MouseMove, target, Qt::NoButton, Qt::LeftButton, modifiers);
        send(s, QEvent::MouseButtonRelease, target, Qt::LeftButton, Qt::NoButton);
    }

    // Drags both handles of a fresh selection (the whole movie) to about
    // `from` and `to` seconds.
    void select(double from, double to) {
        const double length = tool->model()->duration;
        dragHandle(length, to);
        dragHandle(0, from);
    }

  private:
    static void send(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButton button,
                     Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QMouseEvent e(type, at, w->mapToGlobal(at), button, buttons, modifiers);
        QApplication::sendEvent(w, &e);
    }
};

}  // namespace brindle::test
