#include "BLVideoCoverter.h"

#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QVBoxLayout>

#include "BLContentFlagView.h"
#include "BLProgressPanel.h"
#include "BLRootView.h"
#include "BLSaveAcessViewController.h"
#include "BLUnitKitOC.h"
#include "Background.h"
#include "Destination.h"
#include "ui_BLVideoCoverter.h"

namespace brindle {

BLRootView* BLVideoCoverter::createToolView() {
    return toolViewFrom<Ui::BLVideoCoverter>();
}

void BLVideoCoverter::performSave() {
    if (!model() || !model()->asset) return;
    prepareExportOptions();
    const QStringList types{QStringLiteral("gif")};
    save_extra_controller()->setExportTypes(types);
    showPlan();
    QPointer<BLVideoCoverter> self(this);
    runSavePanel(types, window(), [self](const QUrl& url) {
        if (self) self->convertTo(url);
    });
}

void BLVideoCoverter::showPlan() {
    BLSaveAcessViewController* options = save_extra_controller();
    if (!options || !model() || !model()->asset) return;
    if (!plan_) {
        auto* grid = options->gif_part() ? qobject_cast<QGridLayout*>(options->gif_part()->layout())
                                         : nullptr;
        if (!grid) return;
        plan_ = new GifPlanPart;
        grid->addWidget(plan_, grid->rowCount(), 0, 1, grid->columnCount());
        plan_->attach(options);
    }
    const double movie = model()->asset->duration().seconds();
    const TimeRange range = model()->cutRange;
    plan_->setPlan(int(BLUnitKitOC::frameTimes(movie, range).size()),
                   BLUnitKitOC::samplingInterval(movie, range));
}

void BLVideoCoverter::stopProcessing() {
    BLRootViewController::stopProcessing();
    ocStop_->setBoolValue(true);
}

void BLVideoCoverter::convertTo(const QUrl& url) {
    if (!model() || !model()->asset) return;
    const std::shared_ptr<const Asset> asset = model()->asset;
    // Refused before the sheet opens: the exporter would read the file it writes.
    if (auto refused = refuseSourceAsDestination(QFile::encodeName(url.toLocalFile()).toStdString(),
                                                 asset->sourceFiles())) {
        Dialogs::current().alert(window(), *refused, AlertStyle::ApplicationModal);
        return;
    }
    const BLSaveAcessViewController* options = save_extra_controller();
    const double factor = options ? double(options->factor()) : 1.0;
    const double delay = options ? options->deleayTime() : 0.05;
    const int loop = options ? options->gifLoopValue() : 0;

    showProgressPanel();
    ocStop_->setBoolValue(false);
    stopCommand()->setBoolValue(false);
    setRunningJob(true);

    // The worker touches no part of this controller; the GUI thread checks
    // that the controller and this conversion are still there.
    QPointer<BLVideoCoverter> self(this);
    const std::shared_ptr<BLBool> stop = ocStop_;
    // Quitting sets only the common flag; the exporter reads its own.
    const std::shared_ptr<BLBool> common = stopCommand();
    auto hop = progressHop();
    auto schedule = [stop, common, hop](double fraction) {
        if (common->boolValue()) stop->setBoolValue(true);
        hop(float(fraction));
    };
    const TimeRange range = model()->cutRange;
    runInBackground([self, asset, range, stop, factor, delay, loop, url, schedule] {
        BLError failure;
        bool finished = false;
        BLUnitKitOC::convertVAssetToGif(
            asset, range, stop, factor, delay, loop, url, false, schedule,
            [&finished](bool ok) { finished = ok; }, &failure);
        std::optional<BLError> error;
        if (!finished) {
            // The user is told the general failure; the reason stays in the detail.
            error = failure;
            if (failure.domain != BLError::kDomain || failure.code != 4097)
                error = BLError::operationFailed(failure.detail);
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, error, url] {
                if (self) self->endJob(error, url);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace brindle
