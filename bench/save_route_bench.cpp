// The window's save route without a person: a tool saves IN to OUT at a scale,
// answered by dialogs that pick OUT at once. Timed by bench/save-route.sh
// against brindle-cli doing the same export.
#include <QApplication>
#include <QDialog>

#include <cstdio>

#include "AnsweringDialogs.h"
#include "BLCommonRootViewController.h"
#include "BLRootView.h"
#include "BLSaveAcessViewController.h"
#include "Dialogs.h"

using namespace brindle;

using bench::AnsweringDialogs;

namespace {

class Trimmer : public BLCommonRootViewController {
  public:
    std::shared_ptr<const Asset> asset;
    ToolIdentifier toolIdentifier() const override { return ToolIdentifier::VideoTrimmer; }
    std::shared_ptr<const Asset> assetForExportOptions() const override { return asset; }
    void performSave() override { saveWithParameters(asset, BLUnitPars::whole(asset), false); }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_save_route IN OUT [SCALE]\n");
        return 2;
    }
    AnsweringDialogs dialogs(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[2])));
    Dialogs::setCurrent(&dialogs);
    Trimmer tool;
    tool.asset = FileAsset::open(argv[1]);
    if (!tool.asset) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    tool.prepareExportOptions();
    if (argc > 3) tool.save_extra_controller()->setFactor(QString(argv[3]).toFloat());
    QObject::connect(&tool, &BLCommonRootViewController::isRunningJobChanged, &app, [&] {
        if (!tool.isRunningJob()) app.quit();
    });
    tool.view()->show();
    tool.performSave();
    if (tool.isRunningJob()) app.exec();
    Dialogs::setCurrent(nullptr);
    return dialogs.failed ? 1 : 0;
}
