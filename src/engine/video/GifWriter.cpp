#include "GifWriter.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace brindle {

namespace {

constexpr int kMaxCodes = 4096;

void put16(std::vector<uint8_t>& out, int v) {
    out.push_back(uint8_t(v & 0xff));
    out.push_back(uint8_t((v >> 8) & 0xff));
}

// Codes packed least significant bit first into sub-blocks of at most 255 bytes.
class CodeStream {
  public:
    explicit CodeStream(std::vector<uint8_t>& out) : out_(out) {}
    void put(int code, int bits) {
        acc_ |= uint32_t(code) << count_;
        count_ += bits;
        while (count_ >= 8) {
            byte(uint8_t(acc_ & 0xff));
            acc_ >>= 8;
            count_ -= 8;
        }
    }
    void finish() {
        if (count_ > 0) byte(uint8_t(acc_ & 0xff));
        if (length_) flushBlock();
        out_.push_back(0);  // block terminator
    }

  private:
    void byte(uint8_t b) {
        block_[length_++] = b;
        if (length_ == 255) flushBlock();
    }
    void flushBlock() {
        out_.push_back(uint8_t(length_));
        out_.insert(out_.end(), block_, block_ + length_);
        length_ = 0;
    }
    std::vector<uint8_t>& out_;
    uint32_t acc_ = 0;
    int count_ = 0;
    uint8_t block_[255] = {};
    int length_ = 0;
};

}  // namespace

// GIF's variable-length LZW. The string table is an open-addressed hash keyed
// by (prefix code, next index); a generation stamp empties it in constant time
// at every clear code. Every code also knows its longer strings (first child,
// next sibling), so that a frame that allows it can continue a string with a
// pixel that is near enough to the one wanted instead of starting a new one
// (the indices are changed to what was coded).
class LzwEncoder {
  public:
    void encode(IndexedFrame& frame, int minCodeSize, std::vector<uint8_t>& out) {
        uint8_t* data = frame.indices.data();
        const size_t n = frame.indices.size();
        const bool lossy = frame.tolerance > 0 && frame.wanted.size() == n;
        out.push_back(uint8_t(minCodeSize));
        CodeStream codes(out);
        const int clear = 1 << minCodeSize;
        int codeSize = minCodeSize + 1;
        int lastCode = clear + 1;  // the end code; entries follow it
        auto reset = [&] {
            ++generation_;
            std::fill(firstChild_.begin(), firstChild_.begin() + clear, uint16_t(0));
        };
        reset();
        codes.put(clear, codeSize);
        int prefix = data[0];
        for (size_t i = 1; i < n; ++i) {
            const int k = data[i];
            uint32_t slot = find(prefix, k);
            if (stamp_[slot] == generation_) {
                prefix = codes_[slot];
                continue;
            }
            if (lossy) {
                const int other = nearestChild(frame, prefix, i, k);
                if (other >= 0) {
                    data[i] = uint8_t(byteOf_[other]);
                    prefix = other;
                    continue;
                }
            }
            codes.put(prefix, codeSize);
            stamp_[slot] = generation_;
            keys_[slot] = (uint32_t(prefix) << 8) | uint32_t(k);
            const int code = ++lastCode;
            codes_[slot] = uint16_t(code);
            byteOf_[code] = uint8_t(k);
            firstChild_[code] = 0;
            nextSibling_[code] = firstChild_[prefix];
            firstChild_[prefix] = uint16_t(code);
            if (lastCode >= (1 << codeSize)) ++codeSize;
            if (lastCode == kMaxCodes - 1) {
                codes.put(clear, codeSize);
                reset();
                codeSize = minCodeSize + 1;
                lastCode = clear + 1;
            }
            prefix = k;
        }
        codes.put(prefix, codeSize);
        // A clear before the end code lets every decoder read the end code at
        // the starting width, whatever it thinks the width has grown to.
        codes.put(clear, codeSize);
        codes.put(clear + 1, minCodeSize + 1);
        codes.finish();
    }

