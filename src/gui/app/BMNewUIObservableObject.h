#pragma once

#include <QObject>
#include <QPointer>

namespace brindle {

class ToolNavigation;

// What the navigation look watches: the window it asks, and a flag the
// delegate toggles on every module change so the look redraws.
class BMNewUIObservableObject : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isNeedUpdate READ isNeedUpdate WRITE setNeedUpdate NOTIFY isNeedUpdateChanged)

  public:
    using QObject::QObject;

    ToolNavigation* delegete() const { return delegete_; }
    // The window, which outlives the look.
    void setDelegete(ToolNavigation* delegete) { delegete_ = delegete; }

    bool isNeedUpdate() const { return isNeedUpdate_; }
    void setNeedUpdate(bool on);

    // Tells the watchers the model is about to change (selections made in
    // the look, and the launch).
    void announceChange() { emit willChange(); }

  signals:
    void isNeedUpdateChanged();
    void willChange();

  private:
    ToolNavigation* delegete_ = nullptr;
    bool isNeedUpdate_ = false;
};

}  // namespace brindle
