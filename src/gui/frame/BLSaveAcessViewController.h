#pragma once

#include <memory>

#include "BLRootSaveAcessViewController.h"

namespace Ui {
class BLSaveAcessViewController;
}

namespace brindle {

// The export options with their controls, loaded from the interface file and
// bound both ways to the options.
class BLSaveAcessViewController : public BLRootSaveAcessViewController {
    Q_OBJECT
  public:
    explicit BLSaveAcessViewController(QObject* parent = nullptr);
    ~BLSaveAcessViewController() override;

    Ui::BLSaveAcessViewController* ui() const { return ui_.get(); }

  private:
    void bind();
    std::unique_ptr<QWidget> holder_;  // the loaded file's root, until parts move out
    std::unique_ptr<Ui::BLSaveAcessViewController> ui_;
};

}  // namespace brindle
