#pragma once

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <memory>

class QWidget;

namespace Ui {
class BLTopViewController;
}

namespace brindle {

// Which files a drop area is for; the values are fixed.
enum class BLTopViewType : int {
    video = 0,
    audio = 1,
    specail = 2,  // WAV and MP3 only
};

// The import drop area a tool shows until it has media: an icon, a sentence
// and the Import button.
class BLTopViewController : public QObject {
    Q_OBJECT
    Q_PROPERTY(int type READ typeValue WRITE setTypeValue NOTIFY messageChanged)
    Q_PROPERTY(QString custom_show_content READ custom_show_content WRITE set_custom_show_content
                   NOTIFY messageChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)

  public:
    explicit BLTopViewController(QObject* parent = nullptr);
    ~BLTopViewController() override;

    QWidget* view() const { return view_; }

    BLTopViewType type() const { return type_; }
    void setType(BLTopViewType type);
    int typeValue() const { return int(type_); }
    void setTypeValue(int type) { setType(BLTopViewType(type)); }
    // A null text means none: the kind's sentence is shown.
    QString custom_show_content() const { return custom_; }
    void set_custom_show_content(const QString& text);
    QString message() const;
    // Tells bound texts to read `message` again.
    void announceMessage();

    QPixmap icon() const { return icon_; }

  signals:
    void importRequested();
    void messageChanged();

  private:
    void retint();
    bool eventFilter(QObject* watched, QEvent* event) override;

    BLTopViewType type_ = BLTopViewType::video;
    QString custom_;
    QPixmap icon_;
    QPointer<QWidget> view_;
    std::unique_ptr<Ui::BLTopViewController> ui_;
};

}  // namespace brindle
