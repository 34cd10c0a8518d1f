#include "BLTopViewController.h"

#include <QEvent>
#include <QWidget>

#include "Tint.h"
#include "ui_BLTopViewController.h"

// The library's pictures are linked in only when something asks for them.
static void initFrameworkImages() {
    Q_INIT_RESOURCE(brindle_frame_images);
}

namespace brindle {

BLTopViewController::BLTopViewController(QObject* parent)
    : QObject(parent), ui_(std::make_unique<Ui::BLTopViewController>()) {
    initFrameworkImages();
    auto* view = new QWidget;
    ui_->setupUi(view);
    view_ = view;
    // Drags pass through every part of the area to the tool's view below.
    for (auto* child : view->findChildren<QWidget*>()) child->setAcceptDrops(false);
    connect(ui_->importButton, &QPushButton::clicked, this, &BLTopViewController::importRequested);
    connect(this, &BLTopViewController::messageChanged, this,
            [this] { ui_->messageLabel->setText(message()); });
    ui_->messageLabel->setText(message());
    view->installEventFilter(this);
    retint();
}

BLTopViewController::~BLTopViewController() {
    // The view may already belong to (and have gone with) a tool's view.
    delete view_.data();
}

void BLTopViewController::setType(BLTopViewType type) {
    type_ = type;
    announceMessage();
}

void BLTopViewController::set_custom_show_content(const QString& text) {
    custom_ = text;
    announceMessage();
}

void BLTopViewController::announceMessage() {
    emit messageChanged();
}

QString BLTopViewController::message() const {
    if (!custom_.isNull()) return custom_;
    if (type_ == BLTopViewType::video)
        return tr(
            "Drag and drop a video file here, or click the \"Import...\" button to import a "
            "video file.");
    return tr(
        "Drag and drop an audio file here, or click the \"Import...\" button to import an "
        "audio file.");
}

// The icon is a template: drawn in the palette's placeholder-text colour, so
// it follows light and dark themes.
void BLTopViewController::retint() {
    const QSize size = ui_->iconView->minimumSize().expandedTo(QSize(64, 64));
    const qreal dpr = view_ ? view_->devicePixelRatioF() : 1.0;
    static const QIcon shape(QStringLiteral(":/images/f_drop.svg"));
    icon_ = tintedPixmap(shape, size, dpr, view_->palette().color(QPalette::PlaceholderText),
                         TintLaying::ThroughShape);
    ui_->iconView->setPixmap(icon_);
}

bool BLTopViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::PaletteChange) retint();
    return QObject::eventFilter(watched, event);
}

}  // namespace brindle
