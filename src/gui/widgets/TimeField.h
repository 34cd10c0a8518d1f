#pragma once

#include <QLineEdit>

namespace brindle {

// A time the user can read and type: shows "HH:MM:SS.mmm" (the shared time
// text) and reads what is typed in any of the forms the time parser takes.
// Return or leaving the field offers the typed time once; a text that is no
// time, or Escape, puts the shown time back. A time set while the user types
// waits until the field is left.
class TimeField : public QLineEdit {
    Q_OBJECT

  public:
    explicit TimeField(QWidget* parent = nullptr);

    double seconds() const { return seconds_; }
    // Shows `seconds` (unless the user is typing).
    void setSeconds(double seconds);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  signals:
    // The user typed `seconds` and confirmed it.
    void timeTyped(double seconds);
    // Return was pressed: the holder may give the focus back to its view.
    void finished();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void commit();
    void showSeconds();

    double seconds_ = 0;
};

}  // namespace brindle
