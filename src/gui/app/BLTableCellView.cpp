/*
 * Draws the sidebar's rows as item delegates. BLTableCellView paints tool rows and highlights the
 * row the table reports as shown. BLHelperCellView paints help rows and highlights one row briefly
 * after flash(); a single-shot timer clears that row and repaints the table's viewport. Both
 * delegates place icon and title in a cell centred vertically in the row's rectangle, so the
 * spacing part of the row pitch stays empty. In the navigation look both recolour the icon to the
 * title colour.
 */
#include "BLTableCellView.h"

#include <QPainter>
#include <QPainterPath>

#include "BLTableView.h"
#include "PartFont.h"
#include "Presentation.h"
#include "TimerSource.h"
#include "Tint.h"

namespace brindle {

namespace sidebar_colours {
QColor selection() {
    return QColor(210, 230, 245);
}
QColor cellTitle() {
    return QColor::fromRgbF(0.4f, 0.4f, 0.4f);
}
QColor navigationSelection(const QPalette& palette) {
    QColor colour(118, 118, 118);
    // A window lightness under 128 counts as dark and gets alpha 0.24; lighter windows get 0.12.
    colour.setAlphaF(palette.color(QPalette::Window).lightness() < 128 ? 0.24f : 0.12f);
    return colour;
}
}  // namespace sidebar_colours

namespace {

bool classic() {
    return currentPresentation() == Presentation::Classic;
}

// The navigation look's icons follow the row's colour as template images do.
QImage recoloured(const QImage& icon, const QColor& colour) {
    return tinted(icon, colour);
}

// Worked: a row at y 100 that is 58 high, holding a 48-point cell, gives a cell at y 105.
QRect centredRow(const QRect& rowRect, int height) {
    return QRect(rowRect.x(), rowRect.y() + (rowRect.height() - height) / 2, rowRect.width(),
                 height);
}

void drawTitle(QPainter* painter, const QRect& rect, const QString& title, const QColor& colour,
               bool underline) {
    QFont font = partFont(13);
    font.setUnderline(underline);
    painter->setFont(font);
    painter->setPen(colour);
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
}

}  // namespace

BLTableCellView::BLTableCellView(BLTableView* table) : QStyledItemDelegate(table), table_(table) {}

QRect BLTableCellView::cellRect(const QRect& rowRect) {
    return centredRow(rowRect, BLTableView::toolRowHeight);
}

QRect BLTableCellView::iconRect(const QRect& rowRect) {
    const QRect cell = cellRect(rowRect);
    // The 32-point icon sits 12 points in, centred vertically: in a 48-point cell at y 105 it
    // covers y 113 to 144.
    return QRect(cell.x() + 12, cell.y() + (cell.height() - 32) / 2, 32, 32);
}

QRect BLTableCellView::titleRect(const QRect& rowRect) {
    const QRect cell = cellRect(rowRect);
    const int left = iconRect(rowRect).right() + 1 + 10;
    // Worked: a row at x 0 and 200 wide puts the icon at 12..43, so the title starts at 54 and is
    // 133 wide. Narrow rows clamp the width to 0.
    return QRect(left, cell.y(), std::max(0, cell.right() - 12 - left), cell.height());
}

QSize BLTableCellView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // Video and audio rows share one 58-point pitch, because rowPitch differs only for help.
    return QSize(option.rect.width(), BLTableView::rowPitch(BLModule::video));
}

