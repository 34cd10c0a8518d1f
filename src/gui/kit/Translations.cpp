/*
 * Keeps the program's translator and Qt's own in file-level pointers. Installing always removes
 * earlier ones first, so repeated calls never stack translators.
 */
#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace brindle {

namespace {
std::unique_ptr<QTranslator> own, qt;
}  // namespace

bool installTranslations(const QLocale& locale) {
    removeTranslations();
    bool chinese = false;
    // The user's languages are read in order, and the first English or Chinese entry decides.
    // ["fr", "zh-CN"] loads Chinese; ["en-US", "zh"] loads nothing; other languages are skipped.
    for (const QString& language : locale.uiLanguages()) {
        const QString l = language.toLower();
        if (l.startsWith(QStringLiteral("en"))) break;  // English first: nothing to load
        if (l.startsWith(QStringLiteral("zh"))) {
            chinese = true;
            break;
        }
    }
    if (!chinese) return false;
    own = std::make_unique<QTranslator>();
    // When the program's file fails to load, nothing is installed and the result is false.
    if (!own->load(QStringLiteral(":/i18n/brindle_zh_CN.qm"))) {
        own.reset();
        return false;
    }
    QCoreApplication::installTranslator(own.get());
    qt = std::make_unique<QTranslator>();
    // Qt's translation is optional: if it is missing, only the program's own is installed and the
    // result is still true.
    if (qt->load(QStringLiteral("qtbase_zh_CN"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt.get());
    else
        qt.reset();
    return true;
}

void removeTranslations() {
    if (own) QCoreApplication::removeTranslator(own.get());
    if (qt) QCoreApplication::removeTranslator(qt.get());
    own.reset();
    qt.reset();
}

QString languageCode() {
    // The translation maps "Lan" to a language code. Untranslated, the source text comes back,
    // which means English.
    const QString code = QCoreApplication::translate("brindle::Language", "Lan");
    return code == QStringLiteral("Lan") ? QStringLiteral("en") : code;
}

}  // namespace brindle
