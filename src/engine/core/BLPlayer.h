#pragma once

#include "Player.h"

namespace brindle {

// The media player of the tools: the platform player with no behaviour of its
// own.
class BLPlayer : public Player {
    Q_OBJECT

  public:
    using Player::Player;
};

}  // namespace brindle
