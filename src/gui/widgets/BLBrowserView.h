#pragma once

#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "BLBrowserViewDelegete.h"
#include "BrowserPlayPanel.h"

class QMenu;

namespace brindle {

class BLModel;

// A horizontal strip of media tiles, one per item of its delegate, meant to sit
// in a QScrollArea. Tiles are reordered by dragging one onto another; the
// right-click menu adjusts an item's part in the play panel or deletes it.
// The view widens itself so that every tile fits.
class BLBrowserView : public QWidget {
    Q_OBJECT

  public:
    // Fixed geometry shared by drawing, hit testing and sizing.
    static constexpr double kInset = 8;              // usable area inside the bounds
    static constexpr double kJointSize = 32;         // the joint picture between tiles
    static constexpr double kBadgeSize = 20;         // the media-kind badge
    static constexpr double kBadgeMargin = 4;        // badge inside the tile's top-right corner
    static constexpr double kEnclosingWidth = 1000;  // width when nothing encloses the view
    static constexpr int kTextPixelSize = 12;
    static constexpr const char* kDragFormat = "bl.drag";

    explicit BLBrowserView(QWidget* parent = nullptr);
    ~BLBrowserView() override;

    // Not owned: the owner outlives the view or clears it first.
    BLBrowserViewDelegete* delegete() const { return delegete_; }
    void setDelegete(BLBrowserViewDelegete* delegete);

    QSizeF modelSize() const { return {120, 96}; }
    double xSpace() const { return 30; }
    double pitch() const { return modelSize().width() + xSpace(); }

    // Width = the larger of the enclosing widget's width (kEnclosingWidth with
    // none) and count x pitch; height and position stay. Also redone whenever
    // the enclosing widget is resized. The caller redraws.
    void reload();

    // The bounds inset by kInset on every side.
    QRectF safeAreaRect() const;
    // Tile `index`, counted from 0 in the delegate's order.
    QRectF tileRect(int index) const;
    // The joint between tile `index` and the next one.
    QRectF jointRect(int index) const;
    QRectF badgeRect(int index) const;
    // Where the part's length is written, under the tile.
    QRectF textRect(int index) const;
    // Where a picture of `size` lands when fitted into `tile` (keeping its
    // aspect, centred); empty at the tile's centre for an empty picture.
    static QRectF fitRect(const QSizeF& size, const QRectF& tile);
    // The length a tile shows under its picture: its selected part's, as
    // the play panel's Duration says it.
    static QString tileText(const BLModel& item);

    // The index of the tile containing `point`, or -1; never one the delegate
    // does not have.
    int indexAt(const QPointF& point) const;
    std::shared_ptr<BLModel> itemAt(const QPointF& point) const;

    // What a drag of `item` shows: its picture at the size it was last drawn.
    QPixmap dragPixmap(const BLModel& item) const;

    // The item being dragged (from the last left press until the drag ends).
    const std::shared_ptr<BLModel>& dragingModel() const { return dragingModel_; }
    // The last left press, or null.
    const QMouseEvent* mouseDownEvent() const { return mouseDownEvent_.get(); }
    // The item of the last right click whose menu is or was up.
    const std::shared_ptr<BLModel>& rightOnModel() const { return rightOnModel_; }

    // The panel that adjusts an item's part, made on first use, so that the
    // owner can configure it: by the factory when one is set, else the real
    // play panel (a PlayPanelAdapter, whose dialog is the BLPlayPanel).
    void setPlayPanelFactory(std::function<std::unique_ptr<BrowserPlayPanel>()> factory);
    BrowserPlayPanel* playPanel();
    // The right-click menu, made on first use.
    QMenu* rightMenu();

  public slots:
    // Opens the play panel on the right-clicked item as a sheet; when it ends
    // the item's cover follows its new part and the delegate hears of it.
    void adjust_selection_area();
    // Asks the delegate to remove the right-clicked item.
    void delete_item();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    int count() const;
    std::vector<std::shared_ptr<BLModel>> items() const;
    void clearItemFocus();
    // Sets `focus` on `item` alone (on none when it is null).
    void focusOnly(const std::shared_ptr<BLModel>& item);
    void startDrag();
    void watchEnclosing();
    void sheetEnded(const std::shared_ptr<BLModel>& model);

    BLBrowserViewDelegete* delegete_ = nullptr;
    std::shared_ptr<BLModel> dragingModel_;
    std::unique_ptr<QMouseEvent> mouseDownEvent_;
    std::function<std::unique_ptr<BrowserPlayPanel>()> playPanelFactory_;
    std::unique_ptr<BrowserPlayPanel> playPanel_;
    std::shared_ptr<BLModel> rightOnModel_;
    QMenu* rightMenu_ = nullptr;
    QPointer<QWidget> enclosing_;
};

}  // namespace brindle
