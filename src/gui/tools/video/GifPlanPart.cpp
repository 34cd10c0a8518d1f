/*
 * Shows a GIF conversion's plan (frame count and playing time at the chosen delay) and can tie the
 * export options' frame delay to the movie's own frame interval. `setPlan` and `attach` feed it.
 * Each change runs `keepSpeed`, which writes the delay and locks the delay field, and then
 * `refresh`, which rewrites the label and the checkbox from the current delay.
 */
#include "GifPlanPart.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>

#include <algorithm>

#include "BLRootSaveAcessViewController.h"
#include "ExportOptions.h"
#include "ui_GifPlanPart.h"

namespace brindle {

GifPlanPart::GifPlanPart(QWidget* parent) : QWidget(parent), ui_(new Ui::GifPlanPart) {
    ui_->setupUi(this);
    // The kept delay is written first, so the label that follows shows the playing time with it.
    connect(ui_->keepSpeedBox, &QCheckBox::toggled, this, [this] {
        keepSpeed();
        refresh();
    });
    refresh();
}

GifPlanPart::~GifPlanPart() = default;

void GifPlanPart::attach(BLRootSaveAcessViewController* options) {
    // Only this widget's connections to the old options are dropped, so their delay changes stop
    // refreshing this row.
    if (options_) disconnect(options_, nullptr, this, nullptr);
    options_ = options;
    if (options_)
        connect(options_, &BLRootSaveAcessViewController::deleayTimeChanged, this,
                &GifPlanPart::refresh);
    keepSpeed();
    refresh();
}

void GifPlanPart::setPlan(int frames, double interval) {
    // A negative frame count is shown as 0.
    frames_ = std::max(0, frames);
    interval_ = interval;
    keepSpeed();
    refresh();
}

QString GifPlanPart::planText() const {
    return ui_->planLabel->text();
}

bool GifPlanPart::keepsSpeed() const {
    return ui_->keepSpeedBox->isChecked();
}

void GifPlanPart::setKeepsSpeed(bool on) {
    ui_->keepSpeedBox->setChecked(on);
}

// While the movie's speed is kept the delay follows the plan, and the field
// says so by taking no other value.
void GifPlanPart::keepSpeed() {
    // With no interval (0 or less) the speed cannot be kept, whatever the checkbox says, and the
    // delay field stays editable.
    const bool on = keepsSpeed() && interval_ > 0;
    if (options_) {
        if (on) options_->setDeleayTime(ExportOptions::keptSpeedDelay(interval_));
        if (QWidget* gif = options_->gif_part())
            if (auto* field = gif->findChild<QDoubleSpinBox*>(QStringLiteral("delayField")))
                field->setEnabled(!on);
    }
}

void GifPlanPart::refresh() {
    const double delay = options_ ? options_->deleayTime() : 0.0;
    ui_->planLabel->setText(
        tr("Frames: %1, playing time: %2 s")
            .arg(frames_)
            .arg(QString::number(ExportOptions::gifPlayingTime(frames_, delay), 'f', 2)));
    // The checkbox is usable only once the plan has a positive interval.
    ui_->keepSpeedBox->setEnabled(interval_ > 0);
    ui_->keepSpeedBox->setText(
        interval_ > 0 ? tr("Keep the movie's speed (%1 s a frame)")
                            .arg(QString::number(ExportOptions::keptSpeedDelay(interval_), 'f', 2))
                      : tr("Keep the movie's speed"));
}

}  // namespace brindle
