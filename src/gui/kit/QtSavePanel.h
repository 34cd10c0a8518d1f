#pragma once

#include <QPointer>
#include <QStringList>

#include "Dialogs.h"

class QFileDialog;

namespace brindle {

class SaveFileDialog;

// The real save panel: one non-native QFileDialog, made on first use and kept,
// so a save with no folder of its own starts where the user saved last time.
class QtSavePanel : public SavePanel {
  public:
    QtSavePanel();
    ~QtSavePanel() override;
    QtSavePanel(const QtSavePanel&) = delete;
    QtSavePanel& operator=(const QtSavePanel&) = delete;

    void setAllowedExtensions(const QStringList& extensions) override;
    QStringList allowedExtensions() const override { return extensions_; }
    void setOfferedExtensions(const QStringList& extensions) override;
    QStringList offeredExtensions() const override { return offered_; }
    void setStart(const QString& folder, const QString& name) override;
    void setAccessory(QWidget* accessory) override;
    QWidget* accessory() const override { return accessory_; }
    void begin(QWidget* window, std::function<void(std::optional<QUrl>)> done) override;

    // The dialog itself (made if needed), for tests to answer.
    QFileDialog* dialog();

  private:
    SaveFileDialog* ensureDialog();
    void finished(int result);

    QPointer<SaveFileDialog> dialog_;
    QPointer<QWidget> accessory_;
    QStringList extensions_;
    QStringList offered_;
    std::function<void(std::optional<QUrl>)> done_;
};

}  // namespace brindle
