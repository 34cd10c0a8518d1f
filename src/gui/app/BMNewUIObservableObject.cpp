/*
 * Stores the redraw flag and emits isNeedUpdateChanged only when its value actually flips.
 */
#include "BMNewUIObservableObject.h"

namespace brindle {

void BMNewUIObservableObject::setNeedUpdate(bool on) {
    if (on == isNeedUpdate_) return;
    isNeedUpdate_ = on;
    emit isNeedUpdateChanged();
}

}  // namespace brindle
