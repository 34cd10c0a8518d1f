#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <vector>

#include "BLModel.h"

namespace brindle {

// The Audio Mixer's four slots: which files are loaded, in slot order, and how
// drops, slot choices and clears change them. No widgets: the tool shows what
// this holds. Files arrive opened (BLModel::openAll); one that could not be
// opened as sound is simply not among them.
class MixerSlots {
  public:
    static constexpr int kSlotCount = 4;

    using Items = std::vector<std::shared_ptr<BLModel>>;
    // Files dropped (or imported): each is appended; on a full
    // mixer it takes the place of the last slot's file. Adding stops with the
    // file that fills the fourth slot.
    void addDropped(const Items& opened);
    // Files chosen with slot `slot`'s button (0 to 3): for a slot that was
    // free they are appended from the first free slot on; for a slot that
    // held a file the first file replaces it and the others are
    // appended. Stops as soon as all four slots are filled.
    void addChosen(int slot, const Items& opened);
    // Empties slot `slot` (0 to 3); the files after it move up one slot.
    // False when the slot held nothing.
    bool remove(int slot);
    void clear() { models_.clear(); }

    const std::vector<std::shared_ptr<BLModel>>& models() const { return models_; }
    int count() const { return static_cast<int>(models_.size()); }
    bool isEmpty() const { return models_.empty(); }
    bool isFull() const { return count() >= kSlotCount; }
    // What slot `slot` shows: its file's name, or nothing when it is free.
    QString label(int slot) const;
    QStringList labels() const;

  private:
    std::vector<std::shared_ptr<BLModel>> models_;
};

}  // namespace brindle
