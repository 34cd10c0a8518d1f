#pragma once

#include <QLocale>
#include <QString>

namespace brindle {

// Installs Brindle's own translation (built into the program) and Qt's for
// the first of the user's UI languages we have; English needs none. Returns
// whether Brindle's translation was installed.
bool installTranslations(const QLocale& locale = QLocale::system());
// Takes them out again (tests switch languages).
void removeTranslations();
// The language the interface speaks: "en", or "zh" in Chinese.
QString languageCode();

}  // namespace brindle
