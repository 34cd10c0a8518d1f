#pragma once

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <mutex>

#include "Player.h"
#include "VideoSink.h"

class QSlider;
class QToolButton;

namespace brindle {

// Shows a player's picture, aspect-fit on black, with optional on-screen
// controls over its bottom edge: a play/pause button and a position bar.
class PlayerView : public QWidget, public VideoSink {
    Q_OBJECT
    Q_PROPERTY(QRectF videoBounds READ videoBounds NOTIFY videoBoundsChanged)
    Q_PROPERTY(ControlsStyle controlsStyle READ controlsStyle WRITE setControlsStyle)

  public:
    enum class ControlsStyle { None, Minimal };
    Q_ENUM(ControlsStyle)

    explicit PlayerView(QWidget* parent = nullptr);
    ~PlayerView() override;

    // The view shows this player's pictures (it becomes the player's video
    // sink); null for none. The player may go away first.
    void setPlayer(Player* player);
    Player* player() const { return player_; }

    ControlsStyle controlsStyle() const { return style_; }
    void setControlsStyle(ControlsStyle style);

    // Where the picture is drawn, in the view's coordinates; empty while
    // there is no picture.
    QRectF videoBounds() const;
    // The picture shown now.
    QImage currentImage() const { return image_; }

    // The largest rectangle of `picture`'s aspect centred in `area`.
    static QRectF aspectFit(const QSizeF& picture, const QRectF& area);

    // VideoSink: the player's presentation thread.
    void present(const PlayerVideoFrame& frame) override;
    QSize preferredSize() const override;

  signals:
    void videoBoundsChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void takeFrame();
    void setPictureSize(const QSizeF& size);
    void placeControls();
    void refreshControls();
    void detach();

    QPointer<Player> player_;
    Player::TimeObserverToken observer_ = 0;
    QList<QMetaObject::Connection> connections_;
    ControlsStyle style_ = ControlsStyle::None;
    QWidget* controls_ = nullptr;  // owned by the view
    QToolButton* playButton_ = nullptr;
    QSlider* positionBar_ = nullptr;

    QImage image_;        // GUI thread
    QSizeF pictureSize_;  // GUI thread
    void updatePreferredSize();

    mutable std::mutex pendingMutex_;
    // Guarded by pendingMutex_: the latest picture handed over and its own size,
    // and the size pictures are drawn at.
    QImage pending_;
    QSize pendingPictureSize_;
    QSize preferredSize_;
};

}  // namespace brindle
