/*
 * Tests the progress sheet, the export-options controller that builds the save panel's accessory,
 * and the frame's translations. The progress tests render the ring to pixels and drive the sheet
 * through key, close and button events. The export tests check how the gif, format, scale and cut
 * parts are stacked into one container per tool and kept in step with the controller's getters and
 * setters. Tests that open save panels point SaveNames at a temporary store through
 * OwnSaveSettings and answer the panels through ScriptedDialogs.
 */
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpontaneKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include "BLProgressPanel.h"
#include "BLProgressView.h"
#include "BLSaveAcessViewController.h"
#include "BLTopViewController.h"
#include "BMCustomStepper.h"
#include "EventWait.h"
#include "Fixtures.h"
#include "Probe.h"
#include "SaveNames.h"
#include "ScriptedDialogs.h"
#include "TestToolController.h"
#include "Translations.h"

using namespace brindle;
using test::waitFor;

namespace {

// Starts from a transparent image, so any pixel the widget does not paint keeps alpha 0; the ring
// test relies on this for the empty middle.
QImage rendered(QWidget* w) {
    QImage image(w->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

}  // namespace

// The caption shows value * 100 with two decimals and no clamping, so 1.25 reads 125.00%; the
// progress view keeps the raw value.
TEST(ProgressPanel, CaptionShowsTwoDecimalsUnclamped) {
    BLProgressPanel panel;
    auto* label = panel.findChild<QLabel*>("messageLabel");
    ASSERT_NE(label, nullptr);
    struct Case {
        double value;
        const char* text;
    };
    for (const Case c :
         {Case{0, "Data processing progress: 0.00%"}, Case{0.5, "Data processing progress: 50.00%"},
          Case{1, "Data processing progress: 100.00%"},
          Case{1.25, "Data processing progress: 125.00%"},
          Case{0.12345, "Data processing progress: 12.35%"}}) {
        // Each call must update the panel's message, its label and the view, all three.
        panel.setProgress(c.value);
        EXPECT_EQ(panel.process_message(), c.text);
        EXPECT_EQ(label->text(), c.text);
        EXPECT_DOUBLE_EQ(panel.progressView()->value(), c.value);
    }
}

TEST(ProgressPanel, RingIsRedFromTheTopClockwise) {
    BLProgressView view;
    view.resize(120, 120);  // ring: centre (60, 60), radius 40, line 24
    view.setValue(0.25);
    const QImage image = rendered(&view);
    // The angle runs anticlockwise from three o'clock, and y is subtracted because image rows grow
    // downward: 45° gives (60 + 28.28, 60 - 28.28), about (88, 32). At 0.25, red from twelve
    // o'clock clockwise covers 0°-90° here, so 45° is red while 135°, 225° and 315° show the
    // track.
    auto at = [&](double degrees) {
        const double a = degrees * M_PI / 180.0;
        return image.pixelColor(int(std::lround(60 + 40 * std::cos(a))),
                                int(std::lround(60 - 40 * std::sin(a))));
    };
    const QColor red = BLProgressView::ringColor(), track = BLProgressView::trackColor();
    EXPECT_EQ(at(45).rgb(), red.rgb());
    // The red arc must be fully opaque.
    EXPECT_EQ(at(45).alpha(), 255);
    for (double degrees : {135.0, 225.0, 315.0}) {
        SCOPED_TRACE(degrees);
        const QColor c = at(degrees);
        EXPECT_NEAR(c.alpha(), track.alpha(), 2);
        EXPECT_NEAR(c.red(), track.red(), 3);
        EXPECT_NEAR(c.green(), track.green(), 3);
    }
    // Nothing is drawn in the middle of the ring.
    EXPECT_EQ(image.pixelColor(60, 60).alpha(), 0);
    view.setValue(1.0);
    // At 1.0 the whole ring is red; (32, 88) is the 225° point, which was on the track at 0.25.
    EXPECT_EQ(rendered(&view).pixelColor(32, 88).rgb(), red.rgb());
}

// Escape, a close from the window system and the Stop button each only emit stopRequested and
// leave the sheet up; endSheet is what hides it.
TEST(ProgressPanel, EscapeAsksToStopAndKeepsTheSheet) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    BLProgressPanel panel(&window);
    QSignalSpy stops(&panel, &BLProgressPanel::stopRequested);
    panel.setWindowModality(Qt::WindowModal);
    panel.show();
    QTest::keyClick(&panel, Qt::Key_Escape);
    EXPECT_EQ(stops.count(), 1);
    EXPECT_TRUE(panel.isVisible());
    // The window's close button, as the window system delivers it.
    QCloseEvent closeButton;
    // Marked spontaneous, the close event counts as the user's, which the sheet refuses; the
    // close() call further down is not spontaneous and does close it.
    QSpontaneKeyEvent::setSpontaneous(&closeButton);
    QApplication::sendEvent(&panel, &closeButton);
    EXPECT_EQ(stops.count(), 2);
    EXPECT_TRUE(panel.isVisible());
    panel.findChild<QPushButton*>("stopButton")->click();
    EXPECT_EQ(stops.count(), 3);
    panel.endSheet();
    EXPECT_FALSE(panel.isVisible());
    // Quitting closes every window: the sheet stops its job and lets it.
    panel.show();
    // A programmatic close still asks to stop, so a running job is told before its sheet goes.
    EXPECT_TRUE(panel.close());
    EXPECT_EQ(stops.count(), 4);
    EXPECT_FALSE(panel.isVisible());
}

// The same panel object is reused across jobs, so showing it again must reset the message and the
// value rather than keep the last job's.
TEST(ProgressPanel, EachJobStartsWaitingAtZero) {
    ScriptedDialogs dialogs;
    test::TestToolController tool;
    tool.view()->show();
    tool.showProgressPanel();
    BLProgressPanel* panel = tool.progssPanel();
    EXPECT_EQ(panel->process_message(), "Processing data, please wait!");
    EXPECT_TRUE(panel->progressView()->isIndeterminate());  // turning until a value comes
    panel->setProgress(0.7);
    // The first real value ends the indeterminate spin.
    EXPECT_FALSE(panel->progressView()->isIndeterminate());
    // Ending the job with the stopped error hides the sheet.
    tool.endJob(BLError::stopped(), QUrl());
    EXPECT_FALSE(panel->isVisible());
    tool.showProgressPanel();
    EXPECT_DOUBLE_EQ(panel->progressView()->value(), 0.0);
    EXPECT_EQ(panel->process_message(), "Processing data, please wait!");
    // Stop on the sheet sets the tool's flag.
    panel->stop();
    EXPECT_TRUE(tool.stopCommand()->boolValue());
    panel->endSheet();
    // Closing the sheet also ends the spin.
    EXPECT_FALSE(panel->progressView()->isIndeterminate());
}

// Parts stack upward from 10 px above the container's bottom, with 2 px between them, and are
// centred on the widest part. With widths 200 and 160, the container is 220 wide and the narrow
// part sits at x = 10 + 20 = 30.
TEST(ExportOptions, PartsStackFromTheBottomPerTool) {
    BLSaveAcessViewController options;
    using P = std::vector<QWidget*>;
    QWidget *gif = options.gif_part(), *format = options.format_part(),
            *scale = options.scale_part(), *cut = options.cut_part();
    struct Case {
        ToolIdentifier tool;
        P parts;  // bottom first
    };
    const Case cases[] = {
        {ToolIdentifier::VideoTrimmer, {scale, format, cut}},
        {ToolIdentifier::VideoJoiner, {scale, format, cut}},
        {ToolIdentifier::SpeedChanger, {scale, format}},
        {ToolIdentifier::RegionClipper, {format}},
        {ToolIdentifier::ConvertToGif, {gif, scale}},
        // The sound tools choose among the sound formats.
        {ToolIdentifier::AudioExtractor, {format}},
        {ToolIdentifier::AudioTrimmer, {format}},
        {ToolIdentifier::NoiseReduction, {format}},
        {ToolIdentifier::Help, {}},
        {ToolIdentifier::None, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.tool));
        // Building the trimmer first at 640x360 gives every case the same starting layout, and
        // lets the empty cases show that a tool without parts keeps the earlier video size.
        options.accessoryView(ToolIdentifier::VideoTrimmer, QSizeF(640, 360));
        QWidget* container = options.accessoryView(c.tool, QSizeF(100, 50));
        if (c.parts.empty()) {
            EXPECT_EQ(container, nullptr);
            EXPECT_EQ(options.video_size(), QSizeF(640, 360));  // kept
            continue;
        }
        ASSERT_NE(container, nullptr);
        EXPECT_EQ(options.video_size(), QSizeF(100, 50));
        int widest = 0;
        for (QWidget* part : c.parts) widest = std::max(widest, part->width());
        int bottom = container->height() - 10;
        for (QWidget* part : c.parts) {
            EXPECT_EQ(part->parentWidget(), container);
            EXPECT_EQ(part->geometry().bottom() + 1, bottom);
            EXPECT_EQ(part->x(), 10 + (widest - part->width()) / 2);
            // The next part's bottom edge lies 2 px above this part's top.
            bottom = part->y() - 2;
        }
        // The walk must end 2 px above the top part's y, which has to be the 10 px top margin.
        EXPECT_EQ(bottom + 2, 10);  // 10 px above the top part
        EXPECT_EQ(container->width(), widest + 20);
        // A part the tool does not show is in no container.
        for (QWidget* part : {gif, format, scale, cut}) {
            if (std::find(c.parts.begin(), c.parts.end(), part) == c.parts.end()) {
                EXPECT_EQ(part->parentWidget(), nullptr);
            }
        }
    }
}

