#pragma once

#include <QColor>
#include <QStyledItemDelegate>

#include <memory>

namespace brindle {

class BLTableView;
class Timer;

// The colours the sidebar's cells are drawn in.
namespace sidebar_colours {
// Fill of a selected cell and outline of every classic tool cell.
QColor selection();
// Classic tool titles: white level 0.4.
QColor cellTitle();
// The navigation look's fill behind the selected row, lighter on dark windows.
QColor navigationSelection(const QPalette& palette);
}  // namespace sidebar_colours

// A tool row of the video and audio lists: icon and title on a rounded cell,
// filled while its tool is shown.
class BLTableCellView : public QStyledItemDelegate {
    Q_OBJECT
  public:
    explicit BLTableCellView(BLTableView* table);

    // Classic: a white cell with an outline when true; only the selected cell
    // is filled when false.
    bool isDrawBg() const { return isDrawBg_; }
    void setDrawBg(bool drawBg) { isDrawBg_ = drawBg; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the cell draws inside a row's rectangle (the row spacing left out).
    static QRect cellRect(const QRect& rowRect);
    static QRect iconRect(const QRect& rowRect);
    static QRect titleRect(const QRect& rowRect);

  private:
    BLTableView* table_;
    bool isDrawBg_ = true;
};

// A help row: icon and an underlined title, which flashes in the link colour
// after each click (navigation: in the accent colour, a little longer).
class BLHelperCellView : public QStyledItemDelegate {
    Q_OBJECT
  public:
    static constexpr int classicFlashMs = 150;
    static constexpr int navigationFlashMs = 200;

    explicit BLHelperCellView(BLTableView* table);
    ~BLHelperCellView() override;

    void flash(int row);
    int flashingRow() const { return flashingRow_; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static QRect cellRect(const QRect& rowRect);
    static QRect iconRect(const QRect& rowRect);
    static QRect titleRect(const QRect& rowRect);

  private:
    void endFlash();

    BLTableView* table_;
    int flashingRow_ = -1;
    std::unique_ptr<Timer> flashTimer_;
};

}  // namespace brindle
