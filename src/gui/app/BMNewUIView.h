#pragma once

#include <QPointer>
#include <QToolBar>
#include <QWidget>

#include <memory>

class QToolBar;
class QToolButton;

namespace brindle {

class ToolNavigation;
class BMFeatureTable;
class BMNewUIObservableObject;
class Timer;

// The navigation look: the tool list on the left, the delegate's content
// area beside it, and a toolbar with the modules and the appearance switch.
class BMNewUIView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int appearanceFlashMs = 150;

    explicit BMNewUIView(ToolNavigation* delegete, BMNewUIObservableObject* model,
                         QWidget* parent = nullptr);
    ~BMNewUIView() override;

    BMFeatureTable* featureTable() const { return featureTable_; }
    QToolBar* toolBar() const { return toolBar_; }
    QToolButton* videoButton() const { return buttons_[0]; }
    QToolButton* audioButton() const { return buttons_[1]; }
    QToolButton* helpButton() const { return buttons_[2]; }
    QToolButton* appearanceButton() const { return buttons_[3]; }
    bool isAppearanceHighlighted() const { return appearanceHighlighted_; }

    // Places the delegate's content area as the detail.
    void setDetail(QWidget* content);
    // Redraws from the model: list, selection, highlighted module.
    void refresh();

  public slots:
    void toggleAppearance();

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void paintButton(QToolButton* button, const QString& image, bool highlighted);

    ToolNavigation* delegete_;  // the window, which outlives the look
    QPointer<BMNewUIObservableObject> model_;
    BMFeatureTable* featureTable_;
    QWidget* detail_;
    QPointer<QToolBar> toolBar_;
    QToolButton* buttons_[4] = {};
    bool appearanceHighlighted_ = false;
    std::unique_ptr<Timer> appearanceTimer_;
};

}  // namespace brindle
