/*
 * Tests for the sound-setting panel, run as a sheet over a shown tool window. Sheet owns that
 * window and the panel, starts the sheet with a callback that records each result code, and finds
 * child widgets by object name. ScriptedDialogs answers the file chooser in place of a real one.
 * Each test clicks buttons, answers the open request, then checks the result codes, whether the
 * panel is visible, the ismute, url and path properties, and the mute box and path field that
 * mirror them. Continue ends with ContinueCode and keeps the answers; Cancel, Escape and the close
 * button end with 0; reset clears the answers for the next save.
 */
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpontaneKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "BLSoundSettingPanel.h"
#include "ScriptedDialogs.h"

using namespace brindle;

namespace {

// A tool window with the panel shown over it as a sheet; the result codes the
// sheet ended with are collected.
struct Sheet {
    // Declared before the panel so it is destroyed after it; beginSheet makes this window the
    // panel's parent, so the panel goes first and leaves its parent rather than being deleted as
    // the window's child.
    QWidget window;
    BLSoundSettingPanel panel;
    // One entry per time the sheet ended, in order; begin() may run more than once on the same
    // Sheet, so codes pile up.
    std::vector<int> results;

    Sheet() {
        window.resize(600, 400);
        window.show();
    }
    void begin() {
        // The callback captures this, so the Sheet must outlive every sheet it starts.
        panel.beginSheet(&window, [this](int code) { results.push_back(code); });
    }
    QCheckBox* muteBox() { return panel.findChild<QCheckBox*>("muteBox"); }
    QLineEdit* pathField() { return panel.findChild<QLineEdit*>("pathField"); }
    QPushButton* button(const char* name) { return panel.findChild<QPushButton*>(name); }
    void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }
    // On the box's indicator, at its left end.
    void clickMute() {
        QTest::mouseClick(muteBox(), Qt::LeftButton, {}, QPoint(6, muteBox()->height() / 2));
    }
};

QUrl sound(const char* path) {
    // fromLocalFile builds a file URL; spaces and non-ASCII bytes in the path are stored encoded,
    // which is why path() is checked separately from url().
    return QUrl::fromLocalFile(QString::fromUtf8(path));
}

}  // namespace

TEST(SoundSettingPanel, ContinueEndsWithTheAnswersGiven) {
    ScriptedDialogs dialogs;
    Sheet s;
    s.begin();
    ASSERT_TRUE(s.panel.isVisible());
    EXPECT_FALSE(s.panel.ismute());
    s.clickMute();
    EXPECT_TRUE(s.panel.ismute());
    s.click("addButton");
    ASSERT_EQ(dialogs.opens.size(), 1u);
    // The path has a space and non-ASCII UTF-8 bytes, so the encoded URL and the readable path
    // differ.
    const QUrl chosen = sound("/tmp/my sounds/bgm \xc3\xa9t\xc3\xa9.m4a");
    dialogs.answerOpen({chosen});
    EXPECT_EQ(s.panel.url(), chosen);
    // The path as a person reads it: spaces and accents decoded.
    EXPECT_EQ(s.panel.path(), QString::fromUtf8("/tmp/my sounds/bgm \xc3\xa9t\xc3\xa9.m4a"));
    EXPECT_EQ(s.pathField()->text(), s.panel.path());
    s.click("continueButton");
    // The callback receives ContinueCode, which the next line shows is also what result() reports.
    EXPECT_EQ(s.results, std::vector<int>{-1002});
    EXPECT_EQ(s.panel.result(), BLSoundSettingPanel::ContinueCode);
    EXPECT_FALSE(s.panel.isVisible());
    // The owner reads the answers after the sheet has ended.
    EXPECT_TRUE(s.panel.ismute());
    EXPECT_EQ(s.panel.url(), chosen);
}