// Each control and its getter or setter must agree in both directions. The loop stepper is
// disabled while repeat-forever is on.
TEST(ExportOptions, ControlsAndOptionsFollowEachOther) {
    BLSaveAcessViewController options;
    QWidget* gif = options.gif_part();
    auto* repeatBox = gif->findChild<QCheckBox*>("repeatForeverBox");
    auto* loops = gif->findChild<BMCustomStepper*>("loopStepper");
    auto* delay = gif->findChild<QDoubleSpinBox*>("delayField");
    ASSERT_TRUE(repeatBox && loops && delay);
    EXPECT_EQ(loops->maximum(), 65535);
    EXPECT_DOUBLE_EQ(delay->minimum(), 0.02);
    EXPECT_DOUBLE_EQ(delay->maximum(), 10.0);
    EXPECT_DOUBLE_EQ(delay->singleStep(), 0.01);
    EXPECT_DOUBLE_EQ(options.deleayTime(), 0.05);

    struct Case {
        bool repeat;
        int count;
        int writer;
    };
    // gifLoopValue is 0 when repeating forever, -1 for no repeat with a count of 0, and otherwise
    // the count itself.
    for (const Case c :
         {Case{true, 0, 0}, Case{false, 0, -1}, Case{false, 3, 3}, Case{true, 3, 0}}) {
        repeatBox->setChecked(c.repeat);
        loops->setValue(c.count);
        EXPECT_EQ(options.isRepeatForever(), c.repeat);
        EXPECT_EQ(options.loopCount(), c.count);
        EXPECT_EQ(options.gifLoopValue(), c.writer);
        EXPECT_EQ(loops->isEnabled(), !c.repeat);
    }
    options.setRepeatForever(false);
    EXPECT_FALSE(repeatBox->isChecked());
    EXPECT_TRUE(loops->isEnabled());
    delay->setValue(0.2);
    EXPECT_DOUBLE_EQ(options.deleayTime(), 0.2);

    auto* scales = options.scale_part()->findChild<QComboBox*>("scalePopUp");
    QStringList shown;
    for (int i = 0; i < scales->count(); ++i) shown << scales->itemText(i);
    EXPECT_EQ(shown, (QStringList{"100%", "90%", "80%", "70%", "60%", "50%", "40%", "30%", "20%",
                                  "10%", "5%"}));
    // Sets the source size that the dimension label scales.
    options.accessoryView(ToolIdentifier::VideoTrimmer, QSizeF(1920, 1080));
    auto* dimension = options.scale_part()->findChild<QLabel*>("dimensionLabel");
    QSignalSpy dimensionChanges(&options, &BLRootSaveAcessViewController::dimensionChanged);
    // Index 10 is "5%": 1920 * 0.05 = 96 and 1080 * 0.05 = 54, and one dimensionChanged signal
    // follows.
    scales->setCurrentIndex(10);
    EXPECT_FLOAT_EQ(options.factor(), 0.05f);
    EXPECT_EQ(dimension->text(), "96 x 54");
    EXPECT_EQ(dimensionChanges.count(), 1);
    // A set factor moves the pop-up to its item and relabels the dimension: 1920 * 0.5 = 960 and
    // 1080 * 0.5 = 540.
    options.setFactor(0.5f);
    EXPECT_EQ(scales->currentText(), "50%");
    EXPECT_EQ(dimension->text(), "960 x 540");

    // The fast cut box: on by default, both ways bound, and standing
    // disabled while a scale forces every picture to be encoded anew.
    auto* fastCut = options.cut_part()->findChild<QCheckBox*>("fastCutBox");
    ASSERT_NE(fastCut, nullptr);
    EXPECT_TRUE(options.fastCut());
    EXPECT_TRUE(fastCut->isChecked());
    EXPECT_FALSE(fastCut->isEnabled());  // 50 %
    // At 100 % the box is usable again.
    options.setFactor(1.0f);
    EXPECT_TRUE(fastCut->isEnabled());
    fastCut->setChecked(false);
    EXPECT_FALSE(options.fastCut());
    options.setFastCut(true);
    EXPECT_TRUE(fastCut->isChecked());
}

