/*
 * Implements the sound sheet. The constructor binds the mute box and the path field both ways to
 * the panel's own properties, and connects the three buttons to its slots. beginSheet shows the
 * panel through Dialogs, addBackgroundSound passes the chooser's first file to setUrl, and
 * Continue or Cancel end the sheet with their codes. The answers live in the panel's fields, and
 * the widgets only mirror them.
 */
#include "BLSoundSettingPanel.h"

#include <QPointer>

#include "Dialogs.h"
#include "ui_BLSoundSettingPanel.h"

namespace brindle {

BLSoundSettingPanel::BLSoundSettingPanel(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::BLSoundSettingPanel>()) {
    ui_->setupUi(this);
    // The path is only shown here; it changes only through setUrl, which the chooser or the owner
    // calls.
    ui_->pathField->setReadOnly(true);
    // The box writes through setIsmute, and setIsmute's signal writes the box back; the equality
    // check in setIsmute ends this round trip after one pass.
    connect(ui_->muteBox, &QCheckBox::toggled, this, &BLSoundSettingPanel::setIsmute);
    connect(this, &BLSoundSettingPanel::ismuteChanged, this,
            [this] { ui_->muteBox->setChecked(ismute_); });
    connect(this, &BLSoundSettingPanel::pathChanged, this,
            [this] { ui_->pathField->setText(path_); });
    connect(ui_->addButton, &QPushButton::clicked, this, &BLSoundSettingPanel::addBackgroundSound);
    connect(ui_->continueButton, &QPushButton::clicked, this, &BLSoundSettingPanel::continue_do);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &BLSoundSettingPanel::cacel);
}

BLSoundSettingPanel::~BLSoundSettingPanel() = default;

void BLSoundSettingPanel::setIsmute(bool on) {
    // An unchanged value sends no signal, which is what stops the box and the property from
    // echoing each other.
    if (ismute_ == on) return;
    ismute_ = on;
    emit ismuteChanged();
}

void BLSoundSettingPanel::setUrl(const QUrl& url) {
    const bool changed = url_ != url;
    url_ = url;
    // An empty URL gives a null path; otherwise only the URL's path part is kept, without scheme
    // or host.
    path_ = url_.isEmpty() ? QString() : url_.path();
    if (changed) emit urlChanged();
    // pathChanged goes out even when the URL is unchanged, so the field is rewritten on every
    // call.
    emit pathChanged();
}

void BLSoundSettingPanel::reset() {
    ismute_ = false;
    emit ismuteChanged();  // told even when it was off, so every view shows it
    setUrl(QUrl());
}

void BLSoundSettingPanel::beginSheet(QWidget* window, std::function<void(int)> done) {
    // Passing the current window flags keeps the panel a dialog window rather than turning it into
    // a plain child widget of `window`.
    if (window && parentWidget() != window) setParent(window, windowFlags());
    Dialogs::current().showSheet(this, window, std::move(done));
}

void BLSoundSettingPanel::addBackgroundSound() {
    // One chooser at a time over the panel.
    if (choosing_) return;
    choosing_ = true;
    // The chooser answers later, so the guard lets a panel deleted in the meantime skip the
    // callback, leaving choosing_ alone.
    QPointer<BLSoundSettingPanel> self(this);
    Dialogs::current().openFiles(this, ImportKind::Audio, false, tr("Choose"),
                                 [self](const QList<QUrl>& urls) {
                                     if (!self) return;
                                     self->choosing_ = false;
                                     // Cancelled: the earlier choice stays.
                                     if (!urls.isEmpty()) self->setUrl(urls.first());
                                 });
}

void BLSoundSettingPanel::continue_do() {
    endSheet(ContinueCode);
}

void BLSoundSettingPanel::cacel() {
    endSheet(CancelCode);
}

void BLSoundSettingPanel::endSheet(int code) {
    // Only a shown panel is ended, so a click that arrives after the sheet has closed does
    // nothing.
    if (isVisible()) done(code);
}

}  // namespace brindle
