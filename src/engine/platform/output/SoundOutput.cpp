#include "SoundOutput.h"

#include <QCoreApplication>
#include <QMediaDevices>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "NullSoundOutput.h"
#include "QtSoundOutput.h"
#include "Diagnostics.h"

namespace brindle {

namespace {

// Plays nothing; used once to see whether the device starts at all.
class SilentSource final : public SoundSource {
  public:
    int pull(float*, int) override { return 0; }
};

std::unique_ptr<SoundOutput> nullSaying(const char* reason) {
    static std::once_flag said;
    std::call_once(said, [reason] {
        diagnostics::warn(std::string("sound goes to the null output (") + reason + ")");
    });
    return SoundOutput::createNull();
}

}  // namespace

std::unique_ptr<SoundOutput> SoundOutput::createNull() {
    return std::make_unique<NullSoundOutput>();
}

std::unique_ptr<SoundOutput> SoundOutput::createDefault() {
    const char* forced = std::getenv("BRINDLE_SOUND_OUTPUT");
    if (forced && std::strcmp(forced, "null") == 0) return nullSaying("BRINDLE_SOUND_OUTPUT=null");
    // Qt Multimedia's device list needs the application object.
    if (!QCoreApplication::instance()) return nullSaying("no application object");
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return nullSaying("the system lists no sound output");

    // Whether the device starts is asked once per process: a second probe
    // would only delay every player.
    static std::once_flag probed;
    static QString probeError;
    std::call_once(probed, [&device] {
        QtSoundOutput probe(device);
        SilentSource silence;
        if (!probe.start(SoundFormat{}, &silence)) probeError = probe.errorText();
        probe.stop();
    });
    if (!probeError.isEmpty()) {
        static const QByteArray reason = probeError.toLocal8Bit();
        return nullSaying(reason.constData());
    }
    return std::make_unique<QtSoundOutput>(device);
}

}  // namespace brindle
