/*
 * Keeps the trim parts as QListWidget items, each holding its time range exactly in a data role,
 * and draws them along the slider in a mouse-transparent overlay. TrimParts wires the view's
 * buttons, a Delete shortcut in the list and an A shortcut for the window. Each add, remove, edit
 * of the selected part, clear or drag reorder ends in renumber and partsChanged, which relabel the
 * items, refresh the totals and buttons, and repaint the overlay. It also builds the preview
 * ranges and the save dialog's accessory, which picks joined or per-part output.
 */
#include "TrimParts.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <cmath>

#include "BLSliderView.h"
#include "TimeText.h"
#include "ui_TrimPartsView.h"

namespace brindle {

namespace {

// rangeData and rangeOf must agree on this role and on the four-entry layout stored under it.
constexpr int kRangeRole = Qt::UserRole;

// A range kept exactly in an item: start and length as value and scale.
QVariant rangeData(const TimeRange& r) {
    // Value and timescale are stored separately rather than as seconds, so the range reads back
    // without rounding.
    return QVariantList{qlonglong(r.start.value), r.start.timescale, qlonglong(r.duration.value),
                        r.duration.timescale};
}

TimeRange rangeOf(const QListWidgetItem* item) {
    const QVariantList v = item->data(kRangeRole).toList();
    // Anything but four entries reads back as the zero range.
    if (v.size() != 4) return TimeRange::zero();
    return TimeRange(MediaTime(v[0].toLongLong(), v[1].toInt()),
                     MediaTime(v[2].toLongLong(), v[3].toInt()));
}

// The parts drawn along the slider's chute, under its handles' line; the
// slider gets every press.
class PartsOverlay : public QWidget {
  public:
    PartsOverlay(BLSliderView* slider, const TrimParts* parts) : QWidget(slider), parts_(parts) {
        // Presses fall through to the slider beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("partsOverlay"));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        auto* slider = static_cast<BLSliderView*>(parentWidget());
        // Without a movie length there is nothing to place the parts against.
        if (!slider || slider->duration() <= 0) return;
        QPainter p(this);
        QColor fill = palette().color(QPalette::Highlight);
        fill.setAlpha(150);
        // The bars sit 5 px below the middle of the slider's safe area and are 4 px high. Each is
        // at least 2 px wide, so a very short part stays visible. They are numbered from 1 in list
        // order, in 8 px text below.
        const double y = slider->safeAreaRect().center().y() + 5;
        int n = 1;
        for (const TimeRange& part : parts_->parts()) {
            const double x0 = slider->xForTime(part.start.seconds());
            const double x1 = slider->xForTime(part.end().seconds());
            p.fillRect(QRectF(x0, y, std::max(2.0, x1 - x0), 4), fill);
            p.setPen(palette().color(QPalette::WindowText));
            QFont f = p.font();
            f.setPixelSize(8);
            p.setFont(f);
            p.drawText(QPointF(x0 + 1, y + 12), QString::number(n++));
        }
    }

