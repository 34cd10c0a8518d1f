/*
 * Builds the note from its Ui form and gives it a fixed object name, which is how at most one note
 * per area is found and replaced. Its timer comes from TimerSource::current(), so tests can step
 * time. An event filter on the area moves the note whenever the area is resized.
 */
#include "SavedNote.h"

#include <QEvent>
#include <QFileInfo>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

#include "Dialogs.h"
#include "TimerSource.h"
#include "ui_SavedNote.h"

namespace brindle {

namespace {
const char* const kNoteName = "savedNote";
constexpr int kMargin = 8;
}  // namespace

SavedNote* SavedNote::show(QWidget* area, const QUrl& file) {
    if (!area) return nullptr;
    // The old note is deleted at once, not later, so it is gone before the new one is made.
    // `delete` on null does nothing.
    delete shownOver(area);
    auto* note = new SavedNote(area, file);
    note->place();
    // The static `show` hides QWidget::show, so the base class's show is named explicitly.
    note->QFrame::show();
    note->raise();
    return note;
}

SavedNote* SavedNote::shownOver(QWidget* area) {
    return area ? area->findChild<SavedNote*>(QLatin1String(kNoteName), Qt::FindDirectChildrenOnly)
                : nullptr;
}

SavedNote::SavedNote(QWidget* area, const QUrl& file)
    : QFrame(area),
      ui_(new Ui::SavedNote),
      timer_(TimerSource::current().createTimer()),
      file_(file) {
    ui_->setupUi(this);
    // shownOver looks notes up by this name among the area's direct children.
    setObjectName(QLatin1String(kNoteName));
    setFocusPolicy(Qt::NoFocus);
    ui_->textLabel->setText(tr("Saved %1").arg(QFileInfo(file.toLocalFile()).fileName()));
    connect(ui_->showButton, &QPushButton::clicked, this,
            [this] { Dialogs::current().reveal(file_); });
    // deleteLater is used because the note is still inside its own signal handler. The timer is
    // owned by `timer_`, so it dies with the note and cannot fire afterwards.
    connect(ui_->closeButton, &QToolButton::clicked, this, &QObject::deleteLater);
    timer_->setSingleShot(true);
    timer_->onTimeout = [this] { deleteLater(); };
    timer_->start(kShownMs);
    area->installEventFilter(this);
}

SavedNote::~SavedNote() = default;

QString SavedNote::text() const {
    return ui_->textLabel->text();
}

bool SavedNote::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) place();
    return QFrame::eventFilter(watched, event);
}

// In the bottom left corner of the area: tools keep their Save button at the
// bottom right and nothing else on that row, so the note covers no control.
void SavedNote::place() {
    QWidget* area = parentWidget();
    if (!area) return;
    adjustSize();
    // A note larger than its area is cut to the area's size instead of spilling past it.
    const QSize size = sizeHint().boundedTo(area->size());
    resize(size);
    // For a 400 x 300 area and a 200 x 40 note, x = min(8, 200) = 8 and y = max(0, 300 - 40 - 2) =
    // 258. In an area only 205 wide, x becomes min(8, 5) = 5, so the note still stays inside.
    move(std::min(kMargin, std::max(0, area->width() - size.width())),
         std::max(0, area->height() - size.height() - kMargin / 4));
}

}  // namespace brindle
