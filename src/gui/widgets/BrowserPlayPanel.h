#pragma once

#include <QUrl>

#include <memory>

class QDialog;

namespace brindle {

class BLModel;

// The play panel as the media browser uses it to adjust an item's part: the
// browser loads the item, shows the panel's dialog as a sheet and, once the
// sheet has ended, hands control back. The panel keeps its own player and
// timers; the browser only says when each stage happens.
class BrowserPlayPanel {
  public:
    virtual ~BrowserPlayPanel() = default;

    // The window shown as a sheet; its QDialog::finished ends the adjustment
    // (Close, Escape and the title bar's close alike). It must not be deleted
    // by a parent while the panel lives: the browser owns the panel.
    virtual QDialog* dialog() = 0;
    // Audio mode: the animated bars are shown instead of the picture.
    virtual bool isPlayAudio() const = 0;
    // The bars animate only while the panel is up (audio mode).
    virtual void resumeBarsAnimation() = 0;
    virtual void parkBarsAnimation() = 0;
    // Loads `model` from `url`: the panel's range becomes its `cutRange`,
    // which the panel changes in place, and playback starts.
    virtual void loadItem(const QUrl& url, const std::shared_ptr<BLModel>& model) = 0;
    // The sheet has ended and the browser is done with it: the player is
    // paused a second later if it is still playing.
    virtual void sheetEnded() = 0;
};

}  // namespace brindle
