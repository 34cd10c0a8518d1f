#pragma once

#include <QRectF>
#include <QWidget>

namespace brindle {

// Told the speed factor after every change the user makes.
class BLCustomSliderViewDelegete {
  public:
    virtual ~BLCustomSliderViewDelegete() = default;
    virtual void customSliderSpeedChanged(double speedFactor) = 0;
};

// A drawn speed scale from 0.1X to 100X: a strip of ticks with labels above
// and a knob; the knob's position maps piecewise-linearly to a speed factor.
class BLCustomSliderView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int numberOfTickMarks READ numberOfTickMarks WRITE setNumberOfTickMarks)
    Q_PROPERTY(double minValue READ minValue WRITE setMinValue)
    Q_PROPERTY(double value READ value WRITE setValue)
    Q_PROPERTY(double maxValue READ maxValue WRITE setMaxValue)
    Q_PROPERTY(double speedFactor READ speedFactor)

  public:
    explicit BLCustomSliderView(QWidget* parent = nullptr);

    int numberOfTickMarks() const { return numberOfTickMarks_; }
    void setNumberOfTickMarks(int count);
    double minValue() const { return minValue_; }
    void setMinValue(double v);
    double value() const { return value_; }
    // Clamped to [minValue, maxValue] as the pointer's positions are.
    void setValue(double v);
    double maxValue() const { return maxValue_; }
    void setMaxValue(double v);
    BLCustomSliderViewDelegete* delegete() const { return delegete_; }
    void setDelegete(BLCustomSliderViewDelegete* delegete) { delegete_ = delegete; }

    // The speed the position stands for, 0.1 at 0 through 100 at 100.
    double speedFactor() const;
    static double speedFactorForValue(double v);

    // The bounds less 10 px at each side and 2 px at top and bottom.
    QRectF workingRect() const;
    // The lowest 20 px of the working rectangle, inset by 2 px.
    QRectF scaleStrip() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    double clamped(double v) const;
    void setValueFromUser(double v);
    void setValueFromPointer(double x);

    int numberOfTickMarks_ = 26;
    double minValue_ = 0;
    double value_ = 0;
    double maxValue_ = 100;
    BLCustomSliderViewDelegete* delegete_ = nullptr;
};

}  // namespace brindle
