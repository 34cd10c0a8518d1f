#pragma once

#include <QColor>
#include <QWidget>

namespace brindle {

class BLAnimation;

// The progress ring: a track with a red arc from the top, clockwise, for the
// value; or a turning dashed ring while nothing is known yet.
class BLProgressView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double value READ value WRITE setValue)
    Q_PROPERTY(bool isIndeterminate READ isIndeterminate WRITE setIndeterminate)

  public:
    explicit BLProgressView(QWidget* parent = nullptr);

    double value() const { return value_; }
    void setValue(double value);  // not clamped: above 1 the arc goes past the top
    bool isIndeterminate() const { return indeterminate_; }
    void setIndeterminate(bool on);
    float rotationAngle() const { return rotationAngle_; }
    void setRotationAngle(float radians);
    BLAnimation* anmation() const { return anmation_; }

    // Starts the turning ring; `stopTurning` leaves that mode.
    void startTurning();
    void stopTurning();

    static QColor ringColor() { return QColor(255, 59, 48); }
    static QColor trackColor() { return QColor(204, 204, 204, 128); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double value_ = 0.0;
    bool indeterminate_ = false;
    float rotationAngle_ = 0.0f;
    BLAnimation* anmation_;
};

}  // namespace brindle
