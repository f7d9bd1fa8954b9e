#pragma once
// The window's language: German where the user's first UI language is
// German (any region), English everywhere else. German is the source
// language of every text; English comes from the embedded translation.
// Log lines, the batch's output and the stored settings' names stay German
// whatever the language.

#include <QString>
#include <QStringList>

namespace pixtrim {

enum class UiLanguage { German, English };

// The language for a list of UI languages, most preferred first, as
// QLocale::uiLanguages() gives them ("de-DE", "de_AT", "en-US", "C", ...).
UiLanguage UiLanguageOf(const QStringList &uiLanguages);

// The user's: PIXTRIM_LANGUAGE ("de" or "en") when set, which tests use to
// force one; otherwise on Windows the user's display language (not the
// region format), elsewhere LANGUAGE, LC_ALL, LC_MESSAGES and LANG as
// gettext reads them (LANGUAGE not where the messages locale is "C").
UiLanguage SystemUiLanguage();

// The system's UI languages, most preferred first (ui_language_*.cpp).
QStringList SystemUiLanguages();

// Puts the window's and Qt's own texts (dialogs, buttons, the standard
// context menus) into `language` for the whole application, replacing what
// an earlier call installed. Needs the application object.
void InstallUiLanguage(UiLanguage language);

// The language last installed; German before any.
UiLanguage CurrentUiLanguage();

}  // namespace pixtrim
