// Times one waveform job on FILE, for bench/waveform.sh:
//   bench_waveform load FILE     decode the whole file to float channels
//   bench_waveform stream FILE   the outline by the streaming path
// Prints what it made, so the work cannot be skipped; exit status 1 on failure.
#include <QUrl>

#include <cstdio>
#include <cstring>

#include "KTMediaWaveHander.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s load|stream FILE\n", argv[0]);
        return 2;
    }
    const QUrl url = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[2]));
    if (std::strcmp(argv[1], "load") == 0) {
        const auto wave = brindle::KTMediaWaveHander::loadChannels(url);
        if (wave.channels.empty()) return 1;
        std::printf("%zu channels x %zu frames at %.0f Hz\n", wave.channels.size(),
                    wave.channels[0].size(), wave.sampleRate);
        return 0;
    }
    if (std::strcmp(argv[1], "stream") == 0) {
        const auto points = brindle::KTMediaWaveHander::streamWavePoints(url, 1000, 100);
        if (points.isEmpty()) return 1;
        std::printf("%lld points\n", static_cast<long long>(points.size()));
        return 0;
    }
    return 2;
}
