/*
 * Saves the selected part of the movie as a GIF. performSave limits the export options to gif,
 * adds or updates a plan row in their GIF section showing the frame count and sampling interval,
 * and opens the save panel. Once a destination is chosen, convertTo builds GifJob settings from
 * the model's asset and cut range plus the options, and hands the job to run.
 */
#include "BLVideoCoverter.h"

#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QVBoxLayout>

#include "BLContentFlagView.h"
#include "BLProgressPanel.h"
#include "BLRootView.h"
#include "BLSaveAcessViewController.h"
#include "GifJob.h"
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
    // The panel's callback may come after this controller is gone; the QPointer then turns it into
    // a no-op.
    QPointer<BLVideoCoverter> self(this);
    runSavePanel(types, window(), [self](const QUrl& url) {
        if (self) self->convertTo(url);
    });
}

void BLVideoCoverter::showPlan() {
    BLSaveAcessViewController* options = save_extra_controller();
    if (!options || !model() || !model()->asset) return;
    // The plan row is made once and appended as a new row spanning every column of the GIF
    // options' grid.
    if (!plan_) {
        auto* grid = options->gif_part() ? qobject_cast<QGridLayout*>(options->gif_part()->layout())
                                         : nullptr;
        // Options without a grid layout get no plan row.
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

void BLVideoCoverter::convertTo(const QUrl& url) {
    if (!model() || !model()->asset) return;
    const BLSaveAcessViewController* options = save_extra_controller();
    GifJob::Settings settings;
    settings.asset = model()->asset;
    settings.range = model()->cutRange;
    // Without export options the job uses scale 1, a 0.05 delay and a loop value of 0.
    settings.factor = options ? double(options->factor()) : 1.0;
    settings.delay = options ? options->deleayTime() : 0.05;
    settings.loop = options ? options->gifLoopValue() : 0;
    settings.destination = url;
    run(std::make_shared<GifJob>(std::move(settings)));
}

}  // namespace brindle
