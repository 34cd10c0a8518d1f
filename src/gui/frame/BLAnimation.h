#pragma once

#include <QVariantAnimation>

namespace brindle {

class BLProgressView;

// Turns the progress ring while nothing is known yet: 0.8 s per half turn,
// eased, over and over until stopped.
class BLAnimation : public QVariantAnimation {
    Q_OBJECT
  public:
    explicit BLAnimation(BLProgressView* view);

  protected:
    void updateCurrentValue(const QVariant& value) override;

  private:
    BLProgressView* view_;
};

}  // namespace brindle
