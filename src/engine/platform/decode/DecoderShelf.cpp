/*
 * Keeps one decoder per file and stream, with pictures and sound on separate shelves, so the next
 * renderer of an item reuses an open decoder instead of reopening the file. take hands out the
 * shelved decoder, or a fresh unopened one, and counts it as out. give brings it back, shelving it
 * only when it is open and the slot is empty, then wakes any waiting takers. One mutex and
 * condition variable cover both shelves across threads.
 */
#include "DecoderShelf.h"

#include <chrono>

namespace brindle {

namespace {

// A renderer being torn down gives its decoder back within a frame or so of
// being stopped; past this, opening the file again is the quicker way.
constexpr auto kLongestWait = std::chrono::milliseconds(1000);
constexpr auto kStopPoll = std::chrono::milliseconds(5);

}  // namespace

template <class Decoder>
std::unique_ptr<Decoder> DecoderShelf::take(std::map<Key, Slot<Decoder>>& shelved,
                                            const std::shared_ptr<const FileAsset>& file,
                                            int stream, const StopToken& stop) {
    std::unique_lock lock(mutex_);
    const Key key{file.get(), stream};
    Slot<Decoder>& slot = shelved[key];
    slot.file = file;
    const auto giveUpAt = std::chrono::steady_clock::now() + kLongestWait;
    // The wait happens only while another holder has this stream out and nothing is shelved. It
    // runs in 5 ms slices so a stop request is seen without a notify, and it ends after one second
    // at most.
    while (slot.out > 0 && !slot.decoder && !stop.stopRequested() &&
           std::chrono::steady_clock::now() < giveUpAt)
        returned_.wait_for(lock, kStopPoll);
    // Counted as out even when a fresh unopened decoder is returned, so the put that must follow
    // balances it.
    ++slot.out;
    std::unique_ptr<Decoder> decoder = std::move(slot.decoder);
    if (!decoder) return std::make_unique<Decoder>();
    decoder->setStop(stop);
    return decoder;
}

template <class Decoder>
void DecoderShelf::give(std::map<Key, Slot<Decoder>>& shelved,
                        const std::shared_ptr<const FileAsset>& file, int stream,
                        std::unique_ptr<Decoder> decoder) {
    std::unique_ptr<Decoder> dropped;  // closed outside the lock
    {
        std::lock_guard lock(mutex_);
        const Key key{file.get(), stream};
        Slot<Decoder>& slot = shelved[key];
        slot.file = file;
        if (slot.out > 0) --slot.out;
        // An unopened decoder, or a second one while the slot is already filled, is dropped. A
        // shelved decoder gets a default token, so the stop of the job that returned it no longer
        // reaches its reads.
        if (decoder && decoder->isOpen() && !slot.decoder) {
            decoder->setStop(StopToken());
            slot.decoder = std::move(decoder);
        } else {
            dropped = std::move(decoder);
        }
    }
    returned_.notify_all();
}

std::unique_ptr<PictureDecoder> DecoderShelf::takePicture(
    const std::shared_ptr<const FileAsset>& file, int stream, const StopToken& stop) {
    return take(pictures_, file, stream, stop);
}

std::unique_ptr<SoundStreamDecoder> DecoderShelf::takeSound(
    const std::shared_ptr<const FileAsset>& file, int stream, const StopToken& stop) {
    return take(sounds_, file, stream, stop);
}

void DecoderShelf::put(const std::shared_ptr<const FileAsset>& file, int stream,
                       std::unique_ptr<PictureDecoder> decoder) {
    give(pictures_, file, stream, std::move(decoder));
}

void DecoderShelf::put(const std::shared_ptr<const FileAsset>& file, int stream,
                       std::unique_ptr<SoundStreamDecoder> decoder) {
    give(sounds_, file, stream, std::move(decoder));
}

}  // namespace brindle
