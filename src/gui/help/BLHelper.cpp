/*
 * Builds the help dialog: a guide view filling the window above a right-aligned Close button, with
 * the guide opened once at construction in the interface language. beginSheet marks the dialog as
 * a sheet until its finished signal fires, and close_ac uses that flag to end a sheet with
 * Rejected or close a free window.
 */
#include "BLHelper.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "Dialogs.h"
#include "GuideView.h"

namespace brindle::help {

BLHelper::BLHelper(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Help"));
    resize(680, 720);
    auto* layout = new QVBoxLayout(this);
    pdfView_ = new GuideView(this);
    layout->addWidget(pdfView_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    closeButton_ = new QPushButton(tr("Close"), this);
    closeButton_->setAutoDefault(false);
    buttons->addWidget(closeButton_);
    layout->addLayout(buttons);
    connect(closeButton_, &QPushButton::clicked, this, &BLHelper::close_ac);

    // Read once, so showToolSection picks jump points for the language of the guide opened here.
    language_ = guideLanguage();
    pdfView_->openGuide(guideResourcePath());
}

void BLHelper::beginSheet(QWidget* window, std::function<void(int)> done) {
    sheet_ = true;
    // Single-shot, so each sheet clears the flag once and repeated sheets do not pile up
    // connections.
    connect(
        this, &QDialog::finished, this, [this](int) { sheet_ = false; }, Qt::SingleShotConnection);
    Dialogs::current().showSheet(this, window, std::move(done));
}

void BLHelper::showToolSection(int toolId) {
    const GuidePlace place = guidePlace(toolId);
    pdfView_->jumpTo(place.page, place.jump(language_).yFromTop());
}

void BLHelper::close_ac() {
    if (sheet_)
        done(QDialog::Rejected);
    else
        close();
}

}  // namespace brindle::help
