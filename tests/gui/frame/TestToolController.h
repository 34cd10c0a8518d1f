#pragma once

#include <QList>
#include <QUrl>

#include <vector>

#include "BLCommonRootViewController.h"
#include "BLContentFlagView.h"
#include "BLRootView.h"

namespace brindle::test {

// Stands in for a tool: a settable identifier, imports recorded, and a Save
// that sends its asset down the standard route.
class TestToolController : public BLCommonRootViewController {
  public:
    explicit TestToolController(ToolIdentifier id = ToolIdentifier::VideoTrimmer) : id_(id) {}

    ToolIdentifier toolIdentifier() const override { return id_; }
    void importURLs(const QList<QUrl>& urls) override { imported.push_back(urls); }
    std::shared_ptr<const Asset> assetForExportOptions() const override { return asset; }
    void performSave() override { saveWithParameters(asset, BLUnitPars::whole(asset), isAudio); }

    std::shared_ptr<const Asset> asset;
    bool isAudio = false;
    std::vector<QList<QUrl>> imported;
    QPointer<BLContentFlagView> content;

  protected:
    // A tool view with one content part, as a tool's interface file has.
    BLRootView* createToolView() override {
        auto* view = new BLRootView;
        view->resize(640, 400);
        content = new BLContentFlagView(view);
        return view;
    }

  private:
    ToolIdentifier id_;
};

}  // namespace brindle::test
