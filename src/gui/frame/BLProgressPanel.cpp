#include "BLProgressPanel.h"

#include <QCloseEvent>

#include "BLProgressView.h"
#include "ui_BLProgressPanel.h"

namespace brindle {

BLProgressPanel::BLProgressPanel(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::BLProgressPanel>()) {
    ui_->setupUi(this);
    connect(ui_->stopButton, &QPushButton::clicked, this, &BLProgressPanel::stop);
    connect(this, &BLProgressPanel::process_messageChanged, this,
            [this] { ui_->messageLabel->setText(_process_message); });
    connect(this, &QDialog::finished, this, [this] { ui_->progressView->stopTurning(); });
}

BLProgressPanel::~BLProgressPanel() = default;

BLProgressView* BLProgressPanel::progressView() const {
    return ui_->progressView;
}

void BLProgressPanel::set_process_message(const QString& text) {
    _process_message = text;
    emit process_messageChanged();
}

void BLProgressPanel::setProgress(double value) {
    ui_->progressView->stopTurning();
    set_process_message(QStringLiteral("%1 %2%").arg(tr("Data processing progress:"),
                                                     QString::asprintf("%0.2f", value * 100.0)));
    ui_->progressView->setValue(value);
    // Values arrive about every 10 ms: draw now, not at the next cycle.
    ui_->progressView->repaint();
    ui_->messageLabel->repaint();
}

void BLProgressPanel::reset() {
    ui_->progressView->setValue(0);
    ui_->progressView->repaint();
    set_process_message(tr("Processing data, please wait!"));
}

void BLProgressPanel::endSheet() {
    ui_->progressView->stopTurning();
    if (isVisible()) QDialog::done(QDialog::Accepted);
}

void BLProgressPanel::stop() {
    emit stopRequested();
}

void BLProgressPanel::reject() {
    stop();
}

void BLProgressPanel::closeEvent(QCloseEvent* event) {
    stop();
    // The user's close button only asks to stop; the application closing its
    // windows to quit must not be vetoed (the tool then waits for its job).
    if (event->spontaneous())
        event->ignore();
    else
        event->accept();
}

}  // namespace brindle
