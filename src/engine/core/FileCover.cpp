/*
 * Supplies fallback covers for files. cachedThumbnail looks for a thumbnail the desktop already
 * stored in the user's cache. typeIcon renders the theme icon for the file's MIME type, and
 * drawnIcon paints a plain page shape when no theme icon can be had. fitInto shrinks larger
 * pictures into the requested square, keeping their aspect ratio, and leaves smaller ones as they
 * are.
 */
#include "FileCover.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include <mutex>

namespace brindle {

namespace {

// The theme installed with the program: used when the desktop names none that
// has file-type icons.
constexpr const char* kFallbackTheme = "Adwaita";

QImage fitInto(const QImage& image, int size) {
    // Never enlarges: a 128 px picture asked into 256 stays 128, while 512 x 256 becomes 256 x
    // 128.
    if (image.width() <= size && image.height() <= size) return image;
    return image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

QImage FileCover::cachedThumbnail(const QString& path, int size) {
    const QFileInfo file(path);
    if (!file.exists()) return {};
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    // An unset or relative XDG_CACHE_HOME falls back to .cache in the home folder.
    if (cache.isEmpty() || QDir::isRelativePath(cache)) cache = QDir::homePath() + "/.cache";
    const QByteArray uri = QUrl::fromLocalFile(file.absoluteFilePath()).toEncoded();
    // The file name is the hex MD5 of the file's encoded URI, plus .png.
    const QString name =
        QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) +
        ".png";
    const qint64 mtime = file.lastModified().toSecsSinceEpoch();
    // Larger folders are tried first, and normal last.
    for (const char* folder : {"large", "x-large", "xx-large", "normal"}) {
        const QImage thumbnail(cache + "/thumbnails/" + folder + "/" + name);
        if (thumbnail.isNull()) continue;
        // A thumbnail of an older version of the file is stale.
        const QString made = thumbnail.text(QStringLiteral("Thumb::MTime"));
        // A thumbnail without a recorded time is accepted; one whose time differs from the file's
        // is skipped.
        if (!made.isEmpty() && made.toLongLong() != mtime) continue;
        // Converted so every thumbnail returned has the same pixel format.
        return fitInto(thumbnail.convertToFormat(QImage::Format_ARGB32_Premultiplied), size);
    }
    return {};
}

QImage FileCover::typeIcon(const QString& path, int size) {
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(path);
    const bool movie = mime.name().startsWith(QLatin1String("video/"));
    // Theme icons become pictures through QPixmap, which needs the GUI.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        static std::once_flag fallback;
        // Set once per process, and only when no fallback theme is set yet.
        std::call_once(fallback, [] {
            if (QIcon::fallbackThemeName().isEmpty())
                QIcon::setFallbackThemeName(QString::fromLatin1(kFallbackTheme));
        });
        // The specific icon is tried first, then the generic one.
        for (const QString& name : {mime.iconName(), mime.genericIconName()}) {
            const QIcon icon = QIcon::fromTheme(name);
            if (icon.isNull()) continue;
            const QImage picture = icon.pixmap(size, size).toImage();
            if (!picture.isNull()) return fitInto(picture, size);
        }
    }
    return drawnIcon(size, movie);
}

QImage FileCover::drawnIcon(int size, bool movie) {
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    // At size 256: w is about 158.7, h is 204.8, fold is about 46.1, left is about 48.6 and top is
    // 25.6.
    const qreal w = size * 0.62, h = size * 0.8, fold = size * 0.18;
    const qreal left = (size - w) / 2, top = (size - h) / 2;
    QPainterPath page;
    page.moveTo(left, top);
    page.lineTo(left + w - fold, top);
    page.lineTo(left + w, top + fold);
    page.lineTo(left + w, top + h);
    page.lineTo(left, top + h);
    page.closeSubpath();
    // The outline width scales with the size: 4 px at 256.
    painter.setPen(QPen(QColor(0x77, 0x77, 0x77), size / 64.0));
    painter.setBrush(QColor(0xf6, 0xf5, 0xf4));
    painter.drawPath(page);
    QPainterPath corner;
    corner.moveTo(left + w - fold, top);
    corner.lineTo(left + w - fold, top + fold);
    corner.lineTo(left + w, top + fold);
    painter.setBrush(QColor(0xde, 0xdd, 0xda));
    painter.drawPath(corner);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x5e, 0x5c, 0x64));
    // A movie gets a play triangle; anything else gets five text bars.
    if (movie) {
        const qreal cx = size / 2.0, cy = top + h * 0.55, r = size * 0.14;
        painter.drawPolygon(QPolygonF(
            {QPointF(cx - r * 0.7, cy - r), QPointF(cx - r * 0.7, cy + r), QPointF(cx + r, cy)}));
    } else {
        for (int line = 0; line < 5; ++line)
            painter.drawRect(
                QRectF(left + w * 0.15, top + h * (0.3 + 0.12 * line), w * 0.7, size / 40.0));
    }
    return icon;
}

}  // namespace brindle
