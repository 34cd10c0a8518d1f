#pragma once

#include <QObject>
#include <QPointer>
#include <QRectF>

#include "GuidePlaces.h"
#include "ToolIdentifier.h"

class QWidget;

namespace brindle::help {

class GuideView;

// The help page of the main window: the guide, jumping to the part that describes a
// tool. A plain controller owning its view: the tools' common controller brings a drop
// area, import and save panels the help page has no use for.
class BLHelperVC : public QObject {
    Q_OBJECT

  public:
    explicit BLHelperVC(QObject* parent = nullptr);
    ~BLHelperVC() override;

    // The page's view, made (and the guide opened) on first use.
    QWidget* view();
    GuideView* pdfView() const { return pdfView_; }
    ToolIdentifier toolIdentifier() const { return ToolIdentifier::Help; }
    // The language of the guide opened.
    GuideLanguage language() const { return language_; }

    // Goes to `rect` (points, origin at the page's bottom-left corner) of `page`; the
    // zero rectangle goes to the page's top. A missing guide or page does nothing.
    void showPage(int page, const QRectF& rect);
    // Goes to where the guide describes tool `toolId` (12 and above: the help page).
    void showHelp(int toolId);

    QRectF pageRect;  // kept with the controller; jumps do not use it

  private:
    QPointer<QWidget> view_;
    QPointer<GuideView> pdfView_;
    GuideLanguage language_ = GuideLanguage::English;
};

}  // namespace brindle::help
