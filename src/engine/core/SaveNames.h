#pragma once

#include <QString>
#include <QStringList>

#include "ToolIdentifier.h"

class QSettings;

namespace brindle {

// How a Save names what it writes, as a desktop program does: the folder and
// name the save panel starts with, what a name the user typed means, and the
// format each tool last wrote. No widgets: the panel and the tools ask here.
class SaveNames {
  public:
    // The formats the sound tools write, the one they start with first.
    static const QStringList& soundExtensions();
    // The same with `first` ahead of the others: the tools whose own format
    // is WAV start with it.
    static QStringList soundExtensionsFrom(const QString& first);

    // What `tool` adds to its source's name ("-trimmed"); empty where the new
    // extension alone tells the files apart (the GIF, the extracted sound).
    static QString suffixFor(ToolIdentifier tool);

    // The name the panel suggests for what `tool` makes of `source` (a
    // file's path; empty when there is none) as `extension`: "NAME-trimmed.mp4".
    // Made unique in `folder` ("NAME-trimmed 2.mp4") so that accepting it
    // replaces nothing, the source least of all.
    static QString suggestedName(ToolIdentifier tool, const QString& source,
                                 const QString& extension, const QString& folder);
    // The folder the panel starts in: the source's own when it still exists,
    // else empty (the panel stays where the user last saved).
    static QString startFolder(const QString& source);

    // What a typed file name means when the panel offers `offered` formats
    // (extensions) and `chosen` is the one picked.
    enum class Typed {
        Keep,    // it ends in an offered extension: that format, the name as typed
        Append,  // anything else: the chosen extension is added ("my.clip.mp4")
        Refuse,  // it ends in another media extension: the user is told the offered ones
    };
    struct TypedName {
        Typed outcome = Typed::Append;
        QString fileName;   // what is written (Keep, Append)
        QString extension;  // the format it picks (Keep, Append)
    };
    static TypedName resolveTyped(const QString& fileName, const QStringList& offered,
                                  const QString& chosen);
    // The offered extension `fileName` ends in ("aiff" counts as "aif"), or empty.
    static QString offeredExtensionOf(const QString& fileName, const QStringList& offered);
    // Whether files named "*.`suffix`" are pictures, movies or sound.
    static bool isMediaExtension(const QString& suffix);

    // The format `tool` last wrote, when it is offered again; else the first offered.
    static QString rememberedExtension(ToolIdentifier tool, const QStringList& offered);
    static void rememberExtension(ToolIdentifier tool, const QString& extension);
    // Where the choices are kept: the application's settings unless a test
    // installs its own store (nullptr: back to the application's).
    static void setSettings(QSettings* settings);
};

}  // namespace brindle
