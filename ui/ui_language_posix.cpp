#include <QLocale>

#include "ui_language.h"

namespace pixtrim {

// LANGUAGE first, then LC_ALL, LC_MESSAGES and LANG.
QStringList SystemUiLanguages() { return QLocale::system().uiLanguages(); }

}  // namespace pixtrim