  private:
    uint32_t find(int prefix, int k) const {
        const uint32_t key = (uint32_t(prefix) << 8) | uint32_t(k);
        uint32_t slot = (key * 2654435761u) >> (32 - kTableBits);
        while (stamp_[slot] == generation_ && keys_[slot] != key)
            slot = (slot + 1) & (kTableSize - 1);
        return slot;
    }

    static int distance(QRgb a, QRgb b) {
        const int dr = qRed(a) - qRed(b), dg = qGreen(a) - qGreen(b), db = qBlue(a) - qBlue(b);
        return dr * dr + dg * dg + db * db;
    }

    // The longer string of `prefix` whose last pixel is nearest to the one
    // wanted at `i`, if it is within the frame's tolerance; -1 otherwise.
    int nearestChild(const IndexedFrame& frame, int prefix, size_t i, int chosen) const {
        const QRgb wanted = frame.wanted[i];
        auto colourOf = [&](int index) {
            return index == frame.transparentIndex ? frame.under[i] : frame.palette[index];
        };
        const int allowed = std::max(frame.tolerance, distance(colourOf(chosen), wanted));
        int best = -1, bestDistance = allowed + 1;
        for (int child = firstChild_[prefix]; child; child = nextSibling_[child]) {
            const int d = distance(colourOf(byteOf_[child]), wanted);
            if (d < bestDistance) bestDistance = d, best = child;
        }
        return best;
    }

    static constexpr int kTableBits = 14;
    static constexpr uint32_t kTableSize = 1u << kTableBits;
    std::vector<uint32_t> stamp_ = std::vector<uint32_t>(kTableSize, 0);
    std::vector<uint32_t> keys_ = std::vector<uint32_t>(kTableSize, 0);
    std::vector<uint16_t> codes_ = std::vector<uint16_t>(kTableSize, 0);
    // Per code: its last index, its first longer string, its next sibling (0: none).
    std::vector<uint8_t> byteOf_ = std::vector<uint8_t>(kMaxCodes, 0);
    std::vector<uint16_t> firstChild_ = std::vector<uint16_t>(kMaxCodes, 0);
    std::vector<uint16_t> nextSibling_ = std::vector<uint16_t>(kMaxCodes, 0);
    uint32_t generation_ = 0;
};

GifWriter::GifWriter() : lzw_(std::make_unique<LzwEncoder>()) {}

// An unfinished file is dropped with the output, never left half written.
GifWriter::~GifWriter() = default;

namespace {

// The system's reason for the last failed file call: Qt's own text for write
// errors is often no more than "Unknown error".
QString systemReason(const QFile& file, int savedErrno) {
    return savedErrno ? QString::fromLocal8Bit(std::strerror(savedErrno)) : file.errorString();
}

}  // namespace

bool GifWriter::fail(const QString& reason) {
    if (error_.isEmpty()) error_ = reason;
    failed_ = true;
    return false;
}

int GifWriter::delayHundredths(double seconds) {
    if (!(seconds > 0)) return 0;
    return int(std::min(65535.0, std::round(seconds * 100.0)));
}

bool GifWriter::open(const QString& path, int loopCount) {
    error_.clear();
    output_ = std::make_unique<OutputFile>(QFile::encodeName(path).toStdString());
    // Said now, not after every frame is made: a folder by that name.
    if (const std::string problem = output_->problem(); !problem.empty()) {
        error_ = QString::fromStdString(problem);
        output_.reset();
        return false;
    }
    file_ = std::make_unique<QFile>(QFile::decodeName(output_->path().c_str()));
    errno = 0;
    if (!file_->open(QIODevice::WriteOnly)) {
        error_ = systemReason(*file_, errno);
        file_.reset();
        output_.reset();
        return false;
    }
    loopCount_ = std::min(loopCount, 65535);
    frames_ = 0;
    failed_ = false;
    canvas_ = QImage();
    buffer_.clear();
    return true;
}