TEST(SoundSettingPanel, CancelEscapeAndTheCloseButtonEndWithZero) {
    // Each way runs on a fresh ScriptedDialogs and Sheet with mute ticked and a file chosen, so a
    // 0 shows those answers do not turn a cancel into a continue.
    const std::vector<std::pair<const char*, std::function<void(Sheet&)>>> ways = {
        {"Cancel button", [](Sheet& s) { s.click("cancelButton"); }},
        {"Escape", [](Sheet& s) { QTest::keyClick(&s.panel, Qt::Key_Escape); }},
        {"close button",
         [](Sheet& s) {
             // As the window system delivers it.
             QCloseEvent closeButton;
             // Marked spontaneous so the event looks as if it came from the window system rather
             // than from a call to close().
             QSpontaneKeyEvent::setSpontaneous(&closeButton);
             QApplication::sendEvent(&s.panel, &closeButton);
         }},
    };
    for (const auto& [name, end] : ways) {
        SCOPED_TRACE(name);
        ScriptedDialogs dialogs;
        Sheet s;
        s.begin();
        s.clickMute();
        s.click("addButton");
        dialogs.answerOpen({sound("/tmp/a.wav")});
        end(s);
        EXPECT_EQ(s.results, std::vector<int>{0});
        EXPECT_FALSE(s.panel.isVisible());
    }
}

TEST(SoundSettingPanel, ChooserAsksForOneAudioFileAndCancelKeepsTheChoice) {
    ScriptedDialogs dialogs;
    Sheet s;
    s.begin();
    QSignalSpy pathChanges(&s.panel, &BLSoundSettingPanel::pathChanged);
    s.click("addButton");
    ASSERT_EQ(dialogs.opens.size(), 1u);
    const auto& request = dialogs.opens.front();
    EXPECT_EQ(request.window, &s.panel);  // over the panel, not the tool window
    EXPECT_EQ(request.kind, ImportKind::Audio);
    EXPECT_FALSE(request.multiple);
    EXPECT_EQ(request.acceptLabel, "Choose");
    // A second press while the chooser is open asks nothing more.
    s.click("addButton");
    EXPECT_EQ(dialogs.opens.size(), 1u);
    dialogs.answerOpen({sound("/tmp/first.mp3")});
    EXPECT_EQ(pathChanges.count(), 1);

    // Answering removes the request, so after each new press the count is 1 again.
    s.click("addButton");
    ASSERT_EQ(dialogs.opens.size(), 1u);
    // An empty answer leaves url, path and the field on the earlier choice.
    dialogs.answerOpen({});  // cancelled
    EXPECT_EQ(s.panel.url(), sound("/tmp/first.mp3"));
    EXPECT_EQ(s.panel.path(), "/tmp/first.mp3");
    EXPECT_EQ(s.pathField()->text(), "/tmp/first.mp3");

    s.click("addButton");
    ASSERT_EQ(dialogs.opens.size(), 1u);
    dialogs.answerOpen({sound("/tmp/second.wav")});
    EXPECT_EQ(s.panel.path(), "/tmp/second.wav");
    EXPECT_EQ(s.pathField()->text(), "/tmp/second.wav");
    EXPECT_TRUE(s.panel.isVisible());  // choosing never ends the sheet
    EXPECT_TRUE(s.results.empty());
}

TEST(SoundSettingPanel, ResetClearsBeforeTheNextSave) {
    ScriptedDialogs dialogs;
    Sheet s;
    s.begin();
    s.clickMute();
    s.click("addButton");
    dialogs.answerOpen({sound("/tmp/a.wav")});
    s.click("continueButton");

    // Spies are made after the first save so their counts cover only reset().
    QSignalSpy muteChanges(&s.panel, &BLSoundSettingPanel::ismuteChanged);
    QSignalSpy pathChanges(&s.panel, &BLSoundSettingPanel::pathChanged);
    s.panel.reset();
    EXPECT_FALSE(s.panel.ismute());
    EXPECT_TRUE(s.panel.url().isEmpty());
    EXPECT_TRUE(s.panel.path().isEmpty());
    // Each of the two signals fires once per reset.
    EXPECT_EQ(muteChanges.count(), 1);
    EXPECT_EQ(pathChanges.count(), 1);

    // The second save shows a cleared panel, and continuing gives the cleared answers.
    s.begin();
    EXPECT_FALSE(s.muteBox()->isChecked());
    EXPECT_TRUE(s.pathField()->text().isEmpty());
    s.click("continueButton");
    // Both ends of the sheet were recorded on the same Sheet, in order.
    EXPECT_EQ(s.results, (std::vector<int>{-1002, -1002}));
    EXPECT_FALSE(s.panel.ismute());
    EXPECT_TRUE(s.panel.url().isEmpty());

    // Reset on a clear panel still tells observers of the mute box.
    s.panel.reset();
    EXPECT_EQ(muteChanges.count(), 2);
}

