#pragma once

#include <QImage>
#include <QString>

namespace brindle {

// Cover pictures for a file whose own frames cannot be shown: the desktop's
// cached thumbnail, else the icon of its file type.
class FileCover {
  public:
    // The thumbnail the desktop's thumbnail cache holds for `path`
    // ($XDG_CACHE_HOME or ~/.cache, thumbnails/{large,x-large,xx-large,normal},
    // named by the MD5 of the file's URI), scaled down to fit `size`; null when
    // there is none or it was made for an older version of the file.
    static QImage cachedThumbnail(const QString& path, int size);
    // The icon theme's icon for the file's type (its own icon, else the generic
    // one of its kind) at `size`; a drawn page when the theme has neither.
    // Never null.
    static QImage typeIcon(const QString& path, int size);
    // A plain page with a folded corner, with a play mark for movies.
    static QImage drawnIcon(int size, bool movie);
};

}  // namespace brindle
