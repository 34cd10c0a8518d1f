#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "BLSoundSettingPanel.h"
#include "BLVideoCropper.h"
#include "BLVideoExtractAudio.h"
#include "Dialogs.h"
#include "Fixtures.h"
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
    QString label(const char* name) { return part<QLabel>(name)->text(); }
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
              shown("Duration:", afterStart.end().seconds() - afterStart.start.seconds()));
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
