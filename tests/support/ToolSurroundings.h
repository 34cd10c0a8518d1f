#pragma once

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

#include "BLCommonRootViewController.h"
#include "BLRate.h"
#include "NullSoundOutput.h"
#include "Player.h"
#include "SaveNames.h"
#include "ScriptedDialogs.h"
#include "TimerSource.h"

namespace brindle::test {

// What a tool under test runs in: its own settings (export count, save
// formats), every dialog answered by the test, and as asked: the window's
// timers stepped by hand, the preview players' sound output, their clock.
// Every tool test stands in one; domain helpers stay in their own files.
struct ToolSurroundings {
    enum class Sound {
        Own,       // the player's own output, as the program would choose
        Stepped,   // a null output that moves only when the test steps it
        RealTime,  // a null output that keeps real time
    };
    struct Options {
        bool stepTimers = true;
        Sound sound = Sound::Stepped;
        bool stillClock = true;  // the players' clock stands at 0
    };

    QTemporaryDir settingsDir;
    std::unique_ptr<QSettings> settings;
    SteppedTimerSource timers;
    ScriptedDialogs dialogs;

    ToolSurroundings() : ToolSurroundings(Options{}) {}
    explicit ToolSurroundings(Options options) : stepTimers_(options.stepTimers) {
        settings =
            std::make_unique<QSettings>(settingsDir.filePath("brindle.ini"), QSettings::IniFormat);
        BLRate::setSettings(settings.get());
        SaveNames::setSettings(settings.get());
        if (stepTimers_) TimerSource::setCurrent(&timers);
        if (options.sound != Sound::Own) {
            const auto pace = options.sound == Sound::Stepped ? NullSoundOutput::Pace::Stepped
                                                              : NullSoundOutput::Pace::RealTime;
            const bool still = options.stillClock;
            BLCommonRootViewController::setPlayerSetup([pace, still](Player& player) {
                player.setSoundOutput(std::make_unique<NullSoundOutput>(pace));
                if (still) player.setTimeSource([] { return int64_t(0); });
            });
            playerSetup_ = true;
        }
    }
    ~ToolSurroundings() {
        if (playerSetup_) BLCommonRootViewController::setPlayerSetup({});
        BLRate::setSettings(nullptr);
        SaveNames::setSettings(nullptr);
        if (stepTimers_) TimerSource::setCurrent(nullptr);
    }
    ToolSurroundings(const ToolSurroundings&) = delete;
    ToolSurroundings& operator=(const ToolSurroundings&) = delete;

  private:
    bool stepTimers_;
    bool playerSetup_ = false;
};

}  // namespace brindle::test
