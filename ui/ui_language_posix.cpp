#include <QList>

#include "ui_language.h"

namespace pixtrim {

// As gettext reads them, like every other program on the desktop: the
// messages locale is LC_ALL, else LC_MESSAGES, else LANG; LANGUAGE's list
// comes before it, but only where that locale is not "C" (or "POSIX"), so
// that LC_ALL=C gives the untranslated texts even where the session sets
// LANGUAGE. (Qt's QLocale::system() would read LANGUAGE there too, and
// reads the environment only once.)
QStringList SystemUiLanguages() {
    QByteArray messages = qgetenv("LC_ALL");
    if (messages.isEmpty()) messages = qgetenv("LC_MESSAGES");
    if (messages.isEmpty()) messages = qgetenv("LANG");
    if (messages.isEmpty() || messages == "C" || messages == "POSIX") return {QStringLiteral("C")};
    QStringList languages;
    for (const QByteArray &name : qgetenv("LANGUAGE").split(':'))
        if (!name.isEmpty()) languages << QString::fromLocal8Bit(name);
    languages << QString::fromLocal8Bit(messages);
    return languages;
}

}  // namespace pixtrim
