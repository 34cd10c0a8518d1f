/*
 * The base controller keeps the list of items and rebuilds the composition; this class builds that
 * composition from the shared recipe and saves all of it. After each rebuild, the joined outline
 * is computed on a background thread and handed back through a queued call. It is shown only if
 * its serial is still the newest, and it is redrawn whenever the player view is resized.
 */
#include "BLAudioJoiner.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainterPath>

#include "AudioRecipes.h"
#include "BLRootView.h"
#include "BLRootViewController.h"
#include "Background.h"
#include "KTMediaWaveHander.h"
#include "ui_BLAudioJoiner.h"

namespace brindle {

namespace {
// The waveform area lies this far inside the view's top and bottom edges.
constexpr double kWaveInsetDy = 2;
}  // namespace

BLRootView* BLAudioJoiner::createToolView() {
    return toolViewFrom<Ui::BLAudioJoiner>();
}

void BLAudioJoiner::loadView() {
    BLJoinerController::loadView();
    // The renderer's mix of the joined composition, streamed block by block
    // into the outline, as the export would write it.
    if (!outlineSource_)
        outlineSource_ = [](const std::shared_ptr<const Asset>& joined, const StopToken& stop) {
            KTWaveStreamOptions options;
            // The stop token lets a superseded stream end early.
            options.stop = stop;
            return KTMediaWaveHander::streamWavePoints(joined, 1, 1, options);
        };
    autoPlayView_ = view()->findChild<BLAudioPlayerView*>(QStringLiteral("autoPlayView"));
    if (autoPlayView_) {
        autoPlayView_->setPlayer(player());
        // The filter lets eventFilter redraw the outline when the view is resized.
        autoPlayView_->installEventFilter(this);
    }
}

// The same recipe `brindle-cli audio-join` runs.
std::shared_ptr<Composition> BLAudioJoiner::joinedComposition(
    const std::vector<std::shared_ptr<BLModel>>& items) const {
    return audio_recipes::joinedComposition(items);
}

void BLAudioJoiner::performSave() {
    const std::shared_ptr<Composition> c = joined();
    // With no joined composition there is nothing to save.
    if (!c) return;
    saveWithParameters(c, audio_recipes::wholeRecord(c), true);
}

void BLAudioJoiner::playheadMoved(const MediaTime&, double fraction) {
    if (!autoPlayView_) return;
    autoPlayView_->setPlayProgress(fraction);
}

void BLAudioJoiner::setJoinedOutlineSource(JoinedOutlineSource source) {
    outlineSource_ = std::move(source);
}

void BLAudioJoiner::compositionRebuilt(const std::shared_ptr<Composition>& joined) {
    requestJoinedOutline(joined);
}

void BLAudioJoiner::requestJoinedOutline(const std::shared_ptr<Composition>& joined) {
    // Only the newest composition's outline may be shown: older requests are
    // stopped, and their results dropped should they still arrive.
    outlineStop_.requestStop();
    // Each request gets a new token. The earlier job keeps its own copy of the old token, which
    // was just stopped.
    outlineStop_ = StopToken::create();
    // If request 1 is still running when request 2 starts, its result arrives while outlineSerial_
    // is 2, so it is dropped.
    const quint64 serial = ++outlineSerial_;
    // Clearing the outline keeps a resize during loading from redrawing the old composition's
    // outline.
    outline_.reset();
    if (autoPlayView_) {
        autoPlayView_->setWavePath(std::nullopt);
        autoPlayView_->setIsInvalid(false);
        autoPlayView_->setIsloading(true);
        autoPlayView_->update();
    }
    // Without a source or a composition, the view stays in its loading state with no outline.
    if (!outlineSource_ || !joined) return;
    QPointer<BLAudioJoiner> self(this);
    // Shared ownership keeps the composition alive while the background job reads it.
    std::shared_ptr<const Asset> asset = joined;
    // The source is captured by value, so setting a new source later does not change a job that is
    // already running.
    runInBackground([self, serial, asset, stop = outlineStop_, source = outlineSource_] {
        QList<QPointF> points = source(asset, stop);
        // Results go back to the GUI thread through the application object. The pointer is checked
        // there, since the controller may be gone by then.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, serial, points = std::move(points)]() mutable {
                if (self) self->applyOutline(serial, std::move(points));
            },
            Qt::QueuedConnection);
    });
}

void BLAudioJoiner::applyOutline(quint64 serial, QList<QPointF> outline) {
    // Stale results are counted too, because counting comes before the serial check.
    ++finishedOutlines_;
    if (serial != outlineSerial_) return;
    outline_ = std::move(outline);
    showOutline();
}

void BLAudioJoiner::showOutline() {
    if (!autoPlayView_ || !outline_) return;
    autoPlayView_->setIsloading(false);
    // An empty outline, from a failure or a stop, marks the view invalid instead of drawing.
    if (outline_->isEmpty()) {
        autoPlayView_->setIsInvalid(true);
        return;
    }
    const double inset = BLAudioPlayerView::insetByDx;
    // The path fits inside the view less the inset on each side. With an inset of 10, a 300 x 80
    // view gives a 280 x 76 area.
    QPainterPath path =
        KTMediaWaveHander::wavePathFor(*outline_, autoPlayView_->width() - 2 * inset,
                                       autoPlayView_->height() - 2 * kWaveInsetDy, inset);
    autoPlayView_->setIsInvalid(false);
    autoPlayView_->setWavePath(std::move(path));
}

bool BLAudioJoiner::eventFilter(QObject* watched, QEvent* event) {
    // The outline is redrawn to the view's new size.
    if (watched == autoPlayView_ && event->type() == QEvent::Resize) showOutline();
    return BLJoinerController::eventFilter(watched, event);
}

}  // namespace brindle
