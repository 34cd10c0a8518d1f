#pragma once

#include <QPointer>
#include <QString>

#include <memory>

#include "BLCustomSliderView.h"
#include "BLVideoRootViewController.h"
#include "Debouncer.h"

class QAbstractButton;

namespace brindle {

class Asset;
class PlayerItem;

// Speed Changer: previews the movie sped up or slowed down, with its pitch
// kept, and saves the selection at the chosen speed, picture and sound
// together.
class BLVideoRegulator : public BLVideoRootViewController, public BLCustomSliderViewDelegete {
    Q_OBJECT
    Q_PROPERTY(QString speed_str READ speed_str NOTIFY speed_strChanged)

  public:
    static constexpr double kSliderStart = 20;  // 1.0X

    explicit BLVideoRegulator(QObject* parent = nullptr);
    ~BLVideoRegulator() override;

    ToolIdentifier toolIdentifier() const override { return ToolIdentifier::SpeedChanger; }
    double speed() const { return speed_; }
    QString speed_str() const { return speed_str_; }
    bool isToEndTime() const { return isToEndTime_; }
    // What the preview plays: the movie itself or its time-scaled composition.
    const std::shared_ptr<const Asset>& current_asset() const { return current_asset_; }
    BLCustomSliderView* speedSlider() const { return speedSlider_; }

    void customSliderSpeedChanged(double speedFactor) override;
    void playAction() override;
    void playSelection(float rate) override;
    void selectionChanged(const TimeRange& range, int handle) override;
    void loadMedia(std::shared_ptr<BLModel> made, std::function<void()> completion = {}) override;

  signals:
    void speed_strChanged();
    // The preview was rebuilt at a new speed.
    void previewRebuilt();

  protected:
    BLRootView* createToolView() override;
    void loadView() override;
    void playerTick(const MediaTime& time) override;
    void showPlayState() override;
    bool videoRecord(const SoundSettings& sound, BLUnitPars& record, BLError* error) override;

  private:
    void setSpeed(double speed);
    void rebuildPreview(double speed);
    void playItem(std::shared_ptr<PlayerItem> item);
    void itemReachedEnd(PlayerItem* item);
    bool previewIsScaled() const;
    MediaTime scaled(const MediaTime& time) const;

    bool isToEndTime_ = false;
    double speed_ = 1.0;
    QPointer<BLCustomSliderView> speedSlider_;
    QString speed_str_;
    Debouncer trackOperation_;
    std::shared_ptr<const Asset> current_asset_;
};

}  // namespace brindle