bool GifWriter::addImage(const QImage& image, double delaySeconds) {
    if (!file_ || failed_ || image.isNull()) return false;
    QImage picture = image.convertToFormat(QImage::Format_RGB32);
    if (canvas_.isNull()) {
        const int w = std::min(picture.width(), 65535), h = std::min(picture.height(), 65535);
        const char* signature = "GIF89a";
        buffer_.insert(buffer_.end(), signature, signature + 6);
        put16(buffer_, w);
        put16(buffer_, h);
        buffer_.push_back(0x70);  // no global table; 8 bits per primary
        buffer_.push_back(0);     // background index
        buffer_.push_back(0);     // square pixels
        if (loopCount_ >= 0) {
            const char* app = "NETSCAPE2.0";
            buffer_.insert(buffer_.end(), {0x21, 0xff, 0x0b});
            buffer_.insert(buffer_.end(), app, app + 11);
            buffer_.insert(buffer_.end(), {0x03, 0x01});
            put16(buffer_, loopCount_);
            buffer_.push_back(0);
        }
        canvas_ = QImage(w, h, QImage::Format_RGB32);
        canvas_.fill(Qt::black);
        if (picture.size() != canvas_.size()) picture = picture.copy(0, 0, w, h);
        IndexedFrame frame = quantizer_.quantize(picture, nullptr);
        const bool ok = writeFrame(frame, delayHundredths(delaySeconds));
        GifQuantizer::paint(frame, canvas_);
        return ok;
    }
    if (picture.size() != canvas_.size())
        picture = picture.scaled(canvas_.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    IndexedFrame frame = quantizer_.quantize(picture, &canvas_);
    const bool ok = writeFrame(frame, delayHundredths(delaySeconds));
    GifQuantizer::paint(frame, canvas_);
    return ok;
}

bool GifWriter::writeFrame(IndexedFrame& frame, int delay) {
    // Graphic control: draw over what is there, then this frame's delay.
    const bool transparent = frame.transparentIndex >= 0;
    buffer_.insert(buffer_.end(), {0x21, 0xf9, 0x04});
    buffer_.push_back(uint8_t((1 << 2) | (transparent ? 1 : 0)));
    put16(buffer_, delay);
    buffer_.push_back(uint8_t(transparent ? frame.transparentIndex : 0));
    buffer_.push_back(0);

    int tableBits = 1;
    while ((1 << tableBits) < int(frame.palette.size())) ++tableBits;
    buffer_.push_back(0x2c);
    put16(buffer_, frame.area.left());
    put16(buffer_, frame.area.top());
    put16(buffer_, frame.area.width());
    put16(buffer_, frame.area.height());
    buffer_.push_back(uint8_t(0x80 | (tableBits - 1)));  // a table of its own, not interlaced
    for (int i = 0; i < (1 << tableBits); ++i) {
        const QRgb c = i < int(frame.palette.size()) ? frame.palette[i] : 0;
        buffer_.push_back(uint8_t(qRed(c)));
        buffer_.push_back(uint8_t(qGreen(c)));
        buffer_.push_back(uint8_t(qBlue(c)));
    }
    lzw_->encode(frame, std::max(2, tableBits), buffer_);
    ++frames_;
    return flush();
}

bool GifWriter::flush() {
    if (buffer_.empty()) return true;
    const auto size = qint64(buffer_.size());
    errno = 0;
    if (file_->write(reinterpret_cast<const char*>(buffer_.data()), size) != size)
        fail(systemReason(*file_, errno));
    buffer_.clear();
    return !failed_;
}

bool GifWriter::finish() {
    if (!file_) return false;
    bool ok = !failed_ && frames_ > 0;
    if (ok) {
        buffer_.push_back(0x3b);  // trailer
        ok = flush();
    }
    // Closing writes out what the file still buffers, which can fail too.
    errno = 0;
    if (ok && (!file_->flush() || file_->error() != QFileDevice::NoError))
        ok = fail(systemReason(*file_, errno));
    file_->close();
    if (ok) {
        const std::string reason = output_->commit();
        if (!reason.empty()) ok = fail(QString::fromStdString(reason));
    }
    file_.reset();
    output_.reset();
    return ok;
}

}  // namespace brindle
