#pragma once

namespace brindle {

// The kind of an imported file; the stored values are fixed.
enum class BLModelType : int {
    video = 0,    // a movie; its cover is a frame of the movie
    audio = 1,    // a sound; its cover, when wanted, is a drawn title card
    picture = 2,  // a still picture
};

}  // namespace brindle
