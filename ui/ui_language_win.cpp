#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <QLocale>

#include "ui_language.h"

namespace pixtrim {

// The user's display language, which Windows' own menus and dialogs speak;
// the region format (dates, numbers) does not decide it.
QStringList SystemUiLanguages() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    const LCID lcid = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
    if (LCIDToLocaleName(lcid, name, LOCALE_NAME_MAX_LENGTH, 0) > 0)
        return {QString::fromWCharArray(name)};
    return QLocale::system().uiLanguages();
}

}  // namespace pixtrim
