#pragma once

#include <Qt>

#include <functional>
#include <memory>
#include <optional>

#include "BLPlayer.h"
#include "MediaTime.h"

namespace brindle {

// A tool's preview player: made on first use, handed to the tools' player
// seam, observed every second by `tick` on the GUI thread; paused and no
// longer observed once its holder goes.
class PreviewPlayer {
  public:
    explicit PreviewPlayer(std::function<void(const MediaTime&)> tick);
    ~PreviewPlayer();
    PreviewPlayer(const PreviewPlayer&) = delete;
    PreviewPlayer& operator=(const PreviewPlayer&) = delete;

    BLPlayer* get();
    // The player when it has been made, else null: for what must not make it.
    BLPlayer* made() const { return player_.get(); }

  private:
    std::function<void(const MediaTime&)> tick_;
    std::unique_ptr<BLPlayer> player_;
    Player::TimeObserverToken observer_ = 0;
};

// Where a player key takes the playhead of a whole item of `length`: Home and
// End to its ends, the arrows by `step` (with Shift by a second), never past
// either end; nothing for other keys or other modifiers.
std::optional<MediaTime> playheadForKey(int key, Qt::KeyboardModifiers modifiers, MediaTime now,
                                        const MediaTime& length, const MediaTime& step);

}  // namespace brindle
