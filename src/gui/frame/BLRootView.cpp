/*
 * A root view that takes drops of local files of one kind, judged by the MIME type read from name
 * and content. `dragEnterEvent` collects the matching URLs once. Move and drop reuse that list,
 * and every stage consults `allowed_` when one is set. A drop emits the collected list.
 */
#include "BLRootView.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QMimeDatabase>

namespace brindle {

namespace {

// Checks the type's own name and every type it inherits against the prefix, so a type whose name
// lacks "video/" still counts if one of its ancestors has it.
bool isOrDescendsFrom(const QMimeType& type, const QString& prefix) {
    if (type.name().startsWith(prefix)) return true;
    for (const QString& ancestor : type.allAncestors())
        if (ancestor.startsWith(prefix)) return true;
    return false;
}

}  // namespace

BLRootView::BLRootView(QWidget* parent) : QWidget(parent) {
    setAcceptDrops(true);
}

bool BLRootView::fileMatches(const QUrl& url, BLTopViewType kind) {
    // Remote URLs, directories and missing paths never match.
    if (!url.isLocalFile()) return false;
    const QFileInfo info(url.toLocalFile());
    if (!info.isFile()) return false;
    // Built once and reused for every check.
    static const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(info);  // name and content
    switch (kind) {
        case BLTopViewType::video:
            return isOrDescendsFrom(type, QStringLiteral("video/"));
        case BLTopViewType::audio:
            return isOrDescendsFrom(type, QStringLiteral("audio/"));
        case BLTopViewType::specail:
            // inherits() resolves aliases (audio/wav, audio/x-mp3, ...).
            return type.inherits(QStringLiteral("audio/x-wav")) ||
                   type.inherits(QStringLiteral("audio/mpeg"));
    }
    return false;
}

void BLRootView::dragEnterEvent(QDragEnterEvent* event) {
    // Cleared first, so a refused drag leaves nothing for the move and drop handlers to accept.
    urls_.clear();
    if (allowed_ && !allowed_()) {
        event->ignore();
        return;
    }
    if (event->mimeData()->hasUrls())
        for (const QUrl& url : event->mimeData()->urls())
            if (fileMatches(url, acceptFileType_)) urls_.append(url);
    // One matching file is enough; the others are silently left out. Two videos and a text file
    // dropped on a video view yield two URLs.
    if (urls_.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void BLRootView::dragMoveEvent(QDragMoveEvent* event) {
    // The gate is asked again on every move, so a drag can become refused midway.
    if (urls_.isEmpty() || (allowed_ && !allowed_())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void BLRootView::dropEvent(QDropEvent* event) {
    if (urls_.isEmpty() || (allowed_ && !allowed_())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // Copied before emitting, so the signal carries its own list.
    const QList<QUrl> urls = urls_;
    emit filesDropped(urls);
}

}  // namespace brindle
