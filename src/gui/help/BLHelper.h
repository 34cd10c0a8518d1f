#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>

#include "GuidePlaces.h"

class QPushButton;

namespace brindle::help {

class GuideView;

// The guide in a window of its own, shown as a sheet on the main window or free.
class BLHelper : public QDialog {
    Q_OBJECT

  public:
    explicit BLHelper(QWidget* parent = nullptr);

    GuideView* pdfView() const { return pdfView_; }
    QPushButton* closeButton() const { return closeButton_; }
    GuideLanguage language() const { return language_; }

    // Opens the window as a sheet on `window`; `done` runs when the sheet ends.
    void beginSheet(QWidget* window, std::function<void(int)> done = {});
    bool isSheet() const { return sheet_; }

    // Goes to the guide's section on the tool `toolId` (its identifier; the
    // help page's own for anything else).
    void showToolSection(int toolId);

  public slots:
    // The close button: ends the sheet, or closes the free window.
    void close_ac();

  private:
    QPointer<GuideView> pdfView_;
    QPushButton* closeButton_ = nullptr;
    GuideLanguage language_ = GuideLanguage::English;
    bool sheet_ = false;
};

}  // namespace brindle::help