void BLTableCellView::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    // Highlighting follows the table's shown row, not a selection model; the table turns selection
    // off.
    const bool selected = table_->shownRow() == index.row();
    const QRect row = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The rounded cell is inset 2 points from the cell rectangle on every side.
    const QRectF area = QRectF(cellRect(row)).adjusted(2, 2, -2, -2);
    QColor titleColour;
    // The model returns a null image for an entry without an icon, and every icon step below is
    // skipped then.
    QImage icon = index.data(Qt::DecorationRole).value<QImage>();
    if (classic()) {
        QPainterPath path;
        path.addRoundedRect(area, 6, 6);
        // With the background on, every cell is filled and outlined, and only the fill colour
        // marks the selected one.
        if (isDrawBg_) {
            painter->fillPath(path, selected ? sidebar_colours::selection() : QColor(Qt::white));
            // The 1-point outline lies on the path, half inside it.
            painter->setPen(QPen(sidebar_colours::selection(), 1));
            painter->drawPath(path);
        } else if (selected) {
            painter->fillPath(path, sidebar_colours::selection());
        }
        titleColour = sidebar_colours::cellTitle();
    } else {
        const QPalette& palette = option.palette;
        if (selected) {
            QPainterPath path;
            path.addRoundedRect(area, 8, 8);
            painter->fillPath(path, sidebar_colours::navigationSelection(palette));
        }
        // Navigation takes the title colour from the palette: the accent colour for the shown row,
        // window text otherwise.
        titleColour = palette.color(selected ? QPalette::Highlight : QPalette::WindowText);
        // The icon takes the same colour as the title, so the selected row's icon turns to the
        // accent colour too.
        if (!icon.isNull()) icon = recoloured(icon, titleColour);
    }
    if (!icon.isNull()) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(QRectF(iconRect(row)), icon);
    }
    drawTitle(painter, titleRect(row), index.data(Qt::DisplayRole).toString(), titleColour, false);
    // save and restore bracket all the changes made here to font, pen and render hints, so the
    // next row starts clean.
    painter->restore();
}

BLHelperCellView::BLHelperCellView(BLTableView* table)
    : QStyledItemDelegate(table), table_(table) {}

BLHelperCellView::~BLHelperCellView() = default;

QRect BLHelperCellView::cellRect(const QRect& rowRect) {
    return centredRow(rowRect, BLTableView::helpRowHeight);
}

QRect BLHelperCellView::iconRect(const QRect& rowRect) {
    const QRect cell = cellRect(rowRect);
    // Worked: a 34-point row at y 0 gives a 32-point cell at y 1 and a 24-point icon at y 5.
    return QRect(cell.x() + 12, cell.y() + (cell.height() - 24) / 2, 24, 24);
}

QRect BLHelperCellView::titleRect(const QRect& rowRect) {
    const QRect cell = cellRect(rowRect);
    // The title starts 8 points after the icon, not 10 as in tool rows.
    const int left = iconRect(rowRect).right() + 1 + 8;
    return QRect(left, cell.y(), std::max(0, cell.right() - 12 - left), cell.height());
}

QSize BLHelperCellView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // Help rows ask for a 34-point pitch: 32 of row and 2 of spacing.
    return QSize(option.rect.width(), BLTableView::rowPitch(BLModule::help));
}

void BLHelperCellView::flash(int row) {
    // The timer is created once, on the first flash, and reused for later flashes.
    if (!flashTimer_) {
        flashTimer_ = TimerSource::current().createTimer();
        flashTimer_->setSingleShot(true);
        flashTimer_->onTimeout = [this] { endFlash(); };
    }
    flashingRow_ = row;
    // A new flash moves the highlight to the new row and restarts the timer, so only one row
    // flashes at a time.
    flashTimer_->start(classic() ? classicFlashMs : navigationFlashMs);
    table_->viewport()->update();
}

void BLHelperCellView::endFlash() {
    // -1 matches no row, so the next paint shows every row unflashed.
    flashingRow_ = -1;
    table_->viewport()->update();
}

void BLHelperCellView::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const bool flashing = flashingRow_ == index.row();
    const QRect row = option.rect;
    const QPalette& palette = option.palette;
    QColor titleColour;
    QImage icon = index.data(Qt::DecorationRole).value<QImage>();
    if (classic()) {
        // Classic titles use the palette's placeholder colour and switch to the link colour while
        // flashing.
        titleColour = palette.color(flashing ? QPalette::Link : QPalette::PlaceholderText);
    } else {
        titleColour = palette.color(flashing ? QPalette::Highlight : QPalette::WindowText);
        if (!icon.isNull()) icon = recoloured(icon, titleColour);
    }
    painter->save();
    // No antialiasing: the underline stays one crisp line.
    if (!icon.isNull()) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(QRectF(iconRect(row)), icon);
    }
    drawTitle(painter, titleRect(row), index.data(Qt::DisplayRole).toString(), titleColour,
              classic());
    painter->restore();
}

}  // namespace brindle
