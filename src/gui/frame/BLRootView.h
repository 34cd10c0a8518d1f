#pragma once

#include <QList>
#include <QUrl>
#include <QWidget>

#include <functional>

#include "BLTopViewController.h"

namespace brindle {

// The root of every tool's view: takes files dragged from the file manager,
// keeping those of the tool's kind.
class BLRootView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int acceptFileType READ acceptFileTypeValue WRITE setAcceptFileTypeValue)

  public:
    explicit BLRootView(QWidget* parent = nullptr);

    BLTopViewType acceptFileType() const { return acceptFileType_; }
    void setAcceptFileType(BLTopViewType type) { acceptFileType_ = type; }
    int acceptFileTypeValue() const { return int(acceptFileType_); }
    void setAcceptFileTypeValue(int type) { acceptFileType_ = BLTopViewType(type); }
    // The accepted files of the drag in progress.
    const QList<QUrl>& urls() const { return urls_; }
    // Asked on every drag: false while a panel is open or a job runs.
    void setDropsAllowed(std::function<bool()> allowed) { allowed_ = std::move(allowed); }

    // Whether a local file is of `kind`, by its name and content.
    static bool fileMatches(const QUrl& url, BLTopViewType kind);

  signals:
    void filesDropped(const QList<QUrl>& urls);

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    BLTopViewType acceptFileType_ = BLTopViewType::video;
    QList<QUrl> urls_;
    std::function<bool()> allowed_;
};

}  // namespace brindle
