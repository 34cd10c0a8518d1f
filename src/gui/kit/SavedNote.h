#pragma once

#include <QFrame>
#include <QPointer>
#include <QUrl>

#include <memory>

namespace Ui {
class SavedNote;
}

namespace brindle {

class Timer;

// The short note a window shows once a file is saved: "Saved NAME", with a
// button that shows the file in its folder. It lies in the bottom left corner
// of the window's area it is given, takes no focus from what the user is doing,
// and goes by itself after a few seconds (or when closed).
class SavedNote : public QFrame {
    Q_OBJECT
  public:
    static constexpr int kShownMs = 8000;

    // Shows the note for `file` in the bottom left corner of `area`, in place of one
    // shown there before; returns it (it belongs to `area`).
    static SavedNote* show(QWidget* area, const QUrl& file);
    // The note shown over `area`, if any.
    static SavedNote* shownOver(QWidget* area);

    ~SavedNote() override;
    QUrl file() const { return file_; }
    QString text() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    SavedNote(QWidget* area, const QUrl& file);
    void place();

    std::unique_ptr<Ui::SavedNote> ui_;
    std::unique_ptr<Timer> timer_;
    QUrl file_;
};

}  // namespace brindle