// Each tool's last format kept in a store of the test's own, not the user's.
struct OwnSaveSettings {
    QTemporaryDir dir;
    QSettings settings{dir.filePath("brindle.ini"), QSettings::IniFormat};
    // Detached again in the destructor body, before the settings and the directory members are
    // destroyed.
    OwnSaveSettings() { SaveNames::setSettings(&settings); }
    ~OwnSaveSettings() { SaveNames::setSettings(nullptr); }
};

// The format chosen in the pop-up reaches the open panel's allowed types at once. A second save
// reuses the same controller and keeps its scale, loop and delay settings, while the format starts
// again at the first entry.
TEST(ExportOptions, FormatPopUpDrivesTheOpenPanelAndChoicesLast) {
    OwnSaveSettings own;
    ScriptedDialogs dialogs;
    test::TestToolController tool(ToolIdentifier::VideoTrimmer);
    tool.asset = FileAsset::open(test::fixturePath(test::Fixture::Movie));
    tool.performSave();
    auto* panel = dialogs.panel();
    auto* options = tool.save_extra_controller();
    const QStringList formats = options->export_types();
    ASSERT_GE(formats.size(), 2);
    auto* popUp = panel->accessory()->findChild<QComboBox*>("formatPopUp");
    ASSERT_NE(popUp, nullptr);
    popUp->setCurrentIndex(1);
    EXPECT_EQ(options->export_ext(), formats[1]);
    EXPECT_EQ(panel->allowed, QStringList{formats[1]});  // at once, with the panel open
    options->setFactor(0.3f);
    options->setRepeatForever(false);
    options->setLoopCount(3);
    options->setDeleayTime(0.2);
    // Answering with no URL ends this save without writing a file.
    panel->answer(std::nullopt);

    tool.performSave();
    EXPECT_EQ(options, tool.save_extra_controller());
    EXPECT_EQ(options->export_ext(), formats[0]);
    EXPECT_EQ(panel->allowed, QStringList{formats[0]});
    EXPECT_FLOAT_EQ(options->factor(), 0.3f);
    EXPECT_FALSE(options->isRepeatForever());
    EXPECT_EQ(options->loopCount(), 3);
    EXPECT_DOUBLE_EQ(options->deleayTime(), 0.2);
    EXPECT_EQ(panel->accessory()->findChild<QComboBox*>("scalePopUp")->currentText(), "30%");
    panel->answer(std::nullopt);
}

