/*
 * Builds the Video Trimmer's view from its form; all else is inherited.
 */
#include "BLVideoCropper.h"

#include "BLRootView.h"
#include "ui_BLVideoCropper.h"

namespace brindle {

BLRootView* BLVideoCropper::createToolView() {
    return toolViewFrom<Ui::BLVideoCropper>();
}

}  // namespace brindle
