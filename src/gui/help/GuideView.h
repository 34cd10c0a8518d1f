#pragma once

#include <QPdfDocument>
#include <QPdfView>
#include <QString>

#include <optional>

#include "GuidePlaces.h"

namespace brindle::help {

// The resource of the guide in the interface's language: the Chinese guide under the
// Chinese translation, else the English one.
QString guideResourcePath();
GuideLanguage guideLanguage();
// Tests point the viewers elsewhere (a missing file); an empty path restores the default.
void setGuideResourceOverride(const QString& path);

// The guide's pages one under the other, fitted to the width, without frame or
// background of its own. Qt's view only scrolls to a page's top, and only when the page
// changes, so jumps place the point themselves and keep it through later layouts.
class GuideView : public QPdfView {
    Q_OBJECT

  public:
    explicit GuideView(QWidget* parent = nullptr);

    // Opens the guide once; a guide that cannot be opened leaves the view empty and
    // says so in one line on standard error.
    bool openGuide(const QString& path);
    bool hasGuide() const { return document_.status() == QPdfDocument::Status::Ready; }
    int pageCount() const { return hasGuide() ? document_.pageCount() : 0; }
    QSizeF pagePointSize(int page) const { return document_.pagePointSize(page); }

    // Brings the point `yFromTop` points below the top of `page` to the view's top; a
    // view not laid out yet gets there when it is. Nothing without the page.
    void jumpTo(int page, double yFromTop);

    // The current layout as Qt's view makes it: where a page starts in the scrolled
    // content and its pixels per point. Valid only once laid out.
    int pageTop(int page) const;
    double pageScale(int page) const;
    bool isLaidOut() const;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    struct Place {
        int page = 0;
        double yFromTop = 0.0;
    };
    QSize pagePixelSize(int page) const;
    void applyPlace();
    void rememberPlace(int value);

    QPdfDocument document_;
    std::optional<Place> place_;
    double resolution_ = 1.0;
    bool placing_ = false;
};

}  // namespace brindle::help