  private:
    const TrimParts* parts_;
};

}  // namespace

TrimPartsView::TrimPartsView(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::TrimPartsView>()) {
    ui_->setupUi(this);
}

TrimPartsView::~TrimPartsView() = default;

TrimParts::TrimParts(TrimPartsView* view, BLSliderView* slider, QWidget* keyScope, QObject* parent)
    : QObject(parent), view_(view), slider_(slider) {
    Ui::TrimPartsView* ui = view->ui();
    connect(ui->addPartButton, &QPushButton::clicked, this, &TrimParts::addRequested);
    connect(ui->deletePartButton, &QPushButton::clicked, this, &TrimParts::removeSelected);
    connect(ui->previewCutButton, &QPushButton::clicked, this, [this] {
        if (previewing_) {
            emit previewStopRequested();
            return;
        }
        // Scope index 0 previews only 2 s on each side of every seam; any other index plays the
        // whole parts.
        const bool seams = view_->ui()->previewScopeBox->currentIndex() == 0;
        emit previewRequested(seams ? seamRanges(parts(), MediaTime(2, 1)) : parts());
    });
    // Delete in the list; A wherever the focus is while the tool shows (a
    // text field keeps its letters: it takes them before any shortcut).
    auto* remove = new QShortcut(QKeySequence::Delete, ui->partsList);
    // Active only while the list has focus.
    remove->setContext(Qt::WidgetShortcut);
    connect(remove, &QShortcut::activated, this, &TrimParts::removeSelected);
    // With no key scope, the shortcut hangs on the parts view and still fires anywhere in its
    // window.
    auto* add = new QShortcut(QKeySequence(Qt::Key_A), keyScope ? keyScope : view);
    add->setContext(Qt::WindowShortcut);
    connect(add, &QShortcut::activated, this, &TrimParts::addRequested);
    connect(ui->partsList, &QListWidget::itemSelectionChanged, this, [this] {
        const int row = selectedRow();
        view_->ui()->deletePartButton->setEnabled(row >= 0);
        // Selecting a part emits its range; clearing the selection only disables Delete.
        if (row >= 0) emit partChosen(rangeOf(view_->ui()->partsList->item(row)));
    });
    // Dragged into another order.
    connect(ui->partsList->model(), &QAbstractItemModel::rowsMoved, this, [this] {
        // Rows were reordered, so the numbers in the labels are rebuilt.
        renumber();
        emit partsChanged();
    });
    connect(this, &TrimParts::partsChanged, this, [this] {
        if (overlay_) overlay_->update();
    });
    if (slider) {
        // The overlay is a child of the slider; the event filter keeps its geometry matched to the
        // slider's.
        overlay_ = new PartsOverlay(slider, this);
        slider->installEventFilter(this);
        placeOverlay();
        overlay_->show();
    }
    // Sets the empty-list label and the button states from the start.
    renumber();
}

TrimParts::~TrimParts() {
    // The overlay belongs to the slider, not to this object, so it is deleted here; if the slider
    // already took it along, the QPointer is null.
    delete overlay_.data();
}

std::vector<TimeRange> TrimParts::seamRanges(const std::vector<TimeRange>& parts,
                                             const MediaTime& around) {
    std::vector<TimeRange> ranges;
    // Fewer than two parts have no seam and come back unchanged.
    if (parts.size() < 2) return parts;
    for (size_t i = 0; i < parts.size(); ++i) {
        const MediaTime start = parts[i].start;
        const MediaTime end = parts[i].end();
        // Its head follows the seam before it, its tail leads to the seam after.
        const MediaTime headEnd = i > 0 ? std::min(end, start + around) : start;
        const MediaTime tailStart = i + 1 < parts.size() ? std::max(start, end - around) : end;
        // A middle part too short for a separate head and tail is kept whole. E.g. with 2 s and
        // parts 0–10, 20–23 and 30–40, the result is 8–10, 20–23 and 30–32: the middle part's tail
        // start, 21, is not after its head end, 22.
        if (i > 0 && i + 1 < parts.size() && tailStart <= headEnd) {
            ranges.push_back(parts[i]);
            continue;
        }
        if (i > 0) ranges.push_back(TimeRange::fromStartEnd(start, headEnd));
        if (i + 1 < parts.size()) ranges.push_back(TimeRange::fromStartEnd(tailStart, end));
    }
    return ranges;
}

void TrimParts::setPreviewing(bool previewing) {
    previewing_ = previewing;
    if (!view_) return;
    Ui::TrimPartsView* ui = view_->ui();
    ui->previewCutButton->setText(previewing ? tr("Stop preview") : tr("Preview cut"));
    // A preview needs at least two parts to have a seam, but Stop stays enabled while previewing.
    ui->previewCutButton->setEnabled(previewing || count() >= 2);
    // The scope cannot change during a preview.
    ui->previewScopeBox->setEnabled(!previewing);
}

std::vector<TimeRange> TrimParts::parts() const {
    std::vector<TimeRange> out;
    if (!view_) return out;
    const QListWidget* list = view_->ui()->partsList;
    // List order, including any drag, is the order of the parts.
    for (int i = 0; i < list->count(); ++i) out.push_back(rangeOf(list->item(i)));
    return out;
}

int TrimParts::count() const {
    return view_ ? view_->ui()->partsList->count() : 0;
}

int TrimParts::selectedRow() const {
    if (!view_) return -1;
    const QListWidget* list = view_->ui()->partsList;
    const auto selected = list->selectedItems();
    // Returns the first selected item's row, or -1 when nothing is selected or the view is gone.
    return selected.isEmpty() ? -1 : list->row(selected.front());
}

void TrimParts::select(int row) {
    if (!view_) return;
    QListWidget* list = view_->ui()->partsList;
    // An out-of-range row, including -1, clears both the selection and the current row.
    if (row < 0 || row >= list->count()) {
        list->clearSelection();
        list->setCurrentRow(-1);
        return;
    }
    // ClearAndSelect leaves exactly this one row selected.
    list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

void TrimParts::addPart(const TimeRange& range) {
    // Invalid, zero-length and negative ranges are ignored, and so is any call once the view is
    // gone.
    if (!view_ || !range.isValid() || range.duration <= MediaTime::zero()) return;
    QListWidget* list = view_->ui()->partsList;
    auto* item = new QListWidgetItem;
    item->setData(kRangeRole, rangeData(range));
    // Items can be dragged but not dropped onto, so a drag reorders rows instead of landing on an
    // item.
    item->setFlags(item->flags() | Qt::ItemIsDragEnabled);
    item->setFlags(item->flags() & ~Qt::ItemIsDropEnabled);
    list->addItem(item);
    // Nothing stays selected, so selectionEdited changes no part until the user chooses one.
    select(-1);
    renumber();
    emit partsChanged();
}

void TrimParts::removeSelected() {
    const int row = selectedRow();
    if (row < 0) return;
    // takeItem only detaches the item from the list, so it is deleted here.
    delete view_->ui()->partsList->takeItem(row);
    select(-1);
    renumber();
    emit partsChanged();
}

void TrimParts::clear() {
    if (!view_) return;
    view_->ui()->partsList->clear();
    renumber();
    emit partsChanged();
}

void TrimParts::selectionEdited(const TimeRange& range) {
    const int row = selectedRow();
    if (row < 0) return;
    QListWidgetItem* item = view_->ui()->partsList->item(row);
    // An unchanged range emits nothing.
    if (rangeOf(item) == range) return;
    item->setData(kRangeRole, rangeData(range));
    renumber();
    emit partsChanged();
}

void TrimParts::renumber() {
    if (!view_) return;
    Ui::TrimPartsView* ui = view_->ui();
    double total = 0;
    for (int i = 0; i < ui->partsList->count(); ++i) {
        QListWidgetItem* item = ui->partsList->item(i);
        const TimeRange r = rangeOf(item);
        // Lengths are summed in seconds for the total label.
        total += r.duration.seconds();
        // The one time rule of every label, so a part reads as the fields that
        // made it; the length on a line of its own, so the list is not clipped.
        item->setText(tr("%1.  %2 – %3\n      (%4)")
                          .arg(i + 1)
                          .arg(timeText(r.start.seconds()), timeText(r.end().seconds()),
                               spanText(r.start.seconds(), r.end().seconds())));
    }
    // Delete is enabled only while a row is selected.
    ui->deletePartButton->setEnabled(selectedRow() >= 0);
    const int n = ui->partsList->count();
    ui->previewCutButton->setEnabled(n >= 2 || previewing_);
    // The total is shown to two decimals; e.g. parts of 1.5 s and 2.25 s read "2 parts, 3.75 s in
    // all".
    const QString length = QString::number(total, 'f', 2);
    ui->partsTotalLabel->setText(n == 0   ? tr("No parts: Save writes the selection")
                                 : n == 1 ? tr("1 part, %1 s").arg(length)
                                          : tr("%1 parts, %2 s in all").arg(n).arg(length));
}

QWidget* TrimParts::saveAccessory(QWidget* options) {
    // Each call replaces the previous accessory; if the dialog has already deleted it, the
    // QPointer is null and this does nothing.
    delete accessory_.data();
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("partsSaveAccessory"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    if (options) {
        // The given options move into the box's layout and become the box's children.
        layout->addWidget(options);
        options->show();
    }
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(tr("Save the parts as:"), box);
    auto* choice = new QComboBox(box);
    choice->setObjectName(QStringLiteral("partsSaveChoice"));
    choice->addItem(tr("One file, parts joined in list order"));
    choice->addItem(tr("One file per part (NAME-1, NAME-2, …)"));
    // The choice starts from the last answer and writes back to split_ on every change, so it
    // carries over to later saves.
    choice->setCurrentIndex(split_ ? 1 : 0);
    connect(choice, &QComboBox::currentIndexChanged, this, [this](int i) { split_ = i == 1; });
    row->addWidget(label);
    row->addWidget(choice, 1);
    layout->addLayout(row);
    accessory_ = box;
    choice_ = choice;
    return box;
}

bool TrimParts::eventFilter(QObject* watched, QEvent* event) {
    // Resize and Show keep the overlay covering the whole slider.
    if (watched == slider_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        placeOverlay();
    return QObject::eventFilter(watched, event);
}

void TrimParts::placeOverlay() {
    if (!overlay_ || !slider_) return;
    overlay_->setGeometry(slider_->rect());
    // Raised above its sibling widgets inside the slider, then repainted at the new size.
    overlay_->raise();
    overlay_->update();
}

}  // namespace brindle
