/*
 * Checks the Qt dialog helpers: the import name filters, how an engine error becomes an alert's
 * text and details in English and Chinese, and the alert, sheet, open panel and save panel flows.
 * Dialogs are found among the visible top-level widgets and driven through the non-native file
 * dialog's name field, its accept slot, or a message box answered from a timer, because modal
 * boxes run their own event loop. Deferred deletes are flushed so that QPointer shows whether a
 * dialog has gone. The save panel tests share a fixture that gives each test a temporary folder, a
 * shown window and a panel limited to mp4. One panel's dialog is reused across begins, so its
 * folder, typed name and accessory carry over from one save to the next.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

#include "AudioRecipes.h"
#include "BLModel.h"
#include "BLUnitKit.h"
#include "BLUnitPars.h"
#include "Destination.h"
#include "Dialogs.h"
#include "QtSavePanel.h"
#include "SoundJobs.h"
#include "Translations.h"

using namespace brindle;

namespace {

// Returns the first visible top-level widget of type T, or null; dialogs made by the code under
// test are found this way.
template <typename T>
T* visibleWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<T*>(w); found && found->isVisible()) return found;
    return nullptr;
}

void deleteLaterNow() {
    // deleteLater only queues the deletion, so deferred deletes are sent here first, letting
    // QPointer checks see that an object is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void makeFiles(const QTemporaryDir& dir, const QStringList& names) {
    for (const QString& name : names) {
        // Opening for writing creates an empty file, enough for the dialogs to list it.
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
    }
}

void typeName(QFileDialog* dialog, const QString& name) {
    // The name field is looked up by its object name, which exists only in the non-native dialog
    // the code under test is expected to use.
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(name);
}

// What the accept button or Enter does (QFileDialog::accept is protected).
void accept(QDialog* dialog) {
    // A direct call runs the slot now, so the caller sees its outcome, answer or refusal, when
    // this returns.
    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
}

QString typedName(QFileDialog* dialog) {
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    return edit ? edit->text() : QString();
}

// Answers the next message box that shows up (a modal one runs its own event
// loop, so this polls from a timer); `text` gets its question. Gives up after
// a few seconds.
void answerNextMessageBox(QMessageBox::StandardButton answer, QString* text) {
    auto* poll = new QTimer;
    // Shared so the count survives each copy of the lambda; 500 tries at 10 ms each give up after
    // about five seconds.
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, tries, answer, text] {
        // Once a box shows up, its question is saved and the button is clicked, which ends the
        // box's own event loop.
        if (auto* box = visibleWindow<QMessageBox>()) {
            *text = box->text();
            QTest::mouseClick(box->button(answer), Qt::LeftButton);
            // Deleted later because the timer is still running its own timeout handler here.
            poll->deleteLater();
        } else if (++*tries > 500) {
            poll->deleteLater();
        }
    });
    poll->start(10);
}

// --- import filters -------------------------------------------------------

TEST(DialogsNameFilter, OffersTheGlobsOfItsKind) {
    struct Case {
        ImportKind kind;
        QStringList in, out;
    };
    const Case cases[] = {
        {ImportKind::Movie, {"*.mp4", "*.mkv", "*.mov", "*.webm"}, {"*.txt", "*.mp3", "*.wav"}},
        {ImportKind::Audio, {"*.mp3", "*.wav", "*.m4a", "*.flac"}, {"*.mp4", "*.txt"}},
        {ImportKind::WavOrMp3, {"*.wav", "*.mp3"}, {"*.m4a", "*.flac", "*.mp4"}},
    };
    for (const Case& c : cases) {
        const QString filter = QtDialogs::nameFilter(c.kind);
        SCOPED_TRACE(filter.toStdString());
        // The filter is expected to read "Label (globs)": the opening parenthesis after at least
        // two characters of label, the closing one last.
        const qsizetype open = filter.indexOf(u'('), close = filter.lastIndexOf(u')');
        ASSERT_GT(open, 1);  // a label first
        ASSERT_EQ(close, filter.size() - 1);
        const QStringList globs = filter.mid(open + 1, close - open - 1).split(u' ');
        for (const QString& glob : c.in) EXPECT_TRUE(globs.contains(glob)) << glob.toStdString();
        for (const QString& glob : c.out) EXPECT_FALSE(globs.contains(glob)) << glob.toStdString();
        // The globs must already be sorted with no duplicates, which this comparison checks.
        QStringList sorted = globs;
        sorted.sort();
        sorted.removeDuplicates();
        EXPECT_EQ(globs, sorted);
    }
}

// --- alerts ---------------------------------------------------------------

TEST(DialogsAlertText, SaysDescriptionOrReasonAndDetails) {
    struct Case {
        BLError error;
        QString text, details;
    };
    // Each error lists domain, code, description and reason first; in the first case the
    // description is used as text, while the details start from the reason.
    const Case cases[] = {
        {{"com.brindle", 4097, "Export failed", "The file is damaged", "", "", ""},
         "Export failed",
         "The file is damaged\ncom.brindle 4097"},
        {{"com.brindle", 4113, "", "The file cannot be opened", "", "", ""},
         "The file cannot be opened",
         "The file cannot be opened\ncom.brindle 4113"},
        {{"com.brindle", 4101, "", "Same file", "Choose another name", "", ""},
         "Same file",
         "Same file\nChoose another name\ncom.brindle 4101"},
        {{"org.example", 7, "", "", "", "", ""},
         "The operation couldn't be completed. (org.example error 7.)",
         "org.example 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.summary());
        EXPECT_EQ(QtDialogs::alertText(c.error), c.text);
        EXPECT_EQ(QtDialogs::alertDetails(c.error), c.details);
    }
}

// The errors the engine makes, as the window shows them: in English, and in
// Chinese once the translation is installed; domain and code stay as they are.
TEST(DialogsAlertText, SpeaksTheUsersLanguageForEngineErrors) {
    QTemporaryDir dir;
    makeFiles(dir, {"clip.mp4"});
    const std::string clip = dir.filePath("clip.mp4").toStdString();
    // Choosing the only source as the destination must be refused, which yields the engine's own
    // error for this case.
    const std::optional<BLError> sameAsSource = refuseSourceAsDestination(clip, {clip});
    ASSERT_TRUE(sameAsSource);
    BLError mixOfNone;
    BLUnitPars record;
    // A mix of no files fails and fills mixOfNone, so the case below uses the engine's real error
    // and code.
    ASSERT_FALSE(audio_recipes::mixerRecord({}, nullptr, record, &mixOfNone));

    struct Case {
        BLError error;
        QString text, details;      // in English
        QString zhText, zhDetails;  // in Chinese
    };
    const Case cases[] = {
        {BLError::operationFailed("cannot open clip.mp4"), "The operation could not be completed.",
         "The operation could not be completed.\ncom.brindle 4097", "无法完成该操作。",
         "无法完成该操作。\ncom.brindle 4097"},
        {*sameAsSource, "The destination is one of the source files. Choose another name.",
         "The destination is one of the source files. Choose another name.\ncom.brindle 4101",
         "目标文件是源文件之一。请选择其他名称。",
         "目标文件是源文件之一。请选择其他名称。\ncom.brindle 4101"},
        {mixOfNone, "Mixing requires at least 2 audio files.",
         "Mixing requires at least 2 audio files.\ncom.bl.err 1048577",
         "混音至少需要 2 个音频文件。", "混音至少需要 2 个音频文件。\ncom.bl.err 1048577"},
        {BLError::stopped(), "Stopped.", "The export was stopped.\ncom.brindle 3072", "已停止。",
         "导出已停止。\ncom.brindle 3072"},
        {BLModel::loadError("not a local file"),
         "An error occurred, The media file could not be loaded.",
         "An error occurred, The media file could not be loaded.\ncom.brindle 4113",
         "发生错误，无法加载该媒体文件。", "发生错误，无法加载该媒体文件。\ncom.brindle 4113"},
        {NoiseReducer::loadSoundError(), "Unable to load this audio.",
         "Please convert this audio to wav and try again.\ncom.brindle 4373", "无法加载此音频。",
         "请将此音频转换为 WAV 格式后重试。\ncom.brindle 4373"},
        {BLUnitKit::noAudioError(), "Operation failed. This video has no audio track.",
         "com.brindle 4098", "操作失败。此视频没有音轨。", "com.brindle 4098"},
        {BLUnitKit::wavRequiredError(), "Please import audio files in 'WAV' format.",
         "Please import audio files in 'WAV' format.\ncom.brindle 4356",
         "请导入“WAV”格式的音频文件。", "请导入“WAV”格式的音频文件。\ncom.brindle 4356"},
        {BLUnitKit::busyLoadingError(), "Loading other audio files. Please try later.",
         "Loading other audio files. Please try later.\ncom.brindle 4357",
         "正在加载其他音频文件，请稍后再试。",
         "正在加载其他音频文件，请稍后再试。\ncom.brindle 4357"},
        {{"org.example", 7, "", "", "", "", ""},
         "The operation couldn't be completed. (org.example error 7.)",
         "org.example 7",
         "无法完成该操作。（org.example 错误 7。）",
         "org.example 7"},
        // A text without a translation stays as written.
        {{"com.brindle", 4101, "", "Same file", "Choose another name", "", ""},
         "Same file",
         "Same file\nChoose another name\ncom.brindle 4101",
         "Same file",
         "Same file\nChoose another name\ncom.brindle 4101"},
    };
    auto expectAll = [&](bool chinese) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.error.summary() + (chinese ? " (zh_CN)" : " (en)"));
            EXPECT_EQ(QtDialogs::alertText(c.error), chinese ? c.zhText : c.text);
            EXPECT_EQ(QtDialogs::alertDetails(c.error), chinese ? c.zhDetails : c.details);
        }
    };
    expectAll(false);
    ASSERT_TRUE(installTranslations(QLocale(QLocale::Chinese, QLocale::China)));
    expectAll(true);
    // The engine's own texts stay English (what the command line prints).
    EXPECT_EQ(BLError::stopped().summary(), "com.brindle 3072: The export was stopped.");
    // cases[9] is the org.example row, so this check depends on the order of the table above.
    EXPECT_EQ(cases[9].error.localizedDescription(),
              "The operation couldn't be completed. (org.example error 7.)");
    // After removal, every text goes back to English.
    removeTranslations();
    expectAll(false);
}

TEST(DialogsAlert, ShowsAWarningThatReturnsAtOnceAndGoesWhenAnswered) {
    struct Case {
        AlertStyle style;
        Qt::WindowModality modality;
    };
    QWidget window;
    window.show();
    for (const Case c : {Case{AlertStyle::Sheet, Qt::WindowModal},
                         Case{AlertStyle::ApplicationModal, Qt::ApplicationModal}}) {
        SCOPED_TRACE(int(c.style));
        QtDialogs().alert(&window, BLError::make("com.brindle", 4097, "Cannot read", "Try again"),
                          c.style);
        // alert must return before the box is answered, so the box is found still open.
        QPointer<QMessageBox> box = visibleWindow<QMessageBox>();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(box->windowModality(), c.modality);
        EXPECT_EQ(box->text(), QStringLiteral("Cannot read"));
        EXPECT_EQ(box->informativeText(),
                  QStringLiteral("Cannot read\nTry again\ncom.brindle 4097"));
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        deleteLaterNow();
        // Once answered, the box deletes itself, which shows when the deferred delete runs.
        EXPECT_FALSE(box);
    }
}

// --- sheets ---------------------------------------------------------------

TEST(DialogsSheet, ShowsOverTheWindowAndReportsOnceWithoutDeleting) {
    QWidget window;
    window.show();
    QPointer<QDialog> dialog = new QDialog;
    QList<int> results;
    // The sheet becomes a separate window parented to the window it is shown over.
    QtDialogs().showSheet(dialog, &window, [&](int r) { results << r; });
    EXPECT_EQ(dialog->parentWidget(), &window);
    EXPECT_TRUE(dialog->isWindow());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);

    // The first finish is reported with its result.
    dialog->done(7);
    dialog->open();
    // After the report the sheet's link is gone, so a later finish of the same dialog is not
    // reported again.
    dialog->done(8);  // no longer the sheet's: not reported
    deleteLaterNow();
    EXPECT_EQ(results, QList<int>{7});
    // showSheet never deletes the dialog; the test owns it and deletes it.
    EXPECT_TRUE(dialog);
    delete dialog;
}

// --- the open panel -------------------------------------------------------

TEST(DialogsOpenPanel, GivesTheChosenFilesInOrderOrNothing) {
    struct Case {
        bool multiple;
        QString typed;  // empty: cancelled
        QStringList expected;
    };
    const Case cases[] = {
        {true, "\"b.mp4\" \"a.mp4\"", {"b.mp4", "a.mp4"}},
        {true, "\"a.mp4\" \"b.mp4\"", {"a.mp4", "b.mp4"}},
        {false, "b.mp4", {"b.mp4"}},
        {true, "", {}},
    };
    QTemporaryDir dir;
    makeFiles(dir, {"a.mp4", "b.mp4", "c.txt"});
    QWidget window;
    window.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        std::optional<QList<QUrl>> got;
        QtDialogs().openFiles(&window, ImportKind::Movie, c.multiple, "Add",
                              [&](QList<QUrl> urls) { got = urls; });
        QPointer<QFileDialog> dialog = visibleWindow<QFileDialog>();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->parentWidget(), &window);
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_TRUE(dialog->testOption(QFileDialog::ReadOnly));
        EXPECT_EQ(dialog->fileMode(),
                  c.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Add"));
        EXPECT_EQ(dialog->nameFilters(), QStringList{QtDialogs::nameFilter(ImportKind::Movie)});
        // openFiles returns at once; the answer comes only once the dialog is finished.
        EXPECT_FALSE(got);  // nothing waits for the answer

        dialog->setDirectory(dir.path());
        if (c.typed.isEmpty()) {
            dialog->reject();
        } else {
            typeName(dialog, c.typed);
            accept(dialog);
        }
        // Accept and reject both answer exactly once before returning.
        ASSERT_TRUE(got);
        QList<QUrl> expected;
        for (const QString& name : c.expected) expected << QUrl::fromLocalFile(dir.filePath(name));
        EXPECT_EQ(*got, expected);
        deleteLaterNow();
        // The dialog deletes itself after answering.
        EXPECT_FALSE(dialog);
    }
}

// --- the save panel -------------------------------------------------------

class SavePanelTest : public ::testing::Test {
  protected:
    // Runs before each test: the extension and folder set here are what begin() starts from unless
    // a test changes them.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        window_.show();
        panel_.setAllowedExtensions({"mp4"});
        panel_.dialog()->setDirectory(dir_.path());
    }
    void begin() {
        // answers_ counts callback calls and chosen_ keeps the last one; nullopt means the panel
        // was cancelled.
        panel_.begin(&window_, [this](std::optional<QUrl> url) {
            ++answers_;
            chosen_ = url;
        });
    }
    QString chosenName() const { return chosen_ ? chosen_->toLocalFile() : QString(); }

    QTemporaryDir dir_;
    QWidget window_;
    QtSavePanel panel_;
    int answers_ = 0;
    std::optional<QUrl> chosen_;
};

TEST_F(SavePanelTest, IsANonNativeSaveDialogOverTheWindow) {
    begin();
    QFileDialog* dialog = panel_.dialog();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->parentWidget(), &window_);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_FALSE(dialog->testOption(QFileDialog::ReadOnly));  // may make folders
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->nameFilters(), QStringList{"mp4 (*.mp4)"});
    EXPECT_EQ(panel_.allowedExtensions(), QStringList{"mp4"});
}

TEST_F(SavePanelTest, GivesTheTypedNameWithTheAllowedExtension) {
    struct Case {
        QString typed, saved;
    };
    const Case cases[] = {
        {"clip", "clip.mp4"},     {"my.clip", "my.clip.mp4"}, {"notes.txt", "notes.txt.mp4"},
        {"clip.mp4", "clip.mp4"}, {"CLIP.MP4", "CLIP.MP4"},
    };
    QFileDialog* dialog = panel_.dialog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // The same dialog is reused for every case, so the count is reset before each begin.
        answers_ = 0;
        begin();
        typeName(dialog, c.typed);
        accept(dialog);
        EXPECT_EQ(answers_, 1);
        EXPECT_EQ(chosenName(), dir_.filePath(c.saved));
        EXPECT_FALSE(dialog->isVisible());
    }
    // Kept for the next save, in the folder last used.
    begin();
    // The panel keeps one dialog and reopens it where the last save was.
    EXPECT_EQ(panel_.dialog(), dialog);
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(dir_.path()).absolutePath());
}

// With several formats offered, a name typed with one of their extensions
// keeps it (the format follows the name); another media extension is not
// doubled: the user is told which formats there are and the panel stays.
TEST_F(SavePanelTest, ATypedExtensionPicksAnOfferedFormatOrIsRefused) {
    panel_.setOfferedExtensions({"m4a", "wav", "aif", "mp3"});
    panel_.setAllowedExtensions({"m4a"});
    EXPECT_EQ(panel_.offeredExtensions(), (QStringList{"m4a", "wav", "aif", "mp3"}));
    struct Case {
        QString typed, saved;  // saved empty: refused
    };
    // Extensions among those offered are kept whatever their case, aiff too; a name without one
    // gets the allowed m4a.
    const Case cases[] = {
        {"atrim.wav", "atrim.wav"}, {"voice.M4A", "voice.M4A"}, {"song.aiff", "song.aiff"},
        {"take", "take.m4a"},       {"my.take", "my.take.m4a"}, {"song.flac", ""},
        {"clip.mp4", ""},
    };
    QFileDialog* dialog = panel_.dialog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        answers_ = 0;
        chosen_.reset();
        begin();
        typeName(dialog, c.typed);
        QString message;
        // The box must be armed before accept, because the refusal's box is modal and blocks the
        // accept call until it is answered.
        if (c.saved.isEmpty()) answerNextMessageBox(QMessageBox::Ok, &message);
        accept(dialog);
        if (c.saved.isEmpty()) {
            // The refusal names what was typed, the panel stays open and no answer goes out.
            EXPECT_TRUE(message.contains(c.typed)) << message.toStdString();
            EXPECT_EQ(answers_, 0);
            EXPECT_TRUE(dialog->isVisible());
            // The name stays as typed, for the user to mend.
            EXPECT_EQ(typedName(dialog), c.typed);
            // The dialog is closed here so the next case starts from a fresh begin.
            dialog->reject();
        } else {
            EXPECT_EQ(answers_, 1);
            EXPECT_EQ(chosenName(), dir_.filePath(c.saved));
        }
    }
}

// The panel opens where it is told, with the name it is told; told nothing,
// it stays where it was.
TEST_F(SavePanelTest, StartsInTheFolderWithTheSuggestedName) {
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    panel_.setStart(other.path(), "holiday-trimmed.mp4");
    begin();
    QFileDialog* dialog = panel_.dialog();
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(other.path()).absolutePath());
    EXPECT_EQ(typedName(dialog), QStringLiteral("holiday-trimmed.mp4"));
    accept(dialog);
    EXPECT_EQ(chosenName(), QDir(other.path()).filePath("holiday-trimmed.mp4"));

    // Empty values leave the folder where the last save left it.
    panel_.setStart(QString(), QString());
    begin();
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(other.path()).absolutePath());
    dialog->reject();
}

TEST_F(SavePanelTest, AsksBeforeReplacingTheNameWithItsExtension) {
    struct Case {
        QString typed;
        QMessageBox::StandardButton answer;
        bool saved;
    };
    // A bare name is completed with the extension first, so it too collides with the existing
    // clip.mp4.
    const Case cases[] = {
        {"clip", QMessageBox::Yes, true},
        {"clip", QMessageBox::No, false},
        {"clip.mp4", QMessageBox::Yes, true},
    };
    // This file already exists, so each save below asks whether to replace it.
    makeFiles(dir_, {"clip.mp4"});
    QFileDialog* dialog = panel_.dialog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString() + (c.saved ? " yes" : " no"));
        answers_ = 0;
        chosen_.reset();
        begin();
        typeName(dialog, c.typed);
        QString question;
        answerNextMessageBox(c.answer, &question);
        accept(dialog);  // returns once the question is answered
        EXPECT_TRUE(question.contains("clip.mp4")) << question.toStdString();
        EXPECT_EQ(answers_, c.saved ? 1 : 0);
        // Saying No keeps the dialog open for another name and sends no answer.
        EXPECT_EQ(dialog->isVisible(), !c.saved);
        if (c.saved) {
            EXPECT_EQ(chosenName(), dir_.filePath("clip.mp4"));
        } else {
            dialog->reject();
        }
    }
}

TEST_F(SavePanelTest, CancelGivesNothing) {
    begin();
    typeName(panel_.dialog(), "clip");
    panel_.dialog()->reject();
    // Cancelling still answers exactly once, with nothing chosen.
    EXPECT_EQ(answers_, 1);
    EXPECT_FALSE(chosen_);
}

TEST_F(SavePanelTest, ChangesTheExtensionWhileOpen) {
    begin();
    QFileDialog* dialog = panel_.dialog();
    typeName(dialog, "clip.mp4");
    // Changing the extension while the dialog is open rewrites both the filter and the extension
    // of the name typed so far.
    panel_.setAllowedExtensions({"mov"});
    EXPECT_EQ(dialog->nameFilters(), QStringList{"mov (*.mov)"});
    EXPECT_EQ(typedName(dialog), QStringLiteral("clip.mov"));
    accept(dialog);
    EXPECT_EQ(chosenName(), dir_.filePath("clip.mov"));

    begin();
    typeName(dialog, "other");
    accept(dialog);
    // The new extension stays for later saves, so a bare name gets .mov.
    EXPECT_EQ(chosenName(), dir_.filePath("other.mov"));
}

TEST_F(SavePanelTest, HoldsTheAccessoryWithoutOwningIt) {
    QPointer<QWidget> first = new QLabel("first");
    QPointer<QWidget> second = new QLabel("second");
    QFileDialog* dialog = panel_.dialog();
    auto* grid = qobject_cast<QGridLayout*>(dialog->layout());
    ASSERT_NE(grid, nullptr);

    // On a row of its own under everything, across all columns.
    auto expectPlaced = [&](QWidget* accessory) {
        EXPECT_EQ(panel_.accessory(), accessory);
        EXPECT_TRUE(dialog->isAncestorOf(accessory));
        const int index = grid->indexOf(accessory);
        ASSERT_GE(index, 0);
        int row, column, rows, columns;
        grid->getItemPosition(index, &row, &column, &rows, &columns);
        EXPECT_EQ(column, 0);
        EXPECT_EQ(columns, grid->columnCount());
        for (int i = 0; i < grid->count(); ++i) {
            int r, c, rs, cs;
            grid->getItemPosition(i, &r, &c, &rs, &cs);
            if (i != index) {
                EXPECT_LT(r + rs - 1, row);
            }
        }
    };
    // A released accessory is still alive, but it is hidden, has no parent and is out of the grid.
    auto expectReleased = [&](const QPointer<QWidget>& accessory) {
        ASSERT_TRUE(accessory);  // not deleted
        EXPECT_FALSE(dialog->isAncestorOf(accessory));
        EXPECT_EQ(accessory->parentWidget(), nullptr);
        EXPECT_FALSE(accessory->isVisible());
        EXPECT_EQ(grid->indexOf(accessory), -1);
    };

    panel_.setAccessory(first);
    begin();
    expectPlaced(first);
    EXPECT_TRUE(first->isVisible());

    // Setting a new accessory puts it in place and releases the previous one.
    panel_.setAccessory(second);
    expectPlaced(second);
    expectReleased(first);

    // Null removes the accessory without putting another in its place.
    panel_.setAccessory(nullptr);
    EXPECT_EQ(panel_.accessory(), nullptr);
    expectReleased(second);
    dialog->reject();

    // Nor does the panel's end, or its dialog's, take the accessory along.
    {
        QtSavePanel panel;
        panel.setAccessory(first);
        EXPECT_TRUE(panel.dialog()->isAncestorOf(first));
    }
    ASSERT_TRUE(first);
    EXPECT_EQ(first->parentWidget(), nullptr);
    {
        QtSavePanel panel;
        panel.setAccessory(first);
        auto* owner = new QWidget;
        panel.begin(owner, [](std::optional<QUrl>) {});
        // Deleting the owner deletes the dialog with it, yet the accessory must be released first
        // and survive.
        delete owner;  // takes the dialog with it
        ASSERT_TRUE(first);
        EXPECT_EQ(first->parentWidget(), nullptr);
        // The next use makes a new dialog with the accessory in it.
        EXPECT_TRUE(panel.dialog()->isAncestorOf(first));
    }
    // Nothing else ever owns the accessories, so the test deletes them.
    delete first;
    delete second;
}

}  // namespace
