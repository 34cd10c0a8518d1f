/*
 * Lays out a delegate's models as one row of equal tiles, each with a fitted cover, a type badge,
 * its selected span as text and a joint to the next tile. The user can reorder tiles by dragging
 * or act on one through a right-click menu. `tileRect` places tile i at i * pitch() inside the
 * inset area, and hit testing inverts that. A press and move lead into `startDrag`, and this
 * view's own drop handling ends in the delegate's `moveAt`. Adjusting a selection shows a play
 * panel as a sheet. When the sheet ends, the view refreshes the cover and tells the delegate. The
 * view rewidens its row whenever its parent resizes.
 */
#include "BLBrowserView.h"

#include <QApplication>
#include <QDialog>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "BLModel.h"
#include "Dialogs.h"
#include "PartFont.h"
#include "PlayPanelAdapter.h"
#include "TimeText.h"

// The library is static: its pictures are linked in only when something asks.
static void initBrowserImages() {
    // Q_INIT_RESOURCE has to be called outside any namespace, which is why this wrapper sits above
    // `brindle`.
    Q_INIT_RESOURCE(brindle_browser_images);
}

namespace brindle {

namespace {

QSvgRenderer& picture(const char* path) {
    // One renderer per picture, parsed once so that painting hundreds of tiles
    // stays cheap; owned by the application, so none outlives it.
    static std::map<std::string, QPointer<QSvgRenderer>> pictures;
    QPointer<QSvgRenderer>& renderer = pictures[path];
    // A renderer the application has already destroyed leaves a null QPointer and is made again.
    if (!renderer)
        renderer = new QSvgRenderer(QString::fromLatin1(path), QCoreApplication::instance());
    return *renderer;
}

bool hasDragFormat(const QMimeData* data) {
    // Only drags carrying this view's own format count. The payload itself is empty.
    return data && data->hasFormat(QString::fromLatin1(BLBrowserView::kDragFormat));
}

}  // namespace

BLBrowserView::BLBrowserView(QWidget* parent) : QWidget(parent) {
    initBrowserImages();
    setAcceptDrops(true);
    watchEnclosing();
}

BLBrowserView::~BLBrowserView() = default;

void BLBrowserView::setDelegete(BLBrowserViewDelegete* delegete) {
    delegete_ = delegete;
    update();
}

int BLBrowserView::count() const {
    // The delegate's calls take a non-const view, and a negative count from it counts as 0.
    return delegete_ ? std::max(0, delegete_->numberOfItemsOf(const_cast<BLBrowserView*>(this)))
                     : 0;
}

std::vector<std::shared_ptr<BLModel>> BLBrowserView::items() const {
    if (!delegete_) return {};
    return delegete_->itemsOf(const_cast<BLBrowserView*>(this));
}

void BLBrowserView::reload() {
    const double enclosing = parentWidget() ? parentWidget()->width() : kEnclosingWidth;
    // The row is at least as wide as the enclosing widget, or kEnclosingWidth with no parent.
    // Example: 5 tiles at a pitch of 120 in a 500 px parent make the view 600 wide.
    const double width = std::max(enclosing, count() * pitch());
    resize(static_cast<int>(std::ceil(width)), height());
}

QRectF BLBrowserView::safeAreaRect() const {
    return QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset);
}

QRectF BLBrowserView::tileRect(int index) const {
    const QRectF safe = safeAreaRect();
    return QRectF(QPointF(safe.x() + index * pitch(), safe.y()), modelSize());
}

QRectF BLBrowserView::jointRect(int index) const {
    const QRectF tile = tileRect(index);
    // The joint sits in the middle of the last xSpace() of tile i's column, between it and the
    // next tile.
    const QPointF centre(safeAreaRect().x() + (index + 1) * pitch() - xSpace() / 2,
                         tile.center().y());
    return QRectF(centre.x() - kJointSize / 2, centre.y() - kJointSize / 2, kJointSize, kJointSize);
}

QRectF BLBrowserView::badgeRect(int index) const {
    const QRectF tile = tileRect(index);
    return QRectF(tile.right() - kBadgeMargin - kBadgeSize, tile.top() + kBadgeMargin, kBadgeSize,
                  kBadgeSize);
}

QRectF BLBrowserView::textRect(int index) const {
    const QRectF tile = tileRect(index);
    return QRectF(tile.left(), tile.bottom() + 2, tile.width(), kTextPixelSize + 8);
}