TEST(SoundSettingPanel, PropertiesAndViewsFollowEachOther) {
    BLSoundSettingPanel panel;
    auto* box = panel.findChild<QCheckBox*>("muteBox");
    auto* field = panel.findChild<QLineEdit*>("pathField");
    ASSERT_NE(box, nullptr);
    ASSERT_NE(field, nullptr);
    // setProperty returns true only when a declared, writable property was written; the box then
    // follows it, and unchecking the box flows back.
    EXPECT_TRUE(panel.setProperty("ismute", true));
    EXPECT_TRUE(box->isChecked());
    box->setChecked(false);
    EXPECT_FALSE(panel.property("ismute").toBool());

    QSignalSpy pathChanges(&panel, &BLSoundSettingPanel::pathChanged);
    EXPECT_TRUE(panel.setProperty("url", sound("/tmp/x y.aac")));
    EXPECT_EQ(panel.property("path").toString(), "/tmp/x y.aac");
    EXPECT_EQ(field->text(), "/tmp/x y.aac");
    EXPECT_EQ(pathChanges.count(), 1);
    // `path` is derived from `url`: it cannot be written on its own.
    EXPECT_FALSE(panel.setProperty("path", QString("/elsewhere.wav")));
    EXPECT_EQ(panel.path(), "/tmp/x y.aac");
    panel.setUrl(QUrl());
    EXPECT_TRUE(panel.path().isEmpty());
    EXPECT_TRUE(field->text().isEmpty());
}

TEST(SoundSettingPanel, PathFieldIsReadOnly) {
    ScriptedDialogs dialogs;
    Sheet s;
    s.begin();
    s.click("addButton");
    dialogs.answerOpen({sound("/tmp/a.wav")});
    QLineEdit* field = s.pathField();
    EXPECT_TRUE(field->isReadOnly());
    field->setFocus();
    QTest::keyClick(field, Qt::Key_End);
    // Typing and Backspace in a read-only field change neither the text nor the panel's url.
    QTest::keyClicks(field, "zz");
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), "/tmp/a.wav");
    EXPECT_EQ(s.panel.path(), "/tmp/a.wav");
    EXPECT_EQ(s.panel.url(), sound("/tmp/a.wav"));
}

TEST(SoundSettingPanel, OpensWindowModalOnItsParentWithTheRealDialogs) {
    Sheet s;  // no scripted dialogs: the real sheet route
    s.begin();
    // Returned at once with the sheet up: no loop of its own ran.
    EXPECT_TRUE(s.panel.isVisible());
    EXPECT_EQ(s.panel.parentWidget(), &s.window);
    EXPECT_TRUE(s.panel.isWindow());
    EXPECT_EQ(s.panel.windowModality(), Qt::WindowModal);
    // While the sheet is up, the panel is the active modal widget; after Continue there is none.
    EXPECT_EQ(QApplication::activeModalWidget(), &s.panel);
    EXPECT_TRUE(s.results.empty());
    s.click("continueButton");
    EXPECT_EQ(s.results, std::vector<int>{-1002});
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Reusing the same Sheet starts a second sheet; Escape appends 0 after the earlier code.
    s.begin();
    QTest::keyClick(&s.panel, Qt::Key_Escape);
    EXPECT_EQ(s.results, (std::vector<int>{-1002, 0}));
}

TEST(SoundSettingPanel, EndsOnlyWhileShownAsASheet) {
    BLSoundSettingPanel panel;
    QSignalSpy finished(&panel, &QDialog::finished);
    // The panel was never begun, so neither continue_do nor cacel emits finished.
    panel.continue_do();
    panel.cacel();
    EXPECT_EQ(finished.count(), 0);
}
