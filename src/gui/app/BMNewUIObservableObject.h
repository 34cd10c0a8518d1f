#pragma once

#include <QObject>
#include <QPointer>

namespace brindle {

class AppDelegate;

// What the navigation look watches: the delegate it asks, and a flag the
// delegate toggles on every module change so the look redraws.
class BMNewUIObservableObject : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isNeedUpdate READ isNeedUpdate WRITE setNeedUpdate NOTIFY isNeedUpdateChanged)

  public:
    using QObject::QObject;

    AppDelegate* delegete() const { return delegete_; }
    void setDelegete(AppDelegate* delegete) { delegete_ = delegete; }

    bool isNeedUpdate() const { return isNeedUpdate_; }
    void setNeedUpdate(bool on);

    // Tells the watchers the model is about to change (selections made in
    // the look, and the launch).
    void announceChange() { emit willChange(); }

  signals:
    void isNeedUpdateChanged();
    void willChange();

  private:
    QPointer<AppDelegate> delegete_;
    bool isNeedUpdate_ = false;
};

}  // namespace brindle
