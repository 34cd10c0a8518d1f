/*
 * Lists the container types and tells which can carry a picture: QuickTime, MPEG-4, M4V and both
 * 3GPP types can, the audio types cannot.
 */
#include "FileType.h"

namespace brindle::filetype {

const std::vector<FileType>& all() {
    static const std::vector<FileType> types{QuickTimeMovie, MPEG4, AppleM4V, AppleM4A, MPEGLayer3,
                                             ThreeGPP,       WAVE,  AIFC,     AIFF,     ThreeGPP2};
    return types;
}

bool holdsVideo(const FileType& type) {
    return type == QuickTimeMovie || type == MPEG4 || type == AppleM4V || type == ThreeGPP ||
           type == ThreeGPP2;
}

}  // namespace brindle::filetype
