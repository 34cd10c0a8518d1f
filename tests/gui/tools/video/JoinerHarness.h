#pragma once

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BLBrowserView.h"
#include "BLCommonRootViewController.h"
#include "BLJoinerController.h"
#include "BLPlayPanel.h"
#include "BLRate.h"
#include "BLRootView.h"
#include "Commands.h"
#include "EventWait.h"
#include "JobRecorder.h"
#include "JobText.h"
#include "NullSoundOutput.h"
#include "PlayPanelAdapter.h"
#include "ScriptedDialogs.h"
#include "TimerSource.h"
#include "ToolHarness.h"

namespace brindle::test {


// Item `n`'s part (1-based) as brindle-cli's --part takes it.
inline QString partArg(int n, const TimeRange& cut) {
    char text[80];
    std::snprintf(text, sizeof text, "%d=%.6f-%.6f", n, cut.start.seconds(), cut.end().seconds());
    return QString::fromLatin1(text);
}

// What the engine is handed while `run` runs, recorded instead of done.
inline std::vector<RecordedJob> recordedJobs(const std::function<void()>& run) {
    JobRecording recording;
    run();
    return recording.take();
}

// What one brindle-cli command, run in this process, hands the engine.
inline std::vector<RecordedJob> recordedCli(const QStringList& args) {
    return recordedJobs([&] { cli::runCommand(args + QStringList{"-q"}); });
}

// A joiner shown offscreen with every dialog answered by the test, the
// window's timers stepped by hand and every player (the preview's and the
// play panel's) into a sound output that only moves when stepped.
template <class Tool>
struct JoinerHarness {
    ToolSurroundings surroundings;
    SteppedTimerSource& timers = surroundings.timers;
    ScriptedDialogs& dialogs = surroundings.dialogs;
    std::unique_ptr<Tool> tool = shownTool<Tool>(QSize(900, 600));

    BLRootView* view() { return tool->view(); }
    BLBrowserView* browser() { return tool->browserView(); }
    BLPlayPanel* panel() {
        auto* adapter = dynamic_cast<PlayPanelAdapter*>(browser()->playPanel());
        return adapter ? adapter->panel() : nullptr;
    }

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

    static QPointF tileCentre(int index) {
        return {BLBrowserView::kInset + index * 150 + 60, BLBrowserView::kInset + 48};
    }

    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, browser()->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(browser(), &e);
    }

    // Tile `from` pressed and dropped onto tile `to` as the browser's drop
    // target receives it; the platform's drag loop itself is left out, so the
    // drag's start is told to the joiner as the browser would.
    bool dragTile(int from, int to) {
        mouse(QEvent::MouseButtonPress, tileCentre(from), Qt::LeftButton, Qt::LeftButton);
        const auto dragged = browser()->dragingModel();
        if (!dragged) return false;
        tool->beginDragingWithItem(dragged, browser());
        QMimeData data;
        data.setData(QString::fromLatin1(BLBrowserView::kDragFormat), QByteArray());
        const QPointF at = tileCentre(to);
        QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(browser(), &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(browser(), &dropped);
        mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        return dropped.isAccepted();
    }

    // The tile's right-click menu, and its command `action` (0 adjusts the
    // part, 1 deletes).
    void tileCommand(int index, int action) {
        mouse(QEvent::MouseButtonPress, tileCentre(index), Qt::RightButton, Qt::RightButton);
        QMenu* menu = browser()->rightMenu();
        ASSERT_TRUE(menu->isVisible());
        menu->actions().at(action)->trigger();
        menu->hide();
    }

    // "Adjust selection area" on tile `index`: both handles of the play
    // panel's range slider moved, then the panel closed.
    void adjustPart(int index, double from, double to) {
        const size_t sheets = dialogs.sheets.size();
        tileCommand(index, 0);
        ASSERT_EQ(dialogs.sheets.size(), sheets + 1);
        EXPECT_EQ(tool->player()->rate(), 0) << "adjusting a part pauses the preview";
        BLPlayPanel* p = panel();
        ASSERT_TRUE(p && p->isVisible());
        const TimeRange whole = p->playRange();
        p->sliderViewRangeChanged(
            TimeRange::fromStartEnd(MediaTime::fromSeconds(from), whole.end()), 16);
        p->sliderViewRangeChanged(
            TimeRange::fromStartEnd(MediaTime::fromSeconds(from), MediaTime::fromSeconds(to)), 1);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(p, &escape);
        ASSERT_FALSE(p->isVisible());
    }

    // Save, the panel answered with `out` (its format and scale chosen when
    // given); returns once the job has ended.
    void saveAs(const std::string& out, const char* format = nullptr, const char* scale = nullptr) {
        QTest::mouseClick(view()->template findChild<QPushButton*>("saveButton"), Qt::LeftButton);
        ScriptedDialogs::Panel* p = dialogs.panel();
        ASSERT_TRUE(p && p->isOpen());
        if (format) {
            auto* formats = p->accessory()->findChild<QComboBox*>("formatPopUp");
            ASSERT_TRUE(formats);
            formats->setCurrentIndex(formats->findText(format));
        }
        if (scale) {
            auto* scales = p->accessory()->findChild<QComboBox*>("scalePopUp");
            ASSERT_TRUE(scales);
            scales->setCurrentIndex(scales->findText(scale));
        }
        p->answer(urlOf(out));
        ASSERT_TRUE(waitFor([&] { return !tool->isRunningJob(); }));
    }

    // The joined composition as text (tracks and segments), to compare two.
    std::string joinedText() const { return assetText(tool->joined()); }
};

}  // namespace brindle::test