QRectF BLBrowserView::fitRect(const QSizeF& size, const QRectF& tile) {
    // A picture without area (or a size that is not a number) has nowhere to
    // land: dividing by it would send infinities into the geometry.
    if (!(size.width() > 0 && size.height() > 0) || !std::isfinite(size.width()) ||
        !std::isfinite(size.height()))
        return QRectF(tile.center(), QSizeF(0, 0));
    // Aspect fit, centred. Example: a 1920 x 1080 picture in a 160 x 120 tile scales by min(0.083,
    // 0.111) to 160 x 90, 15 px below the tile's top.
    const double scale = std::min(tile.width() / size.width(), tile.height() / size.height());
    const QSizeF fitted(size.width() * scale, size.height() * scale);
    return QRectF(tile.center().x() - fitted.width() / 2, tile.center().y() - fitted.height() / 2,
                  fitted.width(), fitted.height());
}

int BLBrowserView::indexAt(const QPointF& point) const {
    const int n = count();
    if (n == 0) return -1;
    // The column comes from x alone. The tile test below then rejects the gap after a tile and
    // anything above or below the tiles.
    const double column = std::floor((point.x() - safeAreaRect().x()) / pitch());
    // This also rejects NaN, which fails both comparisons.
    if (!(column >= 0 && column < n)) return -1;
    const int index = static_cast<int>(column);
    // Half-open, so that neighbouring rectangles never share a point.
    const QRectF tile = tileRect(index);
    const bool inside = point.x() >= tile.left() && point.x() < tile.right() &&
                        point.y() >= tile.top() && point.y() < tile.bottom();
    return inside ? index : -1;
}

std::shared_ptr<BLModel> BLBrowserView::itemAt(const QPointF& point) const {
    const int index = indexAt(point);
    if (index < 0) return nullptr;
    // A valid index implies count() > 0, and so a delegate.
    return delegete_->itemOf(index, const_cast<BLBrowserView*>(this));
}

void BLBrowserView::paintEvent(QPaintEvent* event) {
    const int n = count();
    if (n == 0) return;
    const QRectF exposed(event->rect());
    // Each tile owns the column from its left edge to the next tile's: its
    // picture, badge, text and the joint after it all lie in there.
    const double left = safeAreaRect().x();
    // Only the columns the exposed rectangle touches are painted, clamped to the tiles that exist.
    const int first = std::max(0, static_cast<int>(std::floor((exposed.left() - left) / pitch())));
    const int last =
        std::min(n - 1, static_cast<int>(std::floor((exposed.right() - left) / pitch())));
    if (first > last) return;

    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(partFont(kTextPixelSize));
    const QColor textColor = palette().color(QPalette::WindowText);

    for (int i = first; i <= last; ++i) {
        const std::shared_ptr<BLModel> item = delegete_->itemOf(i, this);
        if (!item) continue;
        const QRectF tile = tileRect(i);
        painter.fillRect(tile, Qt::black);
        // Stored on the model, where dragPixmap reuses it as the drag picture's size.
        item->drawRect = fitRect(item->image.size(), tile);
        if (!item->image.isNull()) painter.drawImage(item->drawRect, item->image);

        // There is no joint after the last tile.
        if (i + 1 < n) {
            painter.setRenderHint(QPainter::Antialiasing);
            picture(":/images/joint.svg").render(&painter, jointRect(i));
            painter.setRenderHint(QPainter::Antialiasing, false);
        }
        const char* badge = item->type == BLModelType::audio   ? ":/images/saudio.svg"
                            : item->type == BLModelType::video ? ":/images/svideo.svg"
                                                               : nullptr;
        if (badge) {
            painter.setRenderHint(QPainter::Antialiasing);
            picture(badge).render(&painter, badgeRect(i));
            painter.setRenderHint(QPainter::Antialiasing, false);
        }

        painter.setPen(textColor);
        painter.drawText(textRect(i), Qt::AlignHCenter | Qt::AlignTop, tileText(*item));

        // Focus marks the right-clicked tile and the current drop target.
        if (item->focus) {
            painter.setPen(QPen(Qt::red, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(tile);
        }
    }
}

void BLBrowserView::clearItemFocus() {
    for (const auto& item : items())
        if (item) item->focus = false;
}

void BLBrowserView::focusOnly(const std::shared_ptr<BLModel>& target) {
    for (const auto& item : items())
        if (item) item->focus = item == target;
}

void BLBrowserView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The press is kept to measure drag distance, and the model under it (or null) is what a
        // drag would move.
        mouseDownEvent_.reset(static_cast<QMouseEvent*>(event->clone()));
        dragingModel_ = itemAt(event->position());
        return;
    }
    if (event->button() == Qt::RightButton) {
        rightOnModel_ = itemAt(event->position());
        if (!rightOnModel_) return;
        // Outlined while its menu is up. The menu's aboutToHide clears it.
        rightOnModel_->focus = true;
        update();
        rightMenu()->popup(event->globalPosition().toPoint());
        return;
    }
    QWidget::mousePressEvent(event);
}

