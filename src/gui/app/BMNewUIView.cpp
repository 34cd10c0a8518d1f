/*
 * Builds the navigation look: the feature table and a detail area side by side, and a toolbar with
 * three module buttons and an appearance switch placed between two stretching spacers. The module
 * buttons pass their press to the delegate, which changes the module; the model's signals then
 * call refresh, which reloads the table and recolours every button from the palette, highlighting
 * the current module. The appearance button toggles the appearance and lights itself for a short
 * flash that a one-shot timer ends.
 */
#include "BMNewUIView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QToolBar>
#include <QToolButton>

#include "Appearance.h"
#include "BMFeatureTable.h"
#include "BMNewUIObservableObject.h"
#include "TimerSource.h"
#include "ToolNavigation.h"

namespace brindle {

BMNewUIView::BMNewUIView(ToolNavigation* delegete, BMNewUIObservableObject* model, QWidget* parent)
    : QWidget(parent),
      delegete_(delegete),
      model_(model),
      featureTable_(new BMFeatureTable(model, this)),
      detail_(new QWidget(this)) {
    setObjectName(QStringLiteral("navigationView"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(featureTable_);
    // Stretch factor 1 gives the detail area all width left over after the fixed-width table.
    layout->addWidget(detail_, 1);
    auto* detailLayout = new QHBoxLayout(detail_);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detail_->setObjectName(QStringLiteral("detail"));
    detail_->setMinimumSize(0, 0);
    detail_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    // Made without a parent so the window can take it; the destructor deletes it through the
    // QPointer, which is null if the window has already deleted it.
    toolBar_ = new QToolBar;
    toolBar_->setObjectName(QStringLiteral("toolBar"));
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    toolBar_->toggleViewAction()->setEnabled(false);
    toolBar_->setIconSize(QSize(32, 32));
    auto spacer = [] {
        auto* s = new QWidget;
        s->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        return s;
    };
    toolBar_->addWidget(spacer());
    // Index-aligned with names and with buttons_: 0 video, 1 audio, 2 help, 3 appearance, the
    // order that the accessors, the connects and refresh rely on. QT_TR_NOOP only marks the text;
    // tr translates it below.
    const char* titles[] = {QT_TR_NOOP("Video"), QT_TR_NOOP("Audio"), QT_TR_NOOP("Help"),
                            QT_TR_NOOP("Appearance")};
    const char* names[] = {"video", "audio", "chelp", "appearance"};
    for (int i = 0; i < 4; ++i) {
        auto* button = new QToolButton;
        button->setObjectName(QLatin1String(names[i]));
        button->setText(tr(titles[i]));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(32, 32));
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        toolBar_->addWidget(button);
        buttons_[i] = button;
    }
    toolBar_->addWidget(spacer());

    // Each module button passes itself as sender; the null check covers a view built without a
    // delegate.
    connect(buttons_[0], &QToolButton::clicked, this, [this] {
        if (delegete_) delegete_->goVideoWithSender(buttons_[0]);
    });
    connect(buttons_[1], &QToolButton::clicked, this, [this] {
        if (delegete_) delegete_->goAudioWithSender(buttons_[1]);
    });
    connect(buttons_[2], &QToolButton::clicked, this, [this] {
        if (delegete_) delegete_->goHelpWithSender(buttons_[2]);
    });
    connect(buttons_[3], &QToolButton::clicked, this, &BMNewUIView::toggleAppearance);

    // A toggled flag redraws at once.
    connect(model_, &BMNewUIObservableObject::isNeedUpdateChanged, this, &BMNewUIView::refresh);
    // Queued, since willChange is sent before the model changes; the refresh runs once control
    // returns to the event loop, when the new state can be read.
    connect(model_, &BMNewUIObservableObject::willChange, this, &BMNewUIView::refresh,
            Qt::QueuedConnection);
    refresh();
}

BMNewUIView::~BMNewUIView() {
    // The toolbar lives in the window; it goes with the look.
    delete toolBar_.data();
}

// The content is reparented into the detail area and added to its layout, so the detail area owns
// it from then on.
void BMNewUIView::setDetail(QWidget* content) {
    content->setParent(detail_);
    detail_->layout()->addWidget(content);
    content->show();
}

// Icon and text take the same colour, Highlight when lit and WindowText otherwise, both read from
// the view's current palette; the "highlighted" property is set for style sheets or tests to read.
void BMNewUIView::paintButton(QToolButton* button, const QString& image, bool highlighted) {
    const QColor colour = palette().color(highlighted ? QPalette::Highlight : QPalette::WindowText);
    button->setIcon(BLToolCatalogue::icon(image, colour));
    QPalette p = button->palette();
    p.setColor(QPalette::ButtonText, colour);
    p.setColor(QPalette::WindowText, colour);
    button->setPalette(p);
    button->setProperty("highlighted", highlighted);
}

void BMNewUIView::refresh() {
    featureTable_->refresh();
    // Without a delegate the video button is the one shown as current.
    const BLModule module = delegete_ ? delegete_->currentModule() : BLModule::video;
    paintButton(buttons_[0], QStringLiteral("f_video"), module == BLModule::video);
    paintButton(buttons_[1], QStringLiteral("f_audio"), module == BLModule::audio);
    paintButton(buttons_[2], QStringLiteral("f_help"), module == BLModule::help);
    paintButton(buttons_[3], QStringLiteral("f_appstyle"), appearanceHighlighted_);
}

// Each press relights the button and starts the 150 ms flash again; when the timer fires it clears
// the light and redraws.
void BMNewUIView::toggleAppearance() {
    appearance::toggle();
    appearanceHighlighted_ = true;
    // The timer is made on the first press and reused; it is owned through appearanceTimer_, so
    // the `this` its callback captures lives as long as the timer does.
    if (!appearanceTimer_) {
        appearanceTimer_ = TimerSource::current().createTimer();
        appearanceTimer_->setSingleShot(true);
        appearanceTimer_->onTimeout = [this] {
            appearanceHighlighted_ = false;
            refresh();
        };
    }
    appearanceTimer_->start(appearanceFlashMs);
    refresh();
}

// The base handler runs first so the new palette is in place before refresh reads colours from it.
void BMNewUIView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Colours that come from the palette follow a switch of appearance.
    if (event->type() == QEvent::PaletteChange) refresh();
}

}  // namespace brindle
