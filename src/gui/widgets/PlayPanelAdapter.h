#pragma once

#include <memory>

#include "BrowserPlayPanel.h"

namespace brindle {

class BLPlayPanel;
class Timer;

// The media browser's play panel: the real BLPlayPanel behind the browser's
// seam. The owner configures the panel itself (audio mode) through `panel()`.
class PlayPanelAdapter : public BrowserPlayPanel {
  public:
    static constexpr int kPauseDelayMs = 1000;

    PlayPanelAdapter();
    ~PlayPanelAdapter() override;

    BLPlayPanel* panel() const { return panel_.get(); }

    QDialog* dialog() override;
    bool isPlayAudio() const override;
    void resumeBarsAnimation() override;
    void parkBarsAnimation() override;
    void loadItem(const QUrl& url, const std::shared_ptr<BLModel>& model) override;
    // A second later the player is paused if something started it again.
    void sheetEnded() override;

  private:
    std::unique_ptr<BLPlayPanel> panel_;
    std::unique_ptr<Timer> pauseTimer_;
};

}  // namespace brindle
