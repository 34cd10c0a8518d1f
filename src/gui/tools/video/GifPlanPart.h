#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

namespace Ui {
class GifPlanPart;
}

namespace brindle {

class BLRootSaveAcessViewController;

// The GIF options' row that says what the conversion will make (its frames
// and how long they play with the delay chosen) and offers the delay that
// plays the GIF at the movie's speed.
class GifPlanPart : public QWidget {
    Q_OBJECT
  public:
    explicit GifPlanPart(QWidget* parent = nullptr);
    ~GifPlanPart() override;

    // Reads and sets the frame delay of these export options.
    void attach(BLRootSaveAcessViewController* options);
    // The conversion's plan: the frames it takes and the movie time between
    // two of them.
    void setPlan(int frames, double interval);

    QString planText() const;
    bool keepsSpeed() const;
    void setKeepsSpeed(bool on);

  private:
    void refresh();
    void keepSpeed();

    std::unique_ptr<Ui::GifPlanPart> ui_;
    QPointer<BLRootSaveAcessViewController> options_;
    int frames_ = 0;
    double interval_ = 0;
};

}  // namespace brindle
