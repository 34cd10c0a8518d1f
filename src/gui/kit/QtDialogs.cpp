/*
 * Implements the real dialogs with Qt's non-native file dialogs and message boxes, behind a
 * process-wide pointer a test can replace. Each panel is opened without blocking and answers
 * through the caller's callback when its finished signal fires. Import filters come from the MIME
 * database's glob patterns, and alert texts go through the BLError translation context.
 */
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeDatabase>

#include <algorithm>

#include "Dialogs.h"
#include "QtSavePanel.h"
#include "Reveal.h"

namespace brindle {

namespace {

// The dialogs a test installed; null makes current() hand out the static QtDialogs.
Dialogs* installed = nullptr;

QString localized(const char* text) {
    return QCoreApplication::translate("brindle::QtDialogs", text);
}

// An engine text of an alert in the user's language; one without a
// translation stays as written.
QString errorText(const std::string& text) {
    return QCoreApplication::translate("BLError", text.c_str());
}

// Whether `type` is one of `family` ("video/") or derives from one.
bool inFamily(const QMimeType& type, const QString& family) {
    // Ancestors count too, so a type named outside the family but derived from one of its types
    // still adds its globs.
    if (type.name().startsWith(family)) return true;
    const QStringList ancestors = type.allAncestors();
    return std::any_of(ancestors.begin(), ancestors.end(),
                       [&](const QString& name) { return name.startsWith(family); });
}

QStringList globsOf(ImportKind kind) {
    const QMimeDatabase db;
    QStringList globs;
    if (kind == ImportKind::WavOrMp3) {
        // By name, so aliases (audio/wav, audio/vnd.wave) find the same type.
        for (const char* name : {"audio/x-wav", "audio/mpeg"})
            globs += db.mimeTypeForName(QString::fromLatin1(name)).globPatterns();
    } else {
        const QString family =
            kind == ImportKind::Movie ? QStringLiteral("video/") : QStringLiteral("audio/");
        for (const QMimeType& type : db.allMimeTypes())
            if (inFamily(type, family)) globs += type.globPatterns();
    }
    // Several types and aliases can share a pattern, e.g. {"*.wav", "*.mp3", "*.wav"} becomes
    // {"*.mp3", "*.wav"}.
    globs.sort();
    globs.removeDuplicates();
    return globs;
}

}  // namespace

Dialogs& Dialogs::current() {
    static QtDialogs real;
    return installed ? *installed : real;
}

void Dialogs::setCurrent(Dialogs* dialogs) {
    installed = dialogs;
}

QString QtDialogs::nameFilter(ImportKind kind) {
    QString label;
    switch (kind) {
        case ImportKind::Movie:
            label = localized(QT_TRANSLATE_NOOP("brindle::QtDialogs", "Movies"));
            break;
        case ImportKind::Audio:
            label = localized(QT_TRANSLATE_NOOP("brindle::QtDialogs", "Audio files"));
            break;
        case ImportKind::WavOrMp3:
            label = localized(QT_TRANSLATE_NOOP("brindle::QtDialogs", "WAV and MP3 files"));
            break;
    }
    // For example, label "Movies" with globs *.avi and *.mp4 gives "Movies (*.avi *.mp4)".
    return label + QStringLiteral(" (") + globsOf(kind).join(u' ') + u')';
}

QString QtDialogs::alertText(const BLError& error) {
    // Tries the description, then the failure reason, and only when both are empty fills the
    // generic text's placeholders with domain and code.
    if (!error.description.empty()) return errorText(error.description);
    if (!error.failureReason.empty()) return errorText(error.failureReason);
    return QCoreApplication::translate("BLError", BLError::kGenericDescription)
        .arg(QString::fromStdString(error.domain), QString::number(error.code));
}

QString QtDialogs::alertDetails(const BLError& error) {
    QStringList lines;
    if (!error.failureReason.empty()) lines << errorText(error.failureReason);
    if (!error.recoverySuggestion.empty()) lines << errorText(error.recoverySuggestion);
    // Trimmed so an empty domain leaves just the number, e.g. code 5 gives "5".
    if (!error.domain.empty() || error.code != 0)
        lines << (QString::fromStdString(error.domain) + u' ' + QString::number(error.code))
                     .trimmed();
    return lines.join(u'\n');
}

void QtDialogs::openFiles(QWidget* window, ImportKind kind, bool multiple,
                          const QString& acceptLabel, std::function<void(QList<QUrl>)> done) {
    auto* dialog = new QFileDialog(window);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::ReadOnly);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog->setLabelText(QFileDialog::Accept, acceptLabel);
    dialog->setNameFilter(nameFilter(kind));
    QObject::connect(
        dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
            // deleteLater, not delete, since the dialog is still emitting finished; its selected
            // URLs are read before control returns to the event loop.
            dialog->deleteLater();
            if (done) done(result == QDialog::Accepted ? dialog->selectedUrls() : QList<QUrl>());
        });
    dialog->open();
}

void QtDialogs::showSheet(QDialog* dialog, QWidget* window, std::function<void(int)> done) {
    // Passing the dialog's own flags keeps setParent from resetting them; a dialog that already
    // has a parent keeps it.
    if (!dialog->parentWidget() && window) dialog->setParent(window, dialog->windowFlags());
    dialog->setWindowModality(Qt::WindowModal);
    // Single-shot, so reopening the same dialog through showSheet does not also call an earlier
    // caller's done.
    QObject::connect(
        dialog, &QDialog::finished, dialog,
        [done = std::move(done)](int result) {
            if (done) done(result);
        },
        Qt::SingleShotConnection);
    dialog->open();
}

std::unique_ptr<SavePanel> QtDialogs::createSavePanel() {
    return std::make_unique<QtSavePanel>();
}

void QtDialogs::alert(QWidget* window, const BLError& error, AlertStyle style) {
    auto* box =
        new QMessageBox(QMessageBox::Warning, QString(), alertText(error), QMessageBox::Ok, window);
    box->setInformativeText(alertDetails(error));
    // The box deletes itself when closed, since nothing keeps a pointer to it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() makes the box window-modal over `window`; otherwise it blocks every window of the
    // application.
    if (style == AlertStyle::Sheet) {
        box->open();
    } else {
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
    }
}

void QtDialogs::reveal(const QUrl& file) {
    revealInFileManager(file);
}

}  // namespace brindle
