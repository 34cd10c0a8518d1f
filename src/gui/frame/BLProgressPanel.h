#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class BLProgressPanel;
}

namespace brindle {

class BLProgressView;

// The sheet shown while a tool works: the ring, a line of text and Stop.
// Stop (the button, Esc, the close button) only asks the tool to stop; the
// sheet closes when the job has ended (`endSheet`), or when the application
// closes its windows to quit.
class BLProgressPanel : public QDialog {
    Q_OBJECT
    Q_PROPERTY(QString process_message READ process_message WRITE set_process_message NOTIFY
                   process_messageChanged)

  public:
    explicit BLProgressPanel(QWidget* parent = nullptr);
    ~BLProgressPanel() override;

    BLProgressView* progressView() const;
    QString process_message() const { return _process_message; }
    void set_process_message(const QString& text);

    // A known value: the caption with two decimals, the ring at once.
    void setProgress(double value);
    // Back to the waiting state every job starts in.
    void reset();
    // Closes the sheet (the only way it closes) and stops the turning ring.
    void endSheet();

  signals:
    void stopRequested();
    void process_messageChanged();

  public slots:
    void stop();
    void reject() override;  // Esc and the close button mean Stop

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QString _process_message;
    std::unique_ptr<Ui::BLProgressPanel> ui_;
};

}  // namespace brindle
