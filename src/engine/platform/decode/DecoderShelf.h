#pragma once

// Internal to the platform layer (the player): decoders kept open between
// the renderers of one item, so a seek, a change of rate or of the item's
// settings flushes and repositions the decoders that are already open
// instead of opening the file again.

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "Asset.h"
#include "PictureDecoder.h"
#include "SoundStreamDecoder.h"

namespace brindle {

class DecoderShelf {
  public:
    // The decoder of `file`'s stream put back last, or an unopened one. A
    // renderer that is still being torn down may hold it for a moment: the
    // taker waits for it then, unless `stop` is requested first or the wait
    // runs long, when it gets an unopened one of its own. Either way the
    // decoder is the caller's until `put`; an open one must be sought before
    // use and is handed `stop`.
    std::unique_ptr<PictureDecoder> takePicture(const std::shared_ptr<const FileAsset>& file,
                                                int stream, const StopToken& stop);
    std::unique_ptr<SoundStreamDecoder> takeSound(const std::shared_ptr<const FileAsset>& file,
                                                  int stream, const StopToken& stop);
    // Every decoder taken comes back here, open or not.
    void put(const std::shared_ptr<const FileAsset>& file, int stream,
             std::unique_ptr<PictureDecoder> decoder);
    void put(const std::shared_ptr<const FileAsset>& file, int stream,
             std::unique_ptr<SoundStreamDecoder> decoder);

  private:
    template <class Decoder>
    struct Slot {
        std::shared_ptr<const FileAsset> file;  // keeps the key's address from being reused
        std::unique_ptr<Decoder> decoder;
        int out = 0;  // decoders of this stream held by renderers
    };
    using Key = std::pair<const FileAsset*, int>;
    template <class Decoder>
    std::unique_ptr<Decoder> take(std::map<Key, Slot<Decoder>>& shelved,
                                  const std::shared_ptr<const FileAsset>& file, int stream,
                                  const StopToken& stop);
    template <class Decoder>
    void give(std::map<Key, Slot<Decoder>>& shelved, const std::shared_ptr<const FileAsset>& file,
              int stream, std::unique_ptr<Decoder> decoder);

    // Any thread (renderers take and put on their own threads).
    std::mutex mutex_;
    std::condition_variable returned_;
    std::map<Key, Slot<PictureDecoder>> pictures_;
    std::map<Key, Slot<SoundStreamDecoder>> sounds_;
};

}  // namespace brindle
