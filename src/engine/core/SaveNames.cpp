/*
 * Names what a Save writes: the suggested name built from the source and the tool's suffix and
 * counted up until it is unique in the folder, the folder to start in, what a typed name means
 * against the offered extensions, and the extension each tool last used. resolveTyped is built on
 * offeredExtensionOf and isMediaExtension. Every settings access goes through withSettings, which
 * uses the store set by setSettings or else a fresh default QSettings for each call.
 */
#include "SaveNames.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSettings>

namespace brindle {

namespace {

// Not owned: whoever installs it keeps it alive until nullptr is set again.
QSettings* installedSettings = nullptr;

template <typename Use>
auto withSettings(Use use) {
    if (installedSettings) return use(*installedSettings);
    QSettings settings;
    return use(settings);
}

QString settingsKey(ToolIdentifier tool) {
    // One key per tool by its number, so the Audio Trimmer's is "SaveFormat/6".
    return QStringLiteral("SaveFormat/%1").arg(static_cast<int>(tool));
}

// Other spellings of an offered extension.
QString canonical(const QString& suffix) {
    const QString s = suffix.toLower();
    // Lower-cased first, so "WAV" matches "wav" and "AIFF" becomes "aif".
    return s == QLatin1String("aiff") ? QStringLiteral("aif") : s;
}

}  // namespace

const QStringList& SaveNames::soundExtensions() {
    static const QStringList extensions{QStringLiteral("m4a"), QStringLiteral("wav"),
                                        QStringLiteral("aif"), QStringLiteral("mp3")};
    return extensions;
}

QStringList SaveNames::soundExtensionsFrom(const QString& first) {
    QStringList extensions = soundExtensions();
    // Only an extension already in the list moves to the front: "wav" gives wav, m4a, aif, mp3,
    // while an unknown `first` leaves the list as it is.
    if (extensions.removeAll(first) > 0) extensions.prepend(first);
    return extensions;
}

QString SaveNames::suffixFor(ToolIdentifier tool) {
    switch (tool) {
        case ToolIdentifier::VideoTrimmer:
        case ToolIdentifier::AudioTrimmer:
            return QStringLiteral("-trimmed");
        case ToolIdentifier::VideoJoiner:
        case ToolIdentifier::AudioJoiner:
            return QStringLiteral("-joined");
        case ToolIdentifier::SpeedChanger:
        case ToolIdentifier::AudioGovernor:
            return QStringLiteral("-speed");
        case ToolIdentifier::RegionClipper:
            return QStringLiteral("-clip");
        case ToolIdentifier::AudioMixer:
            return QStringLiteral("-mix");
        case ToolIdentifier::VoiceChanger:
            return QStringLiteral("-voice");
        case ToolIdentifier::NoiseReduction:
            return QStringLiteral("-clean");
        case ToolIdentifier::AudioExtractor:
        case ToolIdentifier::ConvertToGif:
        case ToolIdentifier::Help:
        case ToolIdentifier::None:
            break;
    }
    // Reached for the tools without a suffix and for any value the switch does not name.
    return {};
}

QString SaveNames::suggestedName(ToolIdentifier tool, const QString& source,
                                 const QString& extension, const QString& folder) {
    const QString suffix = suffixFor(tool);
    QString base = QFileInfo(source).completeBaseName();
    // With no source the suffix alone names the file, without its hyphen ("trimmed"); with no
    // suffix either, "untitled". "a.b.mov" keeps its inner dot: "a.b-trimmed".
    if (base.isEmpty())
        base = suffix.isEmpty() ? QStringLiteral("untitled") : suffix.mid(1);
    else
        base += suffix;
    const QString dot = extension.isEmpty() ? QString() : u'.' + extension;
    QString name = base + dot;
    if (folder.isEmpty()) return name;
    const QDir dir(folder);
    // Tries "NAME 2", "NAME 3" and so on; at n 10000 it stops and returns the last name tried.
    for (int n = 2; QFileInfo::exists(dir.filePath(name)) && n < 10000; ++n)
        name = QStringLiteral("%1 %2%3").arg(base).arg(n).arg(dot);
    return name;
}

QString SaveNames::startFolder(const QString& source) {
    // No source means no folder.
    if (source.isEmpty()) return {};
    const QFileInfo info(source);
    const QString folder = info.absolutePath();
    return QFileInfo(folder).isDir() ? folder : QString();
}

QString SaveNames::offeredExtensionOf(const QString& fileName, const QStringList& offered) {
    // Compares the part after the last dot: "clip.AIFF" with "aif" offered returns "aif", the
    // offered spelling rather than the typed one.
    const QString suffix = canonical(QFileInfo(fileName).suffix());
    if (suffix.isEmpty()) return {};
    for (const QString& extension : offered)
        if (canonical(extension) == suffix) return extension;
    return {};
}

bool SaveNames::isMediaExtension(const QString& suffix) {
    if (suffix.isEmpty()) return false;
    // Built once; mimeTypesForFileName goes by the name alone, so "x." plus the suffix stands for
    // any file with that extension.
    static const QMimeDatabase mimes;
    for (const QMimeType& type : mimes.mimeTypesForFileName(QStringLiteral("x.") + suffix)) {
        const QString name = type.name();
        if (name.startsWith(QLatin1String("video/")) || name.startsWith(QLatin1String("audio/")) ||
            name.startsWith(QLatin1String("image/")))
            return true;
    }
    return false;
}

SaveNames::TypedName SaveNames::resolveTyped(const QString& fileName, const QStringList& offered,
                                             const QString& chosen) {
    TypedName typed;
    // Checked first, so an offered extension is kept even though it is also a media extension.
    if (const QString own = offeredExtensionOf(fileName, offered); !own.isEmpty()) {
        typed.outcome = Typed::Keep;
        typed.fileName = fileName;
        typed.extension = own;
        return typed;
    }
    // With mp4 offered, "clip.avi" is refused if the MIME database knows avi as video, while
    // "notes" becomes "notes.mp4".
    if (isMediaExtension(QFileInfo(fileName).suffix())) {
        typed.outcome = Typed::Refuse;
        return typed;
    }
    typed.outcome = Typed::Append;
    // With no chosen extension, the name stays as typed and the extension is empty.
    typed.fileName = chosen.isEmpty() ? fileName : fileName + u'.' + chosen;
    typed.extension = chosen;
    return typed;
}

QString SaveNames::rememberedExtension(ToolIdentifier tool, const QStringList& offered) {
    const QString kept = withSettings(
        [&](QSettings& settings) { return settings.value(settingsKey(tool)).toString(); });
    // A remembered format that is no longer offered falls back to the first offered one; value(0)
    // gives empty when nothing is offered.
    if (!kept.isEmpty() && offered.contains(kept)) return kept;
    return offered.value(0);
}

void SaveNames::rememberExtension(ToolIdentifier tool, const QString& extension) {
    withSettings([&](QSettings& settings) { settings.setValue(settingsKey(tool), extension); });
}

void SaveNames::setSettings(QSettings* settings) {
    installedSettings = settings;
}

}  // namespace brindle