void BLBrowserView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragingModel_ || !mouseDownEvent_ || !(event->buttons() & Qt::LeftButton)) return;
    const QPointF moved = event->position() - mouseDownEvent_->position();
    // A drag starts only past the platform's drag distance, measured as Manhattan length.
    if (moved.manhattanLength() < QApplication::startDragDistance()) return;
    startDrag();
}

void BLBrowserView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragingModel_.reset();
        return;
    }
    // While the menu is up its own closing clears the outline.
    if (event->button() == Qt::RightButton && !(rightMenu_ && rightMenu_->isVisible())) {
        clearItemFocus();
        update();
    }
}

QPixmap BLBrowserView::dragPixmap(const BLModel& item) const {
    // Every tile has the same size: a picture not drawn yet would land at the
    // size it takes in any of them.
    const QSizeF size = item.drawRect.isEmpty() ? fitRect(item.image.size(), tileRect(0)).size()
                                                : item.drawRect.size();
    if (item.image.isNull() || size.isEmpty()) return {};
    const qreal ratio = devicePixelRatioF();
    // Scaled to device pixels and tagged with the ratio, so it stays sharp at its logical size on
    // high-density screens.
    QPixmap pixmap = QPixmap::fromImage(item.image.scaled(
        (size * ratio).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

void BLBrowserView::startDrag() {
    // Held here: the delegate may reorder or drop its own reference meanwhile.
    const std::shared_ptr<BLModel> item = dragingModel_;
    // The delegate hears of the drag before it starts and again after it ends.
    if (delegete_) delegete_->beginDragingWithItem(item, this);

    auto* data = new QMimeData;
    // Only the format marks the drag. Which item moves is read back from dragingModel_ when the
    // drop arrives.
    data->setData(QString::fromLatin1(kDragFormat), QByteArray());
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const QPixmap pixmap = dragPixmap(*item);
    if (!pixmap.isNull()) {
        drag->setPixmap(pixmap);
        const QSizeF size = pixmap.deviceIndependentSize();
        // The hot spot is the picture's centre, in logical pixels.
        drag->setHotSpot(QPoint(qRound(size.width() / 2), qRound(size.height() / 2)));
    }

    QPointer<BLBrowserView> alive(this);
    // exec blocks and runs events until the drop or cancel, so this view may be destroyed before
    // it returns.
    drag->exec(Qt::MoveAction);
    if (!alive) return;
    if (delegete_) delegete_->finishedDragingWithItem(item, this);
    // The drag took the mouse: the release that would end the press never comes.
    clearItemFocus();
    dragingModel_.reset();
    update();
}

void BLBrowserView::dragEnterEvent(QDragEnterEvent* event) {
    // An empty row has no tile to drop on.
    if (!hasDragFormat(event->mimeData()) || count() == 0) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void BLBrowserView::dragMoveEvent(QDragMoveEvent* event) {
    if (!hasDragFormat(event->mimeData())) {
        event->ignore();
        return;
    }
    const std::shared_ptr<BLModel> target = itemAt(event->position());
    focusOnly(target);
    update();
    // Scrolls the nearest enclosing scroll area, so dragging near its edge reveals more tiles.
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(up)) {
            // A 10 x 10 square at the pointer.
            const QPoint at = event->position().toPoint();
            // ensureVisible takes a point and margins. (x + 5, y + 5) with 5 px each way covers
            // the square from the pointer to 10 px past it.
            area->ensureVisible(at.x() + 5, at.y() + 5, 5, 5);
            break;
        }
    }
    // Between tiles or off the row, the drop is refused, and the outline has already been cleared.
    if (!target) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void BLBrowserView::dragLeaveEvent(QDragLeaveEvent* event) {
    focusOnly(nullptr);
    update();
    event->accept();
}

void BLBrowserView::dropEvent(QDropEvent* event) {
    // The target is the tile under the drop point, and the source is dragingModel_'s place in the
    // delegate's list.
    const int to = hasDragFormat(event->mimeData()) ? indexAt(event->position()) : -1;
    const auto all = to >= 0 ? items() : std::vector<std::shared_ptr<BLModel>>{};
    // Refused unless the dragged model is in this view's list and the drop lands on a tile.
    const auto found = dragingModel_ ? std::find(all.begin(), all.end(), dragingModel_) : all.end();
    if (to < 0 || found == all.end()) {
        event->ignore();
        return;
    }
    // Both indices refer to the list as it stands before the move.
    delegete_->moveAt(static_cast<int>(found - all.begin()), to, this);
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

QString BLBrowserView::tileText(const BLModel& item) {
    return spanText(item.cutRange.start.seconds(), item.cutRange.end().seconds());
}

QMenu* BLBrowserView::rightMenu() {
    // Built once, on the first right click.
    if (rightMenu_) return rightMenu_;
    // The title names the menu only: a popped-up menu does not show it.
    rightMenu_ = new QMenu(QStringLiteral("right click"), this);
    rightMenu_->setObjectName(QStringLiteral("rightMenu"));
    rightMenu_->addAction(tr("Adjust selection area"), this, &BLBrowserView::adjust_selection_area);
    rightMenu_->addAction(tr("Delete"), this, &BLBrowserView::delete_item);
    connect(rightMenu_, &QMenu::aboutToHide, this, [this] {
        clearItemFocus();
        update();
    });
    return rightMenu_;
}

void BLBrowserView::delete_item() {
    // Taken out of rightOnModel_, so a second trigger does nothing.
    const std::shared_ptr<BLModel> item = std::move(rightOnModel_);
    rightOnModel_.reset();
    if (!item || !delegete_) return;
    // The item leaves the list: nothing here keeps it alive past the removal.
    if (dragingModel_ == item) dragingModel_.reset();
    delegete_->removeWithItem(item, this);
}

void BLBrowserView::setPlayPanelFactory(
    std::function<std::unique_ptr<BrowserPlayPanel>()> factory) {
    playPanelFactory_ = std::move(factory);
}

BrowserPlayPanel* BLBrowserView::playPanel() {
    if (!playPanel_)
        playPanel_ = playPanelFactory_ ? playPanelFactory_() : std::make_unique<PlayPanelAdapter>();
    return playPanel_.get();
}

void BLBrowserView::adjust_selection_area() {
    const std::shared_ptr<BLModel> item = rightOnModel_;
    if (!item) return;
    if (delegete_) delegete_->begin_adjust_cut_rangeOf(item, this);
    BrowserPlayPanel* panel = playPanel();
    // Without a file there is nothing to play, and the sheet (whose end parks
    // the bars again) is not shown.
    if (!panel || !panel->dialog() || item->url.isEmpty()) return;
    // The bars animation runs while the sheet is up, and sheetEnded parks it again.
    if (panel->isPlayAudio()) panel->resumeBarsAnimation();
    panel->loadItem(item->url, item);
    QPointer<BLBrowserView> alive(this);
    // The callback holds its own reference to the item and checks that the view still exists
    // before calling sheetEnded.
    Dialogs::current().showSheet(panel->dialog(), window(), [alive, item](int) {
        if (alive) alive->sheetEnded(item);
    });
}

void BLBrowserView::sheetEnded(const std::shared_ptr<BLModel>& item) {
    // The new start's picture is decoded off the GUI thread.
    QPointer<BLBrowserView> alive(this);
    BLModel::refreshCoverInBackground(item, this, [alive] {
        if (alive) alive->update();
    });
    update();
    // The delegate learns that the item's selected part may have changed.
    if (delegete_) delegete_->changeSelectedPartOf(item, this);
    if (BrowserPlayPanel* panel = playPanel_.get()) {
        // This matches the resume in adjust_selection_area.
        if (panel->isPlayAudio()) panel->parkBarsAnimation();
        panel->sheetEnded();
    }
}

bool BLBrowserView::event(QEvent* event) {
    // On a parent change, the resize watch moves to the new parent before the base handles the
    // event.
    if (event->type() == QEvent::ParentChange) watchEnclosing();
    return QWidget::event(event);
}

void BLBrowserView::watchEnclosing() {
    if (enclosing_ == parentWidget()) return;
    // Only one enclosing widget is watched at a time.
    if (enclosing_) enclosing_->removeEventFilter(this);
    enclosing_ = parentWidget();
    if (enclosing_) enclosing_->installEventFilter(this);
}

bool BLBrowserView::eventFilter(QObject* watched, QEvent* event) {
    // A parent resize rewidens the row. The event is passed on, not consumed.
    if (watched == enclosing_ && event->type() == QEvent::Resize) reload();
    return QWidget::eventFilter(watched, event);
}

}  // namespace brindle
