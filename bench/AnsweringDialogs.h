/*
 * Stands in for the program's dialogs so a tool's save can run without anyone answering.
 * AnsweringPanel hands back the one URL it was built with as soon as it is begun. AnsweringDialogs
 * creates such a panel for every save, gives back no files for any open request, and shows each
 * sheet, finishing it through the dialog's own finished signal. Alerts go to stderr and set
 * `failed`, which the caller reads for its exit status.
 */
#pragma once

// Dialogs that answer at once, for the benchmarks that drive a tool's Save:
// every save panel picks OUT, every sound sheet continues, the progress sheet
// runs, alerts are printed.
#include <QDialog>
#include <QUrl>

#include <cstdio>
#include <memory>

#include "BLSoundSettingPanel.h"
#include "Dialogs.h"

namespace brindle::bench {

class AnsweringPanel : public SavePanel {
  public:
    explicit AnsweringPanel(QUrl answer) : answer_(std::move(answer)) {}
    void setAllowedExtensions(const QStringList& e) override { allowed_ = e; }
    QStringList allowedExtensions() const override { return allowed_; }
    void setAccessory(QWidget* a) override { accessory_ = a; }
    QWidget* accessory() const override { return accessory_; }
    // The answer reaches `done` before begin returns, so the caller's completion code runs inside
    // this call, not on a later turn of the event loop.
    void begin(QWidget*, std::function<void(std::optional<QUrl>)> done) override { done(answer_); }

  private:
    QUrl answer_;
    QStringList allowed_;
    QWidget* accessory_ = nullptr;
};

class AnsweringDialogs : public Dialogs {
  public:
    explicit AnsweringDialogs(QUrl answer) : answer_(std::move(answer)) {}
    void openFiles(QWidget*, ImportKind, bool, const QString&,
                   std::function<void(QList<QUrl>)> done) override {
        // Open requests are always answered with an empty list, as if cancelled.
        done({});
    }
    void showSheet(QDialog* dialog, QWidget*, std::function<void(int)> done) override {
        // Single-shot, with the dialog as context: `done` runs at most once per sheet, and not at
        // all once the dialog is gone.
        QObject::connect(
            dialog, &QDialog::finished, dialog, [done](int r) { done(r); },
            Qt::SingleShotConnection);
        dialog->show();
        // Queued, so continue_do runs on the next turn of the loop, after the sheet is shown and
        // the caller has returned. Other dialogs stay up until something else finishes them.
        if (auto* sound = qobject_cast<BLSoundSettingPanel*>(dialog))
            QMetaObject::invokeMethod(sound, &BLSoundSettingPanel::continue_do,
                                      Qt::QueuedConnection);
    }
    std::unique_ptr<SavePanel> createSavePanel() override {
        return std::make_unique<AnsweringPanel>(answer_);
    }
    void alert(QWidget*, const BLError& error, AlertStyle) override {
        std::fprintf(stderr, "%s\n", error.summary().c_str());
        // Set for every alert, whatever its style; it is never cleared again.
        failed = true;
    }
    void reveal(const QUrl&) override {}
    bool failed = false;

  private:
    QUrl answer_;
};

}  // namespace brindle::bench
