#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BLSoundSettingPanel.h"
#include "BLTopViewController.h"
#include "BLVideoCropper.h"
#include "BLVideoExtractAudio.h"
#include "Dialogs.h"
#include "Fixtures.h"
#include "TimeField.h"
#include "TimeText.h"
#include "ToolHarness.h"

using namespace brindle;
using test::urlOf;

// The one-file frame, driven through the simplest tool built on it.
namespace {

std::string movie10() {
    return test::makeFixture(
        "frame-m10.mp4",
        {"-f", "lavfi", "-i", "testsrc=size=160x90:rate=25:duration=10", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=44100:duration=10", "-c:v", "libx264", "-preset",
         "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

MediaTime sec(double s) {
    return MediaTime::fromSeconds(s);
}

TimeRange span(double from, double to) {
    return TimeRange::fromStartEnd(sec(from), sec(to));
}

struct Frame : test::ToolHarness<BLVideoCropper> {
    Player* player() { return tool->player(); }
    double now() { return player()->currentTime().seconds(); }
    void load(const std::string& path) {
        tool->openImportPanel();
        dialogs.answerOpen({urlOf(path)});
    }
    // A label as read: its text, and the time of the field it captions.
    QString label(const char* name) {
        auto* l = part<QLabel>(name);
        auto* field = qobject_cast<QLineEdit*>(l->buddy());
        return field ? l->text() + " " + field->text() : l->text();
    }
    TimeField* field(const char* name) { return part<TimeField>(name); }
    // Types `text` into a time field and presses Return.
    void type(const char* name, const QString& text) {
        TimeField* f = field(name);
        f->setFocus();
        f->selectAll();
        QTest::keyClicks(f, text);
        QTest::keyClick(f, Qt::Key_Return);
    }
    double startAt() { return tool->model()->cutRange.start.seconds(); }
    double endAt() { return tool->model()->cutRange.end().seconds(); }
    QStringList labels() {
        return {label("startLabel"), label("endLabel"), label("durationLabel"),
                label("currentLabel")};
    }
    BLSoundSettingPanel* sheet() {
        return dialogs.sheets.empty()
                   ? nullptr
                   : qobject_cast<BLSoundSettingPanel*>(dialogs.sheets.back().dialog.data());
    }
    void clickOnSheet(const char* button) {
        QTest::mouseClick(sheet()->findChild<QPushButton*>(button), Qt::LeftButton);
    }
};

QString shown(const char* caption, double seconds) {
    return QStringLiteral("%1 %2").arg(QLatin1String(caption), timeText(seconds));
}

}  // namespace

TEST(RootController, LoadingShowsTheWholeMovie) {
    Frame f;
    f.load(movie10());
    ASSERT_TRUE(f.tool->model());
    EXPECT_TRUE(f.tool->isHasContent());
    EXPECT_EQ(f.slider()->range(), f.tool->model()->cutRange);
    EXPECT_DOUBLE_EQ(f.slider()->duration(), f.tool->model()->duration);
    EXPECT_EQ(f.labels(), (QStringList{shown("Start:", 0), shown("End:", 10),
                                       shown("Duration:", 10), shown("Current:", 0)}));
    ASSERT_TRUE(f.player()->currentItem());
    EXPECT_EQ(f.player()->currentItem()->forwardPlaybackEndTime(), f.tool->model()->cutRange.end());
    EXPECT_NE(f.player()->rate(), 0);
}

// Play inside the selection carries on, unless less than a second is left.
TEST(RootController, PlaySelectionRestartsInTheLastSecond) {
    Frame f;
    f.load(movie10());
    f.tool->selectionChanged(span(2, 7), BLRootViewController::kEndHandle);
    struct Case {
        double at, playsFrom;
    };
    for (const Case c : {Case{4.0, 4.0}, Case{2.0, 2.0}, Case{6.0, 6.0}, Case{6.5, 2.0},
                         Case{6.99, 2.0}, Case{7.0, 2.0}, Case{1.0, 2.0}, Case{9.0, 2.0}}) {
        SCOPED_TRACE(c.at);
        f.player()->pause();
        f.player()->currentItem()->setForwardPlaybackEndTime(sec(10));
        f.player()->seekToTime(sec(c.at));
        ASSERT_DOUBLE_EQ(f.now(), c.at);
        f.tool->playSelection(1.0f);
        EXPECT_DOUBLE_EQ(f.now(), c.playsFrom);
        EXPECT_EQ(f.player()->rate(), 1.0);
        if (c.playsFrom != c.at) {
            EXPECT_EQ(f.player()->currentItem()->forwardPlaybackEndTime(), sec(7));
        }
    }
}

// Play from the preview's own button starts inside the selection too.
TEST(RootController, PlayFromThePreviewsButtonStartsInTheSelection) {
    Frame f;
    f.load(movie10());
    f.tool->selectionChanged(span(2, 7), BLRootViewController::kEndHandle);
    auto* play = f.tool->videoPlayView()->findChild<QToolButton*>();
    ASSERT_TRUE(play);
    for (const double at : {9.0, 6.5, 4.0}) {
        SCOPED_TRACE(at);
        f.player()->pause();
        f.player()->seekToTime(sec(at));
        QTest::mouseClick(play, Qt::LeftButton);
        EXPECT_NE(f.player()->rate(), 0);
        EXPECT_DOUBLE_EQ(f.now(), at == 4.0 ? 4.0 : 2.0);
    }
}

// The preview shows the frame at the cut: the start handle's new start, the
// end handle's new end; playing stops.
TEST(RootController, MovingAHandleSeeksToIt) {
    Frame f;
    f.load(movie10());
    ASSERT_NE(f.player()->rate(), 0);
    f.dragHandle(10, 6);
    const TimeRange afterEnd = f.tool->model()->cutRange;
    EXPECT_NEAR(afterEnd.end().seconds(), 6, 0.1);
    EXPECT_EQ(f.player()->rate(), 0);
    EXPECT_EQ(f.player()->currentTime(), afterEnd.end());
    EXPECT_EQ(f.player()->currentItem()->forwardPlaybackEndTime(), afterEnd.end());
    EXPECT_EQ(f.label("endLabel"), shown("End:", afterEnd.end().seconds()));

    f.player()->play();
    f.dragHandle(0, 2.5);
    const TimeRange afterStart = f.tool->model()->cutRange;
    EXPECT_NEAR(afterStart.start.seconds(), 2.5, 0.1);
    EXPECT_EQ(afterStart.end(), afterEnd.end());
    EXPECT_EQ(f.player()->rate(), 0);
    EXPECT_EQ(f.player()->currentTime(), afterStart.start);
    EXPECT_EQ(f.label("startLabel"), shown("Start:", afterStart.start.seconds()));
    EXPECT_EQ(f.label("durationLabel"),
              QStringLiteral("Duration: ") +
                  spanText(afterStart.start.seconds(), afterStart.end().seconds()));
}

TEST(RootController, ShownTimeStaysInsideTheSelection) {
    Frame f;
    f.load(movie10());
    f.tool->selectionChanged(span(2, 7), BLRootViewController::kStartHandle);
    struct Case {
        std::optional<double> given;
        std::optional<double> kept;
    };
    for (const Case c : {Case{1.0, 2.0}, Case{8.5, 7.0}, Case{4.5, 4.5}, Case{2.0, 2.0},
                         Case{std::nullopt, std::nullopt}}) {
        SCOPED_TRACE(c.given.value_or(-1));
        f.tool->setCurrentTime(c.given ? std::optional(sec(*c.given)) : std::nullopt);
        ASSERT_EQ(f.tool->currentTime().has_value(), c.kept.has_value());
        if (c.kept) {
            EXPECT_EQ(*f.tool->currentTime(), sec(*c.kept));
        }
        EXPECT_EQ(f.label("currentLabel"), shown("Current:", c.kept.value_or(0)));
    }
}

// A file that is no media, opened over a loaded movie: alert, nothing changes.
TEST(RootController, UnreadableFileKeepsTheLoadedMovie) {
    for (test::Fixture broken : {test::Fixture::TextAsMp4, test::Fixture::ZeroByte}) {
        SCOPED_TRACE(test::fixtureName(broken));
        Frame f;
        f.load(movie10());
        f.select(2, 7);
        const TimeRange selection = f.tool->model()->cutRange;
        const auto model = f.tool->model();
        const auto item = f.player()->currentItem();
        const QStringList labels = f.labels();
        f.load(test::fixturePath(broken));
        ASSERT_EQ(f.dialogs.alerts.size(), 1u);
        EXPECT_EQ(f.dialogs.alerts.front().error.code, 4113);
        EXPECT_EQ(f.dialogs.alerts.front().style, AlertStyle::ApplicationModal);
        EXPECT_EQ(f.tool->model(), model);
        EXPECT_EQ(model->cutRange, selection);
        EXPECT_EQ(f.slider()->range(), selection);
        EXPECT_EQ(f.labels(), labels);
        EXPECT_EQ(f.player()->currentItem(), item);
        EXPECT_TRUE(f.tool->isHasContent());
    }
}

TEST(RootController, UnreadableFileIntoAnEmptyToolKeepsTheDropArea) {
    Frame f;
    f.load(test::fixturePath(test::Fixture::TextAsMp4));
    ASSERT_EQ(f.dialogs.alerts.size(), 1u);
    EXPECT_EQ(f.dialogs.alerts.front().style, AlertStyle::ApplicationModal);
    EXPECT_FALSE(f.tool->model());
    EXPECT_FALSE(f.tool->isHasContent());
    EXPECT_FALSE(f.part<QWidget>("contentView")->isVisible());
}

// The alert of a file that is no media names it and says why, in the words
// brindle-cli prints for it; the domain and code are in the details only.
TEST(RootController, UnreadableFileAlertNamesTheFileAndTheReason) {
    for (test::Fixture broken : {test::Fixture::TextAsMp4, test::Fixture::ZeroByte}) {
        SCOPED_TRACE(test::fixtureName(broken));
        const std::string path = test::fixturePath(broken);
        const test::ProcessResult cli = test::runCli({"info", path});
        ASSERT_NE(cli.exitCode, 0);
        // "brindle-cli: FILE: domain code: text (detail)": the detail says why.
        const std::string line = cli.err.substr(0, cli.err.find('\n'));
        const auto open = line.rfind(" (");
        ASSERT_NE(open, std::string::npos) << line;
        const std::string reason = line.substr(open + 2, line.rfind(')') - open - 2);
        Frame f;
        f.load(path);
        ASSERT_EQ(f.dialogs.alerts.size(), 1u);
        const BLError& error = f.dialogs.alerts.front().error;
        const QString text = QtDialogs::alertText(error);
        EXPECT_TRUE(text.contains(QFileInfo(QString::fromStdString(path)).fileName()))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromStdString(reason)))
            << text.toStdString() << " lacks " << reason;
        EXPECT_FALSE(text.contains(QStringLiteral("com.brindle"))) << text.toStdString();
        EXPECT_TRUE(QtDialogs::alertDetails(error).contains(QStringLiteral("com.brindle 4113")));
    }
}

// Only the first of several files counts, readable or not.
TEST(RootController, OnlyTheFirstUrlIsUsed) {
    const QUrl ten = urlOf(movie10()), three = urlOf(test::fixturePath(test::Fixture::Movie));
    const QUrl text = urlOf(test::fixturePath(test::Fixture::TextAsMp4));
    struct Case {
        QList<QUrl> given;
        QUrl loaded;  // empty: nothing
    };
    for (const Case& c :
         {Case{{ten, three}, ten}, Case{{three, ten}, three}, Case{{text, ten}, QUrl()}}) {
        SCOPED_TRACE(c.given.first().fileName().toStdString());
        Frame f;
        f.tool->importURLs(c.given);
        test::waitForOpens();
        if (c.loaded.isEmpty()) {
            EXPECT_FALSE(f.tool->model());
            EXPECT_EQ(f.dialogs.alerts.size(), 1u);
            continue;
        }
        ASSERT_TRUE(f.tool->model());
        EXPECT_EQ(f.tool->model()->url, c.loaded);
        EXPECT_EQ(f.tool->model()->cutRange.end(), f.tool->model()->asset->duration());
    }
    // A drop of two movies takes the first as well.
    Frame f;
    ASSERT_TRUE(f.drop({three, ten}));
    ASSERT_TRUE(f.tool->model());
    EXPECT_EQ(f.tool->model()->url, three);
}

TEST(RootController, CancelledSoundSheetAsksNoSavePanel) {
    Frame f;
    f.load(movie10());
    bool ran = false;
    f.tool->setSaveRunner([&](auto&&...) { ran = true; });
    f.clickSave();
    ASSERT_TRUE(f.sheet() && f.sheet()->isVisible());
    EXPECT_EQ(f.dialogs.sheets.back().window, f.view()->window());
    f.clickOnSheet("cancelButton");
    EXPECT_FALSE(f.sheet()->isVisible());
    EXPECT_TRUE(f.dialogs.panels.empty());
    EXPECT_FALSE(f.tool->isOpeningPanel());
    EXPECT_FALSE(ran);
}

// The answers of one save never reach the next.
TEST(RootController, EverySaveStartsWithAClearedSoundSheet) {
    Frame f;
    f.load(movie10());
    std::vector<BLUnitPars> handed;
    f.tool->setSaveRunner([&](const BLSaveRequest& r, auto, auto, auto done) {
        handed.push_back(r.record);
        done(BLError::stopped());
    });
    const QUrl background = urlOf(test::fixturePath(test::Fixture::Wav));
    f.clickSave();
    auto* box = f.sheet()->findChild<QCheckBox*>("muteBox");
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    f.clickOnSheet("addButton");
    f.dialogs.answerOpen({background});
    f.clickOnSheet("continueButton");
    ASSERT_TRUE(f.dialogs.panel() && f.dialogs.panel()->isOpen());
    f.dialogs.panel()->answer(urlOf(test::freshDir("cleared") + "/first.mp4"));
    ASSERT_TRUE(test::waitFor([&] { return !f.tool->isRunningJob(); }));

    f.clickSave();
    ASSERT_EQ(f.dialogs.sheets.size(), 3u);  // sound, progress, sound again
    BLSoundSettingPanel* sheet = f.sheet();
    ASSERT_TRUE(sheet && sheet->isVisible());
    EXPECT_FALSE(sheet->ismute());
    EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(sheet->url().isEmpty());
    EXPECT_TRUE(sheet->findChild<QLineEdit*>("pathField")->text().isEmpty());
    f.clickOnSheet("continueButton");
    f.dialogs.panel()->answer(urlOf(test::freshDir("cleared") + "/second.mp4"));
    ASSERT_TRUE(test::waitFor([&] { return !f.tool->isRunningJob(); }));

    ASSERT_EQ(handed.size(), 2u);
    EXPECT_TRUE(handed[0].isMute);
    EXPECT_EQ(handed[0].backSoundUrl, background);
    EXPECT_FALSE(handed[1].isMute);
    EXPECT_TRUE(handed[1].backSoundUrl.isEmpty());
}

// Save (the button or the shortcut's command) with nothing loaded.
TEST(RootController, SaveWithoutAnItemDoesNothing) {
    auto check = [](auto& f) {
        bool ran = false;
        f.tool->setSaveRunner([&](auto&&...) { ran = true; });
        f.tool->command_SAVE();
        f.tool->performSave();
        EXPECT_TRUE(f.dialogs.sheets.empty());
        EXPECT_TRUE(f.dialogs.panels.empty());
        EXPECT_TRUE(f.dialogs.alerts.empty());
        EXPECT_FALSE(f.tool->isOpeningPanel());
        EXPECT_FALSE(ran);
    };
    Frame trimmer;
    check(trimmer);
    test::ToolHarness<BLVideoExtractAudio> extractor;
    check(extractor);
}

// Typed times set the selection to the millisecond, keep it inside the movie
// and at least 3 s long (the other end moves, as a handle's drag would), and
// the slider follows.
TEST(RootController, TypedStartAndEndSetTheSelection) {
    struct Typed {
        const char* field;
        const char* text;
        double start, end;  // the selection after it, from 0-10
    };
    const std::vector<std::vector<Typed>> runs = {
        {{"startField", "00:00:02.500", 2.5, 10}, {"endField", "7.25", 2.5, 7.25}},
        {{"endField", "0:04", 0, 4}, {"startField", "3.5", 3.5, 6.5}},  // the end moves along
        {{"startField", "9", 7, 10}},        // the end cannot pass the file
        {{"endField", "1", 0, 3}},           // nor the start go below 0
        {{"endField", "99:00", 0, 10}},      // kept inside the file
        {{"startField", "1:2:3:4", 0, 10}},  // no time: nothing changes
        {{"startField", "1,234", 1.234, 10}, {"endField", "00:00:05.678", 1.234, 5.678}},
    };
    for (const auto& run : runs) {
        Frame f;
        f.load(movie10());
        ASSERT_TRUE(f.field("startField") && f.field("endField"));
        for (const Typed& t : run) {
            SCOPED_TRACE(std::string(t.field) + " " + t.text);
            f.type(t.field, QString::fromUtf8(t.text));
            EXPECT_NEAR(f.startAt(), t.start, 1e-9);
            EXPECT_NEAR(f.endAt(), t.end, 1e-9);
            EXPECT_EQ(f.slider()->range(), f.tool->model()->cutRange);
            EXPECT_EQ(f.field("startField")->text(), timeText(t.start));
            EXPECT_EQ(f.field("endField")->text(), timeText(t.end));
            EXPECT_EQ(f.label("durationLabel"),
                      QStringLiteral("Duration: ") + spanText(t.start, t.end));
            // Return gives the keys back to the tool's view.
            EXPECT_FALSE(f.field(t.field)->hasFocus());
        }
    }
}

// The player's keys as the window hands them on: frame and second steps kept
// inside the selection, the selection's ends, I and O at the play head.
TEST(RootController, PlayerKeysStepMarkAndPlay) {
    Frame f;
    f.load(movie10());
    BLVideoCropper& tool = *f.tool;
    EXPECT_EQ(tool.stepTime(), MediaTime(1, 25));  // the movie's 25 frames a second
    f.type("startField", "2");
    f.type("endField", "8");
    ASSERT_TRUE(tool.playerKey(Qt::Key_Home, Qt::NoModifier));
    EXPECT_EQ(f.player()->currentTime(), sec(2));
    EXPECT_EQ(f.player()->rate(), 0);

    struct Step {
        int key;
        Qt::KeyboardModifiers modifiers;
        double at;  // the play head after it
    };
    const Step steps[] = {
        {Qt::Key_Right, Qt::NoModifier, 2.04},
        {Qt::Key_Right, Qt::NoModifier, 2.08},
        {Qt::Key_Left, Qt::NoModifier, 2.04},
        {Qt::Key_Right, Qt::ShiftModifier, 3.04},
        {Qt::Key_Left, Qt::ShiftModifier, 2.04},
        {Qt::Key_Left, Qt::ShiftModifier, 2},  // not before the start
        {Qt::Key_End, Qt::NoModifier, 8},
        {Qt::Key_Right, Qt::NoModifier, 8},  // nor past the end
        {Qt::Key_Left, Qt::NoModifier, 7.96},
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(tool.playerKey(s.key, s.modifiers));
        EXPECT_NEAR(f.player()->currentTime().seconds(), s.at, 1e-9) << s.key;
        EXPECT_EQ(f.player()->rate(), 0);
        EXPECT_EQ(f.label("currentLabel"), shown("Current:", s.at));
        ASSERT_TRUE(f.slider()->playhead());
        EXPECT_NEAR(*f.slider()->playhead(), s.at, 1e-9);
    }

    // O at 7.96 s ends the selection there; I at 3 s starts it there.
    ASSERT_TRUE(tool.playerKey(Qt::Key_O, Qt::NoModifier));
    EXPECT_NEAR(f.endAt(), 7.96, 1e-3);
    tool.placePlayhead(sec(3));
    ASSERT_TRUE(tool.playerKey(Qt::Key_I, Qt::NoModifier));
    EXPECT_NEAR(f.startAt(), 3, 1e-3);
    EXPECT_NEAR(f.endAt(), 7.96, 1e-3);
    EXPECT_EQ(f.slider()->range(), tool.model()->cutRange);
    // I where less than 3 s would remain moves the end along.
    tool.placePlayhead(sec(7));
    ASSERT_TRUE(tool.playerKey(Qt::Key_I, Qt::NoModifier));
    EXPECT_NEAR(f.startAt(), 7, 1e-3);
    EXPECT_NEAR(f.endAt(), 10, 1e-3);

    // Space plays the selection, and pauses it again.
    ASSERT_TRUE(tool.playerKey(Qt::Key_Space, Qt::NoModifier));
    EXPECT_NE(f.player()->rate(), 0);
    ASSERT_TRUE(tool.playerKey(Qt::Key_Space, Qt::NoModifier));
    EXPECT_EQ(f.player()->rate(), 0);
    // Keys that are not the player's, and the player's with Ctrl, are left alone.
    EXPECT_FALSE(tool.playerKey(Qt::Key_A, Qt::NoModifier));
    EXPECT_FALSE(tool.playerKey(Qt::Key_Right, Qt::ControlModifier));
}

TEST(RootController, PlayerKeysWaitForAFile) {
    Frame f;
    for (int key : {Qt::Key_Space, Qt::Key_Left, Qt::Key_Home, Qt::Key_I})
        EXPECT_FALSE(f.tool->playerKey(key, Qt::NoModifier)) << key;
}

// After an import the keys reach the player: the hidden Import button keeps
// no focus (Space would open the dialog again).
TEST(RootController, ImportMovesTheFocusToTheToolsView) {
    Frame f;
    QApplication::setActiveWindow(f.view());
    auto* import = f.tool->topViewController()->view()->findChild<QPushButton*>("importButton");
    ASSERT_TRUE(import);
    import->setFocus();
    QTest::mouseClick(import, Qt::LeftButton);
    ASSERT_EQ(f.dialogs.opens.size(), 1u);
    f.dialogs.answerOpen({urlOf(movie10())});
    ASSERT_TRUE(f.tool->model());
    EXPECT_FALSE(import->isVisible());
    EXPECT_FALSE(import->hasFocus());
    // The view itself: not whatever follows the button in the focus chain
    // (a time field there would take Space as typing).
    QWidget* focus = QApplication::focusWidget();
    EXPECT_EQ(focus, f.view()) << (focus ? focus->objectName().toStdString() : "none");
}

// Open… on a loaded tool replaces its file, as a drop does.
TEST(RootController, OpenButtonReplacesTheFile) {
    Frame f;
    f.load(movie10());
    const std::string other = test::makeFixture(
        "frame-m6.mp4", {"-f", "lavfi", "-i", "testsrc=size=160x90:rate=30:duration=6", "-c:v",
                         "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    auto* open = f.part<QPushButton>("openButton");
    ASSERT_TRUE(open && open->isVisible());
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_EQ(f.dialogs.opens.size(), 1u);  // the first was answered by the load
    EXPECT_FALSE(f.dialogs.opens.back().multiple);
    f.dialogs.answerOpen({urlOf(other)});
    ASSERT_TRUE(f.tool->model());
    EXPECT_EQ(f.tool->model()->url, urlOf(other));
    EXPECT_NEAR(f.tool->model()->duration, 6, 0.05);
    EXPECT_EQ(f.field("endField")->text(), timeText(f.tool->model()->duration));
    EXPECT_EQ(f.tool->stepTime(), MediaTime(1, 30));
}

// A file deleted after it was opened: the tool says so, naming it, and waits
// for another instead of staying on the missing one.
TEST(RootController, DeletedSourceIsSaidAndLetGo) {
    QTemporaryDir dir;
    const QString copy = dir.filePath("going away.mp4");
    ASSERT_TRUE(QFile::copy(QString::fromStdString(movie10()), copy));
    for (const char* action : {"play", "save", "check"}) {
        SCOPED_TRACE(action);
        Frame f;
        f.load(copy.toStdString());
        ASSERT_TRUE(f.tool->model());
        EXPECT_TRUE(f.tool->checkSourceStillThere());
        EXPECT_TRUE(f.dialogs.alerts.empty());
        ASSERT_TRUE(QFile::rename(copy, copy + ".moved"));
        if (std::string(action) == "play") {
            f.player()->pause();
            f.tool->playAction();
        } else if (std::string(action) == "save") {
            f.tool->command_SAVE();
        } else {
            EXPECT_FALSE(f.tool->sourceStillThere());
        }
        ASSERT_EQ(f.dialogs.alerts.size(), 1u);
        EXPECT_NE(f.dialogs.alerts[0].error.description.find("going away.mp4"), std::string::npos);
        EXPECT_FALSE(f.tool->model());
        EXPECT_FALSE(f.tool->isHasContent());
        EXPECT_TRUE(f.dialogs.sheets.empty());
        EXPECT_EQ(f.player()->rate(), 0);
        // Nothing loaded any more: the check is quiet from now on.
        EXPECT_TRUE(f.tool->checkSourceStillThere());
        EXPECT_EQ(f.dialogs.alerts.size(), 1u);
        ASSERT_TRUE(QFile::rename(copy + ".moved", copy));
    }
}

// Zoomed in, a typed end outside the part shown scrolls the slider to it;
// the zoom keys of the tool reach the slider.
TEST(RootController, TypedTimesShowOnAZoomedSlider) {
    Frame f;
    f.load(movie10());
    ASSERT_TRUE(f.tool->zoomView(BLRootViewController::ViewZoom::In));
    ASSERT_TRUE(f.tool->zoomView(BLRootViewController::ViewZoom::In));
    BLSliderView* s = f.slider();
    ASSERT_TRUE(s->isZoomed());
    EXPECT_DOUBLE_EQ(s->visibleLength(), 2.5);
    f.type("endField", "9.5");
    EXPECT_NEAR(f.endAt(), 9.5, 1e-9);
    EXPECT_LE(s->visibleStart(), 9.5);
    EXPECT_GE(s->visibleStart() + s->visibleLength(), 9.5);
    EXPECT_DOUBLE_EQ(s->visibleLength(), 2.5);
    // To the selection 4-9.5 s with 5 % of room at each side.
    f.type("startField", "4");
    ASSERT_TRUE(f.tool->zoomView(BLRootViewController::ViewZoom::Selection));
    EXPECT_NEAR(s->visibleStart(), 4 - 0.275, 1e-9);
    EXPECT_NEAR(s->visibleLength(), 5.5 * 1.1, 1e-9);
    ASSERT_TRUE(f.tool->zoomView(BLRootViewController::ViewZoom::Whole));
    EXPECT_FALSE(s->isZoomed());
}
