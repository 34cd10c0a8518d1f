#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "GifQuantizer.h"
#include "OutputFile.h"

class QFile;

namespace brindle {

class LzwEncoder;

// Writes an animated GIF frame by frame. Every frame is drawn over the ones
// before it (only the part that changed is stored) with a colour table of its
// own. The file appears at its destination only when `finish` succeeds.
class GifWriter {
  public:
    GifWriter();
    ~GifWriter();
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    // Starts the file. `loopCount`: 0 plays forever, N > 0 is written as N,
    // a negative count writes no loop block (the animation plays once).
    // False when the destination cannot be created. An existing file at
    // `path` stays as it is until `finish` succeeds.
    bool open(const QString& path, int loopCount);
    // Adds a picture shown for `delaySeconds` (kept in hundredths). The
    // first picture sets the canvas size; later ones of another size are
    // scaled to it. False when the file could not be written.
    bool addImage(const QImage& image, double delaySeconds);
    int frameCount() const { return frames_; }
    // See GifQuantizer::setQuality; before the first picture.
    void setQuality(int quality) { quantizer_.setQuality(quality); }
    // Ends the file and moves it into place. False, leaving no file, when no
    // picture was added or anything could not be written.
    bool finish();
    // Why the file could not be created or written (the system's reason).
    const QString& errorString() const { return error_; }

    // The delay a GIF stores for `seconds`: whole hundredths, 0 to 65535.
    static int delayHundredths(double seconds);

  private:
    bool writeFrame(IndexedFrame& frame, int delay);
    bool flush();

    bool fail(const QString& reason);

    std::unique_ptr<OutputFile> output_;
    std::unique_ptr<QFile> file_;
    QString error_;
    int loopCount_ = 0;
    int frames_ = 0;
    bool failed_ = false;
    QImage canvas_;  // what a viewer shows after the frames written so far
    GifQuantizer quantizer_;
    std::unique_ptr<LzwEncoder> lzw_;
    std::vector<uint8_t> buffer_;
};

}  // namespace brindle
