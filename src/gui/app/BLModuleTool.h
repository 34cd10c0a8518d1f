#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QUuid>

#include <optional>

namespace brindle {

// One sidebar entry. Entries are told apart by identity (a fresh `id` each),
// so they are shared through std::shared_ptr and never copied.
class BLModuleTool {
  public:
    // A null `image` gives an entry without icon; the title still shows.
    BLModuleTool(const QImage& image, std::optional<QString> title, const QColor& tint);
    BLModuleTool() = delete;
    BLModuleTool(const BLModuleTool&) = delete;
    BLModuleTool& operator=(const BLModuleTool&) = delete;

    const QUuid& id() const { return id_; }
    const std::optional<QImage>& icon() const { return icon_; }
    const std::optional<QString>& title() const { return title_; }

    // The icon as the sidebar draws it: classic, the image's shape painted in
    // the tint at the image's size; navigation, the image as it is at 32 x 32
    // points (the view recolours it).
    static QImage prepareIcon(const QImage& image, const QColor& tint);

  private:
    QUuid id_;
    std::optional<QImage> icon_;
    std::optional<QString> title_;
};

}  // namespace brindle
