// The GIF exporter (what `brindle-cli gif` and Convert to GIF run) over any
// movie bytes, with fixed export settings: half size, 0.05 s a frame, looping.
// The movie is handed over as a file (FuzzFile.h); the GIF goes to memory too.
#include <QCoreApplication>
#include <QUrl>

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "BLBool.h"
#include "BLModel.h"
#include "BLUnitKitOC.h"
#include "FuzzFile.h"

namespace {
std::string outputPath;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    outputPath = "/dev/shm/brindle-fuzz-" + std::to_string(getpid()) + ".gif";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static brindle::fuzz::MemoryFile file;
    const std::string& path = file.hold(data, size);
    const auto model = brindle::BLModel::create(QUrl::fromLocalFile(QString::fromStdString(path)),
                                                brindle::BLModelType::video, false);
    if (!model) return 0;
    // Under a second: the exporter takes its five evenly spread frames, so one
    // input costs the same whatever length it claims.
    const brindle::TimeRange range(brindle::MediaTime::zero(),
                                   std::min(model->cutRange.duration, brindle::MediaTime(9, 10)));
    bool finished = false;
    brindle::BLError failure;
    brindle::BLUnitKitOC::convertVAssetToGif(
        model->asset, range, std::make_shared<brindle::BLBool>(), 0.5, 0.05, 0,
        QUrl::fromLocalFile(QString::fromStdString(outputPath)), false, {},
        [&](bool ok) { finished = ok; }, &failure);
    if (!finished && failure.description.empty() && failure.code == 0) __builtin_trap();
    unlink(outputPath.c_str());
    return 0;
}
