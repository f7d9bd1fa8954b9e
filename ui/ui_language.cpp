#include "ui_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

static void InitTranslationResources() { Q_INIT_RESOURCE(translations); }

namespace pixtrim {

namespace {

UiLanguage g_current = UiLanguage::German;

// The translators installed last (owned by the application object);
// replaced by the next InstallUiLanguage.
QPointer<QTranslator> g_window;
QPointer<QTranslator> g_qt;

void Replace(QPointer<QTranslator> &slot, QTranslator *next) {
    delete slot.data();  // removes itself from the application
    slot = next;
    if (next != nullptr) QCoreApplication::installTranslator(next);
}

// `file` loaded into a translator of the application's; null when it cannot be.
QTranslator *Load(const QString &file) {
    auto *t = new QTranslator(QCoreApplication::instance());
    if (t->load(file)) return t;
    delete t;
    return nullptr;
}

QTranslator *Load(const QLocale &locale, const QString &name, const QString &dir) {
    auto *t = new QTranslator(QCoreApplication::instance());
    if (t->load(locale, name, QStringLiteral("_"), dir)) return t;
    delete t;
    return nullptr;
}

}  // namespace

UiLanguage UiLanguageOf(const QStringList &uiLanguages) {
    if (uiLanguages.isEmpty()) return UiLanguage::English;
    // The language is the name's leading letters: "de" in "de-AT", "de_CH",
    // "de_DE.UTF-8" and "de_DE@euro".
    const QString first = uiLanguages.first().trimmed().toLower();
    qsizetype letters = 0;
    while (letters < first.size() && first.at(letters) >= QLatin1Char('a') &&
           first.at(letters) <= QLatin1Char('z'))
        ++letters;
    return first.left(letters) == QLatin1String("de") ? UiLanguage::German : UiLanguage::English;
}

UiLanguage SystemUiLanguage() {
    const QByteArray forced = qgetenv("PIXTRIM_LANGUAGE").trimmed().toLower();
    if (!forced.isEmpty()) return UiLanguageOf({QString::fromLatin1(forced)});
    return UiLanguageOf(SystemUiLanguages());
}

void InstallUiLanguage(UiLanguage language) {
    g_current = language;
    QTranslator *window = nullptr;
    QTranslator *qt = nullptr;
    if (language == UiLanguage::English) {
        // The window's English; Qt's own texts are English without one.
        InitTranslationResources();
        window = Load(QStringLiteral(":/i18n/pixtrim_en.qm"));
    } else {
        // The window's texts are German as written; Qt's dialogs need its
        // German texts, where they are installed (Debian: qt6-translations-l10n;
        // Windows: translations\ beside the program).
        qt = Load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    }
    Replace(g_window, window);
    Replace(g_qt, qt);
}

UiLanguage CurrentUiLanguage() { return g_current; }

}  // namespace pixtrim