// The size the panel announces is the size written: a rotated phone clip
// reads upright.
TEST(ExportOptions, DimensionOfARotatedMovieIsTheWrittenSize) {
    OwnSaveSettings own;
    ScriptedDialogs dialogs;
    test::TestToolController tool(ToolIdentifier::VideoTrimmer);
    tool.asset = FileAsset::open(test::fixturePath(test::Fixture::RotatedMovie));
    // Prepares the controller first, so the factor is set before the save reads it.
    tool.prepareExportOptions();
    tool.save_extra_controller()->setFactor(0.5f);
    tool.performSave();
    // Read before the panel is answered: the size announced for the file that is about to be
    // written.
    const QString dimension = tool.save_extra_controller()->dimension();
    const std::string out = test::scratchDir() + "/rotated-half.mp4";
    dialogs.panel()->answer(QUrl::fromLocalFile(QString::fromStdString(out)));
    // The export runs asynchronously, so the test waits until the job is over before probing the
    // file.
    ASSERT_TRUE(waitFor([&] { return !tool.isRunningJob(); }));
    ASSERT_TRUE(dialogs.alerts.empty());
    const QJsonObject video = test::probeStream(test::ffprobe(out), "video");
    EXPECT_EQ(dimension,
              QStringLiteral("%1 x %2").arg(video["width"].toInt()).arg(video["height"].toInt()));
    // The written clip is taller than it is wide.
    EXPECT_EQ(dimension, "90 x 160");
}

