#pragma once

#include <QSlider>

namespace brindle {

class BLSingleSlider;

// Told about changes the user makes (drag, click, keys, wheel); never about a
// value its holder sets.
class BLSingleSliderDelegete {
  public:
    virtual ~BLSingleSliderDelegete() = default;
    virtual void singleSliderValueChanged(double value, BLSingleSlider* slider) = 0;
};

// A horizontal slider over a double range, drawn as a thin red bar with a
// two-layer round knob. The double range lies over a fine integer grid, or over
// the ticks alone when only tick values are allowed.
class BLSingleSlider : public QSlider {
    Q_OBJECT
    Q_PROPERTY(double minValue READ minValue WRITE setMinValue)
    Q_PROPERTY(double maxValue READ maxValue WRITE setMaxValue)
    Q_PROPERTY(double doubleValue READ doubleValue WRITE setDoubleValue NOTIFY doubleValueChanged)
    Q_PROPERTY(int numberOfTickMarks READ numberOfTickMarks WRITE setNumberOfTickMarks)
    Q_PROPERTY(bool allowsTickMarkValuesOnly READ allowsTickMarkValuesOnly WRITE
                   setAllowsTickMarkValuesOnly)

  public:
    // Positions between minValue and maxValue without tick snapping.
    static constexpr int kFineSteps = 10000;
    // Side of the knob: its ring is 4 px inside, its dot 12 px.
    static constexpr int kKnobSize = 21;

    explicit BLSingleSlider(QWidget* parent = nullptr);

    double minValue() const { return minValue_; }
    void setMinValue(double v);
    double maxValue() const { return maxValue_; }
    void setMaxValue(double v);
    double doubleValue() const { return doubleValue_; }
    // Clamped to the range (and to the nearest tick when only ticks are
    // allowed); the delegate is not told.
    void setDoubleValue(double v);
    int numberOfTickMarks() const { return numberOfTickMarks_; }
    void setNumberOfTickMarks(int count);
    bool allowsTickMarkValuesOnly() const { return ticksOnly_; }
    void setAllowsTickMarkValuesOnly(bool only);

    BLSingleSliderDelegete* delegete() const { return delegete_; }
    void setDelegete(BLSingleSliderDelegete* delegete) { delegete_ = delegete; }

    // The drawn bar and knob, in widget coordinates.
    QRectF barRect() const;
    QRectF knobRect() const;
    // Where the knob's centre sits for a value.
    double xForValue(double v) const;

  signals:
    void doubleValueChanged(double value);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    int gridSteps() const;
    double valueForPosition(int position) const;
    int positionForValue(double v) const;
    void rebuildGrid();
    void onPositionChanged(int position);

    double minValue_ = 0;
    double maxValue_ = 1;
    double doubleValue_ = 0;
    int numberOfTickMarks_ = 0;
    bool ticksOnly_ = false;
    BLSingleSliderDelegete* delegete_ = nullptr;
    int userEvents_ = 0;    // > 0 while a user event is being handled
    bool syncing_ = false;  // the integer position follows a holder's value
};

}  // namespace brindle
