/*
 * Builds the export-options panels from a form and keeps their controls in step with the options
 * held by the BLRootSaveAcessViewController base. The form is set up on a holder widget, and its
 * four parts are detached, hidden and handed to setParts. bind connects each option's changed
 * signal to a "show" lambda that writes the value into its control under a QSignalBlocker, and
 * each control's change back to the option's setter. The blockers stop a shown value from feeding
 * straight back into its setter. Every show runs once at the end so the controls start from the
 * current values.
 */
#include "BLSaveAcessViewController.h"

#include <QSignalBlocker>

#include <cmath>

#include "ExportOptions.h"
#include "ui_BLSaveAcessViewController.h"

namespace brindle {

BLSaveAcessViewController::BLSaveAcessViewController(QObject* parent)
    : BLRootSaveAcessViewController(parent),
      holder_(std::make_unique<QWidget>()),
      ui_(std::make_unique<Ui::BLSaveAcessViewController>()) {
    ui_->setupUi(holder_.get());
    // Each part is taken off the holder and hidden before setParts receives it.
    for (QWidget* part : {ui_->gif_part, ui_->format_part, ui_->scale_part, ui_->cut_part}) {
        part->setParent(nullptr);
        part->hide();
    }
    setParts(ui_->gif_part, ui_->format_part, ui_->scale_part, ui_->cut_part);
    bind();
}

BLSaveAcessViewController::~BLSaveAcessViewController() = default;

void BLSaveAcessViewController::bind() {
    // The limits brindle-cli's gif command keeps to as well.
    ui_->loopStepper->setRange(ExportOptions::kMinLoopCount, ExportOptions::kMaxLoopCount);
    ui_->delayField->setRange(ExportOptions::kMinFrameDelay, ExportOptions::kMaxFrameDelay);
    ui_->delayField->setSingleStep(ExportOptions::kFrameDelayStep);

    auto* formats = ui_->formatPopUp;
    auto* scales = ui_->scalePopUp;
    // Each scale item is labelled with its rounded percentage and carries the factor itself as
    // data: 0.5 gives "50%".
    for (float f : ExportOptions::scaleFactors())
        scales->addItem(QStringLiteral("%1%").arg(std::lround(f * 100.0)), QVariant::fromValue(f));

    auto showFormats = [this, formats] {
        const QSignalBlocker block(formats);
        formats->clear();
        formats->addItems(export_types());
        // If the current extension is not in the list, indexOf gives -1 and no format is selected.
        formats->setCurrentIndex(int(export_types().indexOf(export_ext())));
    };
    auto showFactor = [this, scales] {
        const QSignalBlocker block(scales);
        for (int i = 0; i < scales->count(); ++i)
            if (scales->itemData(i).toFloat() == factor()) scales->setCurrentIndex(i);
    };
    auto showLoop = [this] {
        const QSignalBlocker a(ui_->repeatForeverBox), b(ui_->loopStepper);
        ui_->repeatForeverBox->setChecked(isRepeatForever());
        ui_->loopStepper->setValue(loopCount());
        // The count only means something while the loop is not endless.
        ui_->loopStepper->setEnabled(!isRepeatForever());
    };
    auto showDelay = [this] {
        const QSignalBlocker block(ui_->delayField);
        ui_->delayField->setValue(deleayTime());
    };
    connect(this, &BLRootSaveAcessViewController::export_typesChanged, this, showFormats);
    connect(this, &BLRootSaveAcessViewController::export_extChanged, this, showFormats);
    connect(this, &BLRootSaveAcessViewController::factorChanged, this, showFactor);
    connect(this, &BLRootSaveAcessViewController::isRepeatForeverChanged, this, showLoop);
    connect(this, &BLRootSaveAcessViewController::loopCountChanged, this, showLoop);
    connect(this, &BLRootSaveAcessViewController::deleayTimeChanged, this, showDelay);
    // A scaled picture is encoded anew whatever the choice, so the box says
    // so by standing disabled while a scale other than 100 % is chosen.
    auto showCut = [this] {
        const QSignalBlocker block(ui_->fastCutBox);
        ui_->fastCutBox->setChecked(fastCut());
        // Only a factor of exactly 1.0 enables the box; both fastCutChanged and factorChanged
        // redraw it.
        ui_->fastCutBox->setEnabled(factor() == 1.0f);
    };
    connect(this, &BLRootSaveAcessViewController::fastCutChanged, this, showCut);
    connect(this, &BLRootSaveAcessViewController::factorChanged, this, showCut);
    connect(ui_->fastCutBox, &QCheckBox::toggled, this, &BLRootSaveAcessViewController::setFastCut);
    connect(this, &BLRootSaveAcessViewController::dimensionChanged, this,
            [this] { ui_->dimensionLabel->setText(dimension()); });

    connect(formats, &QComboBox::currentIndexChanged, this, [this, formats](int index) {
        // A negative index, as from an empty list, is ignored.
        if (index >= 0) set_export_ext(formats->itemText(index));
    });
    connect(scales, &QComboBox::currentIndexChanged, this, [this, scales](int index) {
        if (index >= 0) setFactor(scales->itemData(index).toFloat());
    });
    connect(ui_->repeatForeverBox, &QCheckBox::toggled, this,
            &BLRootSaveAcessViewController::setRepeatForever);
    connect(ui_->loopStepper, &QSpinBox::valueChanged, this,
            &BLRootSaveAcessViewController::setLoopCount);
    connect(ui_->delayField, &QDoubleSpinBox::valueChanged, this,
            &BLRootSaveAcessViewController::setDeleayTime);

    // Each show lambda is run once here because their signals only fire on later changes.
    showFormats();
    showFactor();
    showLoop();
    showDelay();
    showCut();
    ui_->dimensionLabel->setText(dimension());
}

}  // namespace brindle
