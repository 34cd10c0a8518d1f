#include "MixerSlots.h"

namespace brindle {

void MixerSlots::addDropped(const Items& opened) {
    for (const auto& item : opened) {
        if (!item) continue;
        if (isFull()) models_.pop_back();
        models_.push_back(item);
        if (isFull()) break;
    }
}

void MixerSlots::addChosen(int slot, const Items& opened) {
    if (slot < 0 || slot >= kSlotCount) return;
    // Whether the slot held a file is decided once, before the batch: files
    // chosen for a free slot that fill up to it are never replaced by their
    // own batch.
    bool replace = slot < count();
    for (const auto& item : opened) {
        if (!item) continue;
        if (!replace) {
            models_.push_back(item);
        } else {
            models_[slot] = item;
            replace = false;
        }
        if (isFull()) break;
    }
}

bool MixerSlots::remove(int slot) {
    if (slot < 0 || slot >= count()) return false;
    models_.erase(models_.begin() + slot);
    return true;
}

QString MixerSlots::label(int slot) const {
    if (slot < 0 || slot >= count() || !models_[slot]) return {};
    return models_[slot]->url.fileName();
}

QStringList MixerSlots::labels() const {
    QStringList out;
    for (int i = 0; i < kSlotCount; ++i) out << label(i);
    return out;
}

}  // namespace brindle
