/*
 * Builds the cropper tool's view, a new root view filled in from its generated form.
 */
#include "BLVideoCropper.h"

#include "BLRootView.h"
#include "ui_BLVideoCropper.h"

namespace brindle {

BLRootView* BLVideoCropper::createToolView() {
    auto* view = new BLRootView;
    Ui::BLVideoCropper ui;
    ui.setupUi(view);
    return view;
}

}  // namespace brindle
