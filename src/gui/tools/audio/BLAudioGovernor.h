#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

#include "BLAudioRootViewController.h"
#include "BLCustomSliderView.h"
#include "Debouncer.h"
#include "SoundJobs.h"

namespace brindle {

// Audio Governor: the selection of a sound made faster or slower with its
// pitch kept. The preview plays at the chosen speed; Save writes WAV through
// the engine's tempo job, the one `brindle-cli tempo` runs.
class BLAudioGovernor : public BLAudioRootViewController, public BLCustomSliderViewDelegete {
    Q_OBJECT
    Q_PROPERTY(double speed READ speed WRITE setSpeed NOTIFY speedChanged)
    Q_PROPERTY(QString speed_str READ speed_str NOTIFY speed_strChanged)

  public:
    // Where the scale's knob sits for 1.0X.
    static constexpr double kUnchangedPosition = 20;

    explicit BLAudioGovernor(QObject* parent = nullptr);
    ~BLAudioGovernor() override;

    ToolIdentifier toolIdentifier() const override { return ToolIdentifier::AudioGovernor; }

    double speed() const { return _speed; }
    // Keeps `value` to one decimal (halves away from zero), shows it and
    // restarts the preview once things settle.
    void setSpeed(double value);
    QString speed_str() const { return speed_str_; }
    BLCustomSliderView* speedSlider() const { return speedSlider_; }

    // A newly loaded file starts at 1.0X; a file that cannot be loaded
    // changes nothing.
    void loadMedia(std::shared_ptr<BLModel> made, std::function<void()> completion = {}) override;
    // The preview always plays at the chosen speed, pitch kept.
    void playSelection(float rate) override;
    void performSave() override;
    void customSliderSpeedChanged(double speedFactor) override;

  signals:
    void speedChanged();
    void speed_strChanged();

  protected:
    BLRootView* createToolView() override;
    void loadView() override;

  private:
    void restartPreview();
    void startTempo(const QUrl& destination);
    // Alerts 4097 for a speed of 0.0X, which the processor never gets.
    bool refuseZeroSpeed();
    void showSpeed(double kept);

    double _speed = 1.0;
    QString speed_str_;
    Debouncer trackOperation;
    QPointer<BLCustomSliderView> speedSlider_;
};

}  // namespace brindle
