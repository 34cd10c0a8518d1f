#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace Ui {
class BLSoundSettingPanel;
}

namespace brindle {

// The sheet a video tool shows on Save: mute the video's own sound, add a
// background sound, then Continue (-1002) or Cancel (0). The owner keeps one
// panel and resets it before each save, so no answer carries over.
class BLSoundSettingPanel : public QDialog {
    Q_OBJECT
    Q_PROPERTY(bool ismute READ ismute WRITE setIsmute NOTIFY ismuteChanged)
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(QString path READ path NOTIFY pathChanged)

  public:
    // The result of Continue; Cancel, Escape and the close button give 0.
    static constexpr int ContinueCode = -1002;
    static constexpr int CancelCode = 0;

    explicit BLSoundSettingPanel(QWidget* parent = nullptr);
    ~BLSoundSettingPanel() override;

    bool ismute() const { return ismute_; }
    void setIsmute(bool on);
    // The chosen background sound; empty for none.
    QUrl url() const { return url_; }
    // Always refreshes `path` (and tells its observers).
    void setUrl(const QUrl& url);
    // The path of `url`, for display; empty when there is none.
    QString path() const { return path_; }

    // Mute off, no background sound.
    void reset();
    // Shows the panel window-modal over `window` (it becomes the panel's
    // parent) and returns at once; `done` gets the result code.
    void beginSheet(QWidget* window, std::function<void(int)> done);

  public slots:
    void addBackgroundSound();
    void continue_do();
    void cacel();

  signals:
    void ismuteChanged();
    void urlChanged();
    void pathChanged();

  private:
    // Ends the sheet; a panel that is not shown has nothing to end.
    void endSheet(int code);

    bool ismute_ = false;
    QUrl url_;
    QString path_;
    bool choosing_ = false;
    std::unique_ptr<Ui::BLSoundSettingPanel> ui_;
};

}  // namespace brindle