TEST(Translations, ChineseReplacesEveryFixedTextOfTheFrame) {
    // Loading Chinese changes languageCode to "zh" for texts built after this point.
    ASSERT_TRUE(installTranslations(QLocale(QLocale::Chinese, QLocale::China)));
    EXPECT_EQ(languageCode(), "zh");
    {
        // The view is built inside the scope, so its fixed texts are read while the translation is
        // loaded.
        BLTopViewController area;
        const QString english =
            "Drag and drop a video file here, or click the \"Import...\" button to import a video "
            "file.";
        EXPECT_NE(area.message(), english);
        EXPECT_TRUE(area.message().contains(QChar(0x89C6)))  // 视 (video)
            << area.message().toStdString();
        auto* button = area.view()->findChild<QPushButton*>("importButton");
        EXPECT_NE(button->text(), "Import...");
        BLProgressPanel panel;
        panel.setProgress(0.5);
        // Only the words are translated; the number keeps its two-decimal form.
        EXPECT_TRUE(panel.process_message().endsWith(" 50.00%"));
        EXPECT_FALSE(panel.process_message().startsWith("Data processing progress:"));
        // A text without a translation stays as written.
        EXPECT_EQ(QCoreApplication::translate("brindle::BLProgressPanel", "No such text here"),
                  "No such text here");
    }
    // After removal, views built from here on show English again.
    removeTranslations();
    EXPECT_EQ(languageCode(), "en");
    BLTopViewController area;
    EXPECT_TRUE(area.message().startsWith("Drag and drop a video file"));
    // English first in the user's languages: nothing is loaded.
    EXPECT_FALSE(installTranslations(QLocale(QLocale::English, QLocale::UnitedStates)));
}
