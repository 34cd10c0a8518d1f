// Media item creation over any file: a readable item or a load error, never a
// crash; a movie item's cover frame is made as the media browser makes it.
// BLModel takes a URL, so the bytes are handed over as a file (FuzzFile.h).
#include <QCoreApplication>
#include <QUrl>

#include <cstddef>
#include <cstdint>

#include "BLModel.h"
#include "FuzzFile.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static brindle::fuzz::MemoryFile file;
    // The first byte picks the kind of item the tool asks for.
    const bool sound = size > 0 && (data[0] & 1);
    if (size > 0) {
        ++data;
        --size;
    }
    const std::string& path = file.hold(data, size);
    brindle::BLError error;
    // No title card: it draws the file's name, not its bytes, and needs a GUI.
    const auto model = brindle::BLModel::create(
        QUrl::fromLocalFile(QString::fromStdString(path)),
        sound ? brindle::BLModelType::audio : brindle::BLModelType::video, false, &error);
    if (!model) {
        if (error.code != brindle::BLModel::kLoadErrorCode) __builtin_trap();
        return 0;
    }
    if (!model->asset || !model->asset->isReadable() || !(model->duration >= 0)) __builtin_trap();
    if (!sound) {
        const QImage cover = model->coverFrame(model->cutRange.start);
        if (!cover.isNull() && (cover.width() > brindle::BLModel::kCoverSize ||
                                cover.height() > brindle::BLModel::kCoverSize))
            __builtin_trap();
    }
    return 0;
}
