// The trimmers' parts list, offscreen: parts added with the key A or the
// button, chosen to be edited with the slider, deleted, reordered and drawn on
// the slider; and the Save of the parts is the job brindle-cli's --part runs.

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BLAudioTrimmer.h"
#include "BLProgressPanel.h"
#include "BLSoundSettingPanel.h"
#include "BLVideoCropper.h"
#include "Fixtures.h"
#include "JobText.h"
#include "PartsSave.h"
#include "Probe.h"
#include "ToolHarness.h"
#include "TrimParts.h"

using namespace brindle;
using test::urlOf;
using test::waitFor;

namespace {

std::string movie() {
    return test::makeFixture(
        "trimparts-movie.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30:duration=12", "-f", "lavfi", "-i",
         "sine=frequency=440:duration=12", "-c:v", "libx264", "-preset", "veryfast", "-g", "60",
         "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

std::string wav() {
    return test::makeFixture(
        "trimparts-sound.wav",
        {"-f", "lavfi", "-i", "sine=frequency=300:duration=12", "-c:a", "pcm_s16le"});
}

template <class Tool>
QListWidget* partsList(test::ToolHarness<Tool>& h) {
    return h.template part<QListWidget>("partsList");
}

// The key A with the focus in the tool's view.
template <class Tool>
void pressA(test::ToolHarness<Tool>& h) {
    h.view()->activateWindow();
    h.slider()->setFocus();
    QTest::keyClick(h.slider(), Qt::Key_A);
    QApplication::processEvents();
}

// Two parts, 1-5 s and 6.5-10 s (about: the slider's pixels decide), added
// with A and with the button.
template <class Tool>
std::vector<TimeRange> addTwoParts(test::ToolHarness<Tool>& h) {
    h.select(1, 5);
    pressA(h);
    const TimeRange first = h.tool->model()->cutRange;
    h.dragHandle(h.tool->model()->cutRange.end().seconds(), 10);
    h.dragHandle(h.tool->model()->cutRange.start.seconds(), 6.5);
    QTest::mouseClick(h.template part<QPushButton>("addPartButton"), Qt::LeftButton);
    return {first, h.tool->model()->cutRange};
}

TEST(TrimParts, AddChooseEditReorderAndDeleteParts) {
    test::ToolHarness<BLVideoCropper> h;
    ASSERT_TRUE(h.drop({urlOf(movie())}));
    TrimParts* parts = h.tool->trimParts();
    ASSERT_TRUE(parts);
    QListWidget* list = partsList(h);
    ASSERT_TRUE(list);
    EXPECT_EQ(parts->count(), 0);

    const std::vector<TimeRange> added = addTwoParts(h);
    ASSERT_EQ(parts->count(), 2) << "A and Add part each keep the selection";
    EXPECT_EQ(parts->parts(), added);
    EXPECT_NE(added[0], added[1]);
    EXPECT_EQ(parts->selectedRow(), -1) << "no part is chosen after adding one";
    EXPECT_TRUE(list->item(0)->text().startsWith("1.")) << list->item(0)->text().toStdString();
    EXPECT_TRUE(list->item(1)->text().startsWith("2."));

    // Choosing the first part shows it on the slider and as the selection.
    list->setCurrentRow(0);
    QApplication::processEvents();
    EXPECT_EQ(h.slider()->range(), added[0]);
    EXPECT_EQ(h.tool->model()->cutRange, added[0]);
    // Dragging its end changes that part, and only that one.
    h.dragHandle(added[0].end().seconds(), 5.8);
    const TimeRange edited = h.tool->model()->cutRange;
    EXPECT_NE(edited, added[0]);
    EXPECT_EQ(parts->parts(), (std::vector<TimeRange>{edited, added[1]}));

    // Dragged below the second: the order is the list's, renumbered.
    ASSERT_TRUE(list->model()->moveRow(QModelIndex(), 0, QModelIndex(), 2));
    QApplication::processEvents();
    EXPECT_EQ(parts->parts(), (std::vector<TimeRange>{added[1], edited}));
    EXPECT_TRUE(list->item(0)->text().startsWith("1."));

    // Delete removes the chosen part.
    list->setCurrentRow(1);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
    QApplication::processEvents();
    EXPECT_EQ(parts->parts(), std::vector<TimeRange>{added[1]});
    list->setCurrentRow(0);
    QTest::mouseClick(h.part<QPushButton>("deletePartButton"), Qt::LeftButton);
    EXPECT_EQ(parts->count(), 0);

    // Parts belong to their file: another file starts with none.
    pressA(h);
    ASSERT_EQ(parts->count(), 1);
    const std::string other = test::freshDir("trimparts-other") + "/other.mp4";
    test::runFfmpeg({"-i", movie(), "-t", "8", "-c", "copy", other});
    ASSERT_TRUE(h.drop({urlOf(other)}));
    ASSERT_TRUE(waitFor([&] { return h.tool->model() && h.tool->model()->duration < 9; }));
    EXPECT_EQ(parts->count(), 0);
}

// What a preview of the seams plays: 2 s either side of each place two parts
// meet; a part too short for both is played whole.
TEST(TrimParts, SeamPreviewRanges) {
    const auto r = [](double a, double b) {
        return TimeRange::fromStartEnd(MediaTime::fromSeconds(a), MediaTime::fromSeconds(b));
    };
    struct Case {
        const char* name;
        std::vector<TimeRange> parts, seams;
    };
    const Case cases[] = {
        {"two", {r(1, 5), r(6.5, 10)}, {r(3, 5), r(6.5, 8.5)}},
        {"short first and last", {r(1, 2), r(6, 7)}, {r(1, 2), r(6, 7)}},
        {"long middle", {r(0, 4), r(5, 12), r(13, 20)}, {r(2, 4), r(5, 7), r(10, 12), r(13, 15)}},
        {"short middle", {r(0, 4), r(5, 8), r(9, 12)}, {r(2, 4), r(5, 8), r(9, 11)}},
        {"one", {r(1, 5)}, {r(1, 5)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto seams = TrimParts::seamRanges(c.parts, MediaTime(2, 1));
        ASSERT_EQ(seams.size(), c.seams.size());
        for (size_t i = 0; i < seams.size(); ++i) {
            EXPECT_NEAR(seams[i].start.seconds(), c.seams[i].start.seconds(), 1e-9) << i;
            EXPECT_NEAR(seams[i].end().seconds(), c.seams[i].end().seconds(), 1e-9) << i;
        }
    }
}

// "Preview cut" plays the parts joined, from the composition the Save
// renders: the seams or all of it; pressed again, the file is back, paused at
// the selection's start.
TEST(TrimParts, PreviewCutPlaysThePartsJoinedAndGoesBack) {
    test::ToolHarness<BLVideoCropper> h;
    ASSERT_TRUE(h.drop({urlOf(movie())}));
    auto* preview = h.part<QPushButton>("previewCutButton");
    auto* scope = h.part<QComboBox>("previewScopeBox");
    ASSERT_TRUE(preview && scope);
    EXPECT_FALSE(preview->isEnabled()) << "nothing to join yet";
    const std::vector<TimeRange> parts = addTwoParts(h);
    ASSERT_TRUE(preview->isEnabled());
    const double fileLength = h.tool->model()->duration;
    const auto lengthOf = [](const std::vector<TimeRange>& ranges) {
        double sum = 0;
        for (const TimeRange& range : ranges) sum += range.duration.seconds();
        return sum;
    };
    for (const bool all : {true, false}) {
        SCOPED_TRACE(all ? "all" : "seams");
        scope->setCurrentIndex(all ? 1 : 0);
        QTest::mouseClick(preview, Qt::LeftButton);
        ASSERT_TRUE(h.tool->isPreviewing());
        EXPECT_EQ(preview->text(), "Stop preview");
        EXPECT_FALSE(scope->isEnabled());
        const auto played = h.tool->player()->currentItem();
        ASSERT_TRUE(played);
        const auto ranges = all ? parts : TrimParts::seamRanges(parts, MediaTime(2, 1));
        BLSaveRequest save;
        save.record.asset = h.tool->model()->asset;
        EXPECT_NEAR(played->duration().seconds(),
                    PartsSave::joinedRequest(save, ranges).record.timeRange->duration.seconds(),
                    1e-6);
        EXPECT_NEAR(played->duration().seconds(), lengthOf(ranges), 1.0 / 30);
        EXPECT_LT(played->duration().seconds(), fileLength - 1);
        EXPECT_NE(h.tool->player()->rate(), 0) << "it plays";
        // Space pauses it and plays it on; it stays the preview.
        h.tool->playAction();
        EXPECT_EQ(h.tool->player()->rate(), 0);
        EXPECT_TRUE(h.tool->isPreviewing());

        QTest::mouseClick(preview, Qt::LeftButton);
        EXPECT_FALSE(h.tool->isPreviewing());
        EXPECT_EQ(preview->text(), "Preview cut");
        EXPECT_NEAR(h.tool->player()->currentItem()->duration().seconds(), fileLength, 1e-6);
        EXPECT_EQ(h.tool->player()->rate(), 0);
        EXPECT_EQ(h.tool->player()->currentTime(), h.tool->model()->cutRange.start);
    }
    // Changing the parts ends a preview.
    QTest::mouseClick(preview, Qt::LeftButton);
    ASSERT_TRUE(h.tool->isPreviewing());
    partsList(h)->setCurrentRow(0);
    QTest::mouseClick(h.part<QPushButton>("deletePartButton"), Qt::LeftButton);
    EXPECT_FALSE(h.tool->isPreviewing());
    EXPECT_FALSE(preview->isEnabled()) << "one part left";
}

// Each part is drawn along the slider's chute; nothing is drawn elsewhere.
TEST(TrimParts, PartsAreDrawnOnTheSlider) {
    test::ToolHarness<BLVideoCropper> h;
    ASSERT_TRUE(h.drop({urlOf(movie())}));
    const QImage before = h.slider()->grab().toImage();
    const std::vector<TimeRange> added = addTwoParts(h);
    h.tool->trimParts()->select(-1);
    QApplication::processEvents();
    const QImage after = h.slider()->grab().toImage();
    ASSERT_EQ(before.size(), after.size());
    const int y =
        int(h.slider()->safeAreaRect().center().y() + 7) * after.height() / h.slider()->height();
    auto changedAt = [&](double seconds) {
        const int x = int(h.slider()->xForTime(seconds)) * after.width() / h.slider()->width();
        return before.pixel(x, y) != after.pixel(x, y);
    };
    for (const TimeRange& part : added)
        EXPECT_TRUE(changedAt((part.start.seconds() + part.end().seconds()) / 2))
            << "part " << part.start.seconds() << " s is not drawn";
    // Between the parts and past them: untouched.
    EXPECT_FALSE(changedAt((added[0].end().seconds() + added[1].start.seconds()) / 2));
    EXPECT_FALSE(changedAt(11.5));
}

// Saves `parts` through the window's save panel as one file or one file per
// part; the Video Trimmer's sound sheet is answered with its own sound.
template <class Tool>
void saveParts(test::ToolHarness<Tool>& h, const std::string& out, const QString& extension,
               bool split) {
    h.clickSave();
    if (!h.dialogs.sheets.empty()) {
        BLSoundSettingPanel* sheet =
            qobject_cast<BLSoundSettingPanel*>(h.dialogs.sheets.front().dialog.data());
        ASSERT_TRUE(sheet);
        QTest::mouseClick(sheet->findChild<QPushButton*>("continueButton"), Qt::LeftButton);
    }
    ScriptedDialogs::Panel* panel = h.dialogs.panel();
    ASSERT_TRUE(panel && panel->isOpen());
    ASSERT_TRUE(panel->accessory());
    auto* choice = panel->accessory()->findChild<QComboBox*>("partsSaveChoice");
    ASSERT_TRUE(choice) << "the panel offers one file or one file per part";
    EXPECT_EQ(choice->count(), 2);
    choice->setCurrentIndex(split ? 1 : 0);
    if (auto* formats = panel->accessory()->findChild<QComboBox*>("formatPopUp"))
        formats->setCurrentIndex(formats->findText(extension));
    panel->answer(urlOf(out));
    ASSERT_TRUE(waitFor([&] { return !h.tool->isRunningJob(); }));
}

QStringList partArgs(const std::vector<TimeRange>& parts) {
    QStringList args;
    for (const TimeRange& p : parts)
        args << "--part"
             << QString::fromStdString(test::decimalSeconds(p.start) + "-" +
                                       test::decimalSeconds(p.end()));
    return args;
}

struct ParityCase {
    const char* name;
    bool audio;
    bool split;
};

class TrimPartsParity : public ::testing::TestWithParam<ParityCase> {};

template <class Tool>
void expectSameJobs(const ParityCase& c, const std::string& source, const QString& extension) {
    test::ToolHarness<Tool> h;
    ASSERT_TRUE(h.drop({urlOf(source)}));
    const std::vector<TimeRange> parts = addTwoParts(h);
    const std::string out = test::freshDir(std::string("trimparts-parity-") + c.name) + "/cut." +
                            extension.toStdString();
    test::JobRecording recording;
    saveParts(h, out, extension, c.split);
    const std::vector<RecordedJob> window = recording.take();
    QStringList args{c.audio ? "audio-trim" : "trim", QString::fromStdString(source), "-o",
                     QString::fromStdString(out)};
    args << partArgs(parts);
    if (c.split) args << "--split";
    const std::vector<RecordedJob> cli = test::recordCli(args);
    ASSERT_EQ(window.size(), c.split ? 2u : 1u);
    ASSERT_EQ(cli.size(), window.size());
    for (size_t i = 0; i < window.size(); ++i)
        EXPECT_EQ(test::jobText(window[i]), test::jobText(cli[i]));
    const std::string text = test::jobText(window[0]);
    EXPECT_NE(text.find(c.split ? "range [" : "composition{"), std::string::npos) << text;
    if (c.split) {
        EXPECT_NE(text.find("cut-1." + extension.toStdString()), std::string::npos);
    }
}

TEST_P(TrimPartsParity, WindowHandsTheEngineWhatTheCommandLineDoes) {
    const ParityCase& c = GetParam();
    if (c.audio)
        // The Audio Trimmer's window saves m4a only.
        expectSameJobs<BLAudioTrimmer>(c, wav(), "m4a");
    else
        expectSameJobs<BLVideoCropper>(c, movie(), "mp4");
}

INSTANTIATE_TEST_SUITE_P(Cases, TrimPartsParity,
                         ::testing::Values(ParityCase{"movie_joined", false, false},
                                           ParityCase{"movie_split", false, true},
                                           ParityCase{"sound_joined", true, false},
                                           ParityCase{"sound_split", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Through the real engine: the window's joined file is brindle-cli's.
TEST(TrimParts, WindowWritesTheSameFileAsTheCommandLine) {
    test::ToolHarness<BLVideoCropper> h;
    ASSERT_TRUE(h.drop({urlOf(movie())}));
    const std::vector<TimeRange> parts = addTwoParts(h);
    const std::string dir = test::freshDir("trimparts-real");
    saveParts(h, dir + "/window.mp4", "mp4", false);
    ASSERT_TRUE(h.dialogs.alerts.empty());
    std::vector<std::string> args{"trim", movie(), "-o", dir + "/cli.mp4", "-q"};
    for (const QString& a : partArgs(parts)) args.push_back(a.toStdString());
    const test::ProcessResult run = test::runCli(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const QByteArray window = test::bytesOf(dir + "/window.mp4");
    EXPECT_FALSE(window.isEmpty());
    EXPECT_EQ(window, test::bytesOf(dir + "/cli.mp4"));
    double length = 0;
    for (const TimeRange& p : parts) length += p.duration.seconds();
    EXPECT_NEAR(test::probeDuration(test::ffprobe(dir + "/window.mp4")), length, 1.0 / 30);
}

// The progress sheet's Stop ends the Save of every part: nothing it wrote is
// left, not even a finished first part, and an older file of a part's name
// stays as it was.
TEST(TrimParts, StopInTheSheetLeavesNothingOfTheParts) {
    test::ToolHarness<BLVideoCropper> h;
    ASSERT_TRUE(h.drop({urlOf(movie())}));
    addTwoParts(h);
    const std::string dir = test::freshDir("trimparts-stop");
    {
        QFile older(QString::fromStdString(dir + "/cut-2.mov"));
        ASSERT_TRUE(older.open(QIODevice::WriteOnly));
        older.write("older");
    }
    h.clickSave();
    ASSERT_FALSE(h.dialogs.sheets.empty());
    BLSoundSettingPanel* sheet =
        qobject_cast<BLSoundSettingPanel*>(h.dialogs.sheets.front().dialog.data());
    ASSERT_TRUE(sheet);
    QTest::mouseClick(sheet->findChild<QPushButton*>("continueButton"), Qt::LeftButton);
    ScriptedDialogs::Panel* panel = h.dialogs.panel();
    ASSERT_TRUE(panel && panel->isOpen());
    // Every picture encoded again: the parts take long enough to be stopped.
    auto* fast = panel->accessory()->findChild<QCheckBox*>("fastCutBox");
    ASSERT_TRUE(fast);
    if (fast->isChecked())
        QTest::mouseClick(fast, Qt::LeftButton, {}, QPoint(6, fast->height() / 2));
    ASSERT_FALSE(fast->isChecked());
    panel->accessory()->findChild<QComboBox*>("partsSaveChoice")->setCurrentIndex(1);
    panel->answer(urlOf(dir + "/cut.mov"));
    ASSERT_TRUE(h.tool->isRunningJob());
    auto* stop = h.tool->progssPanel()->findChild<QPushButton*>("stopButton");
    ASSERT_TRUE(stop);
    QTest::mouseClick(stop, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !h.tool->isRunningJob(); }));
    EXPECT_EQ(test::entriesOf(dir), std::vector<std::string>{"cut-2.mov"});
    EXPECT_EQ(test::bytesOf(dir + "/cut-2.mov"), QByteArray("older"));
    EXPECT_TRUE(h.dialogs.reveals.empty()) << "a stopped Save shows no file";
}

// With no part kept, Save writes the selection as it always has: no choice
// of one file or one per part in the panel.
TEST(TrimParts, WithoutPartsTheSelectionIsSaved) {
    test::ToolHarness<BLAudioTrimmer> h;
    ASSERT_TRUE(h.drop({urlOf(wav())}));
    h.select(2, 6);
    h.clickSave();
    ScriptedDialogs::Panel* panel = h.dialogs.panel();
    ASSERT_TRUE(panel && panel->isOpen());
    EXPECT_TRUE(!panel->accessory() ||
                !panel->accessory()->findChild<QComboBox*>("partsSaveChoice"));
    test::JobRecording recording;
    panel->answer(urlOf(test::freshDir("trimparts-none") + "/o.m4a"));
    ASSERT_TRUE(waitFor([&] { return !h.tool->isRunningJob(); }));
    const std::vector<RecordedJob> jobs = recording.take();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(*jobs[0].save.record.timeRange, h.tool->model()->cutRange);
}

}  // namespace
