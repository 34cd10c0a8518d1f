// The window's save route without a person: a tool saves IN to OUT at a scale,
// answered by dialogs that pick OUT at once. Timed by bench/save-route.sh
// against brindle-cli doing the same export.
#include <QApplication>
#include <QDialog>

#include <cstdio>

#include "BLCommonRootViewController.h"
#include "BLRootView.h"
#include "BLSaveAcessViewController.h"
#include "Dialogs.h"

using namespace brindle;

namespace {

class AnsweringPanel : public SavePanel {
  public:
    explicit AnsweringPanel(QUrl answer) : answer_(std::move(answer)) {}
    void setAllowedExtensions(const QStringList& e) override { allowed_ = e; }
    QStringList allowedExtensions() const override { return allowed_; }
    void setAccessory(QWidget* a) override { accessory_ = a; }
    QWidget* accessory() const override { return accessory_; }
    void begin(QWidget*, std::function<void(std::optional<QUrl>)> done) override { done(answer_); }

  private:
    QUrl answer_;
    QStringList allowed_;
    QWidget* accessory_ = nullptr;
};

class AnsweringDialogs : public Dialogs {
  public:
    explicit AnsweringDialogs(QUrl answer) : answer_(std::move(answer)) {}
    void openFiles(QWidget*, ImportKind, bool, const QString&,
                   std::function<void(QList<QUrl>)> done) override {
        done({});
    }
    void showSheet(QDialog* dialog, QWidget*, std::function<void(int)> done) override {
        QObject::connect(
            dialog, &QDialog::finished, dialog, [done](int r) { done(r); },
            Qt::SingleShotConnection);
        dialog->show();
    }
    std::unique_ptr<SavePanel> createSavePanel() override {
        return std::make_unique<AnsweringPanel>(answer_);
    }
    void alert(QWidget*, const BLError& error, AlertStyle) override {
        std::fprintf(stderr, "%s\n", error.summary().c_str());
        failed = true;
    }
    void reveal(const QUrl&) override {}
    bool failed = false;

  private:
    QUrl answer_;
};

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
