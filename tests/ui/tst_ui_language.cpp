// The window in both of its languages, offscreen (on Windows under wine):
// German on a German system with every text as the source spells it,
// English everywhere else, each caption fitting its control; Qt's own
// dialogs in the same language; the help page of the window's language;
// and what stays German in both (the log).

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "directory_edit.h"
#include "fABout.h"
#include "fMain.h"
#include "help/help_page.h"
#include "job_summary.h"
#include "log_list.h"
#include "scale_dpi.h"
#include "ui_language.h"
#include "window_test_support.h"

using namespace pixtrim;
using namespace windowtest;

// Compares the texts the window, its dialogs, its status line and its help page show with tables
// of expected German and English strings. Most slots come in pairs: the _data slot lists the rows
// and the slot of the same name runs once for each of them. Open() ties the window tests together:
// it installs a language, builds a window under it and remembers the language, so that tests which
// only read can share a window. The language choice itself is tested without a window, through
// string lists and environment variables. The window, the config sandbox and the URL catcher
// belong to the test object and last across tests.
Q_DECLARE_METATYPE(pixtrim::UiLanguage)

namespace {

// Stands in as the handler for file URLs, so that opening the help page ends here and starts no
// browser. QDesktopServices calls the slot by its name, so "open" has to stay a slot taking one
// QUrl and must match the string given in initTestCase().
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Emptied by init() before each test row, which is what lets helpPage() ask for exactly one
    // URL.
    QList<QUrl> seen;
public slots:
    void open(const QUrl &url) { seen << url; }
};

// One expected text in both languages, as UTF-8. The same struct serves the about box and the
// status line, where the name is just a label. Some tests pick entries by position (kAbout[0] to
// [5], kStatus[0] and [1], kCaptions[13]), so inserting or reordering entries means adjusting
// those indexes.
struct Caption {
    const char *name;  // object name; "name/tip" for its tool tip
    const char *german;
    const char *english;
};

// Every caption, tool tip and menu entry of the window, German as the
// window has always shown it and English as it shows elsewhere.
const Caption kCaptions[] = {
    {"frmMain", "Komprimiere JPG- Bilder V2.15228", "Compress JPG images V2.15228"},
    {"chkWithSubDir", "Mit Unterverzeichnissen", "Include subfolders"},
    {"chkBMP", "Wandle BMP in JPG- Dateien", "Convert BMP to JPG files"},
    {"chkPNG", "Wandle PNG in JPG- Dateien", "Convert PNG to JPG files"},
    {"chkSmall", "Verkleinere Bilder auf 50% Größe wenn >= 3840 Pixel",
     "Shrink images to 50% size if >= 3840 pixels"},
    {"spPopPixel", "\u00B7\u00B7\u00B7", "\u00B7\u00B7\u00B7"},
    {"spPopPixel/tip", "Pixelanzahl ändern...", "Change pixel count..."},
    {"Label1", "Soll-Komprimierungsrate:", "Target compression rate:"},
    {"Label2", "%", "%"},
    {"spHelp", "?", "?"},
    {"btnStart", "Start Komprimierung", "Start compression"},
    {"btnEnde", "Ende", "End"},
    {"spView", "\u27AD", "\u27AD"},
    {"browse/tip", "Verzeichnis auswählen", "Choose folder"},
    {"mnCpy1", "Kopiere Zeile in Zwischenablage", "Copy line to clipboard"},
    {"mnCypAll", "Kopiere alles in Zwischenablage", "Copy all to clipboard"},
    {"mnMxPix", "Ändere Pixel-Grenze auf...", "Change pixel limit to..."},
    {"mnPix5120", "Setze Pixelgrenze >= 5120", "Set pixel limit >= 5120"},
    {"mnPix3840", "Setze Pixelgrenze >= 3840", "Set pixel limit >= 3840"},
    {"mnPix1920", "Setze Pixelgrenze >= 1920", "Set pixel limit >= 1920"},
    {"mnPix1280", "Setze Pixelgrenze >= 1280", "Set pixel limit >= 1280"},
    {"mnOptimize", "Speichere JPG optimiert und progressiv", "Save JPG optimized and progressive"},
    {"mnAbout", "Copyright ...", "Copyright ..."},
};

// The about box: title and its four lines.
const Caption kAbout[] = {
    {"title", "Info zu Pixtrim", "About Pixtrim"},
    {"line1", "Pixtrim - Komprimieren von JPEG-Grafiken ", "Pixtrim - compressing JPEG images "},
    {"line2", "\u00A9 Velmora - Hard- und Softwareentwicklung ",
     "\u00A9 Velmora - hardware and software development "},
    {"line3", "Internet: www.velmora.de ", "Internet: www.velmora.de "},
    {"line4", "E-Mail: info@velmora.de", "E-mail: info@velmora.de"},
    {"btnOK", "OK", "OK"},
};

// The status line's texts; "%1" is 8.
const Caption kStatus[] = {
    {"folder missing", "Das Eingegeben Verzeichnis existiert nicht!",
     "The folder entered does not exist!"},
    {"done", "Fertig.", "Done."},
    {"scanning", "Suche Dateien...", "Searching files..."},
    {"finishing", "Abbruch: warte auf 8 laufende Datei(en)...",
     "Stopping: waiting for 8 running file(s)..."},
    {"drop refused", "Abbruch läuft: die abgelegten Dateien wurden nicht übernommen.",
     "Stopping: the dropped files were not taken."},
};

QString In(const Caption &c, UiLanguage language) {
    return QString::fromUtf8(language == UiLanguage::German ? c.german : c.english);
}

// Prefix for row names. The same table entry appears once for each language, and without the
// prefix both rows would carry the same name in the test output.
const char *Tag(UiLanguage language) { return language == UiLanguage::German ? "de" : "en"; }

// Qt's own German words come from this translation file and not from the program. Tests that
// compare Qt's wording in German ask here first and skip when the file is absent.
bool QtGermanInstalled() {
    return QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                         QStringLiteral("/qtbase_de.qm"));
}

// What the window shows under `name` (see Caption).
QString Shown(TfrmMain &w, const QString &name) {
    // The special names come before the general lookup: the title belongs to the window itself,
    // and a name such as "browse/tip" is no object name. For that one, section() keeps "browse",
    // and the tool tip of that widget is returned.
    if (name == QLatin1String("frmMain")) return w.windowTitle();
    if (name.endsWith(QLatin1String("/tip")))
        return w.findChild<QWidget *>(name.section(QLatin1Char('/'), 0, 0))->toolTip();
    if (name == QLatin1String("mnAbout")) {
        // On Windows the entry is in the native system menu (tst_win_about_help).
        if (w.popSystem == nullptr) return QStringLiteral("Copyright ...");
        // value(0) gives a null action for an empty menu, so the about entry has to be the first
        // one in popSystem.
        return w.popSystem->actions().value(0)->text();
    }
    if (auto *a = w.findChild<QAction *>(name)) return a->text();
    // The base class covers check boxes, push buttons and tool buttons alike, so the table need
    // not say which kind a control is.
    if (auto *b = w.findChild<QAbstractButton *>(name)) return b->text();
    if (auto *l = w.findChild<QLabel *>(name)) return l->text();
    // An unknown name becomes a visible text, for example "<no spHelp>", so a renamed control
    // fails the comparison with its name in the output.
    return QStringLiteral("<no %1>").arg(name);
}

// The text of the status line as drawn: inside its indent.
int StatusWidth(const QLabel *l) {
    // The margin counts on both sides, the indent on one. With a contents width of 400, an indent
    // of 6 and a margin of 2 this leaves 400 - 6 - 4 = 390 pixels. QLabel uses a negative indent
    // for "not set"; max() turns that into 0, as subtracting it would widen the line.
    return l->contentsRect().width() - std::max(0, l->indent()) - 2 * l->margin();
}

}  // namespace

// Qt Test calls the private slots: initTestCase() first, init() before each row, cleanupTestCase()
// last. The config sandbox is declared before the window, so even without the explicit cleanup the
// window would be destroyed first.
class TstUiLanguage : public QObject {
    Q_OBJECT

    std::unique_ptr<ConfigSandbox> config;
    // At most one main window exists at a time. Open() replaces it, so a pointer into the old
    // window is dead after a call that builds a new one.
    std::unique_ptr<TfrmMain> w;
    // Has to live as long as it is registered as URL handler; cleanupTestCase() takes the
    // registration back while the object still exists.
    UrlCatcher catcher;

    // Says something only while a window exists, which is why Open() checks the window pointer as
    // well before it reuses one.
    UiLanguage shownIn = UiLanguage::German;
    // A fresh window in `language`; with `reuse`, the last one when it is in
    // that language already (a window takes seconds under wine).
    void Open(UiLanguage language, bool reuse = false) {
        // Reuse suits tests that leave the window as they found it. A test that alters it, as
        // captionsFit() does with the pixel limit, needs a fresh one, or later rows would read its
        // changes.
        if (reuse && w && shownIn == language) return;
        // The order matters: the old window goes before the language changes under it, and the new
        // one is built after the language is installed, so its whole construction runs under the
        // language it has to show.
        w.reset();
        InstallUiLanguage(language);
        shownIn = language;
        w = std::make_unique<TfrmMain>();
        w->show();
    }
    // Rows for the tests that vary in nothing but the language. Such a test fetches the column
    // under the name "language".
    static void AddLanguages() {
        QTest::addColumn<UiLanguage>("language");
        QTest::newRow("de") << UiLanguage::German;
        QTest::newRow("en") << UiLanguage::English;
    }

private slots:
    void initTestCase() {
        // Set up before the first window is built, so that no window of this test runs outside the
        // sandbox.
        config = std::make_unique<ConfigSandbox>();
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    }
    void cleanupTestCase() {
        // Reverse order of the setup: the window goes while its config sandbox still exists, then
        // the handler is taken off the catcher.
        w.reset();
        config.reset();
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // The installed language belongs to the whole process, so the run ends in a fixed state
        // whichever row came last.
        InstallUiLanguage(UiLanguage::German);
    }
    void init() { catcher.seen.clear(); }

    // German where the first UI language is German, in any region; English
    // for every other one, also where German comes second.
    void languageOf_data() {
        // The codes come in several spellings on purpose: hyphen or underscore before the region,
        // capitals, and a codeset or modifier directly after the language.
        QTest::addColumn<QStringList>("uiLanguages");
        QTest::addColumn<UiLanguage>("language");
        QTest::newRow("de") << QStringList{"de"} << UiLanguage::German;
        QTest::newRow("de-DE") << QStringList{"de-DE", "en-US"} << UiLanguage::German;
        QTest::newRow("de-AT") << QStringList{"de-AT"} << UiLanguage::German;
        QTest::newRow("de_CH") << QStringList{"de_CH"} << UiLanguage::German;
        QTest::newRow("DE-LU") << QStringList{"DE-LU"} << UiLanguage::German;
        // "@" and "." end the language code just as "-" and "_" do; both "de_DE@euro" and
        // "de@euro" count as "de".
        QTest::newRow("de_DE@euro") << QStringList{"de_DE@euro"} << UiLanguage::German;
        QTest::newRow("de@euro") << QStringList{"de@euro"} << UiLanguage::German;
        QTest::newRow("de.UTF-8") << QStringList{"de.UTF-8"} << UiLanguage::German;
        // Together with "dsb-DE" below, this rules out loose matching: "deu" begins with "de" and
        // "dsb-DE" has DE as its region, yet neither has the language code "de".
        QTest::newRow("deu (not de)") << QStringList{"deu"} << UiLanguage::English;
        QTest::newRow("en-US") << QStringList{"en-US"} << UiLanguage::English;
        QTest::newRow("fr then de") << QStringList{"fr-FR", "de-DE"} << UiLanguage::English;
        QTest::newRow("C") << QStringList{"C"} << UiLanguage::English;
        QTest::newRow("dsb (not de)") << QStringList{"dsb-DE"} << UiLanguage::English;
        // An empty list has no first language, and the choice falls to English.
        QTest::newRow("none") << QStringList{} << UiLanguage::English;
    }
    void languageOf() {
        QFETCH(QStringList, uiLanguages);
        QFETCH(UiLanguage, language);
        QCOMPARE(UiLanguageOf(uiLanguages), language);
    }

    // The environment's override, which the tests of the real program use.
    void systemLanguageOverride_data() {
        // The forced value may be a bare code or a whole locale name; "de_AT.UTF-8" counts as
        // German just as "de" does.
        QTest::addColumn<QByteArray>("forced");
        QTest::addColumn<UiLanguage>("language");
        QTest::newRow("de") << QByteArray("de") << UiLanguage::German;
        QTest::newRow("de_AT.UTF-8") << QByteArray("de_AT.UTF-8") << UiLanguage::German;
        QTest::newRow("en") << QByteArray("en") << UiLanguage::English;
        QTest::newRow("fr") << QByteArray("fr") << UiLanguage::English;
    }
    void systemLanguageOverride() {
        QFETCH(QByteArray, forced);
        QFETCH(UiLanguage, language);
        // The old value is put back before the comparison. QCOMPARE leaves the function when it
        // fails, so restoring afterwards would let a failed row change the environment of the rows
        // that follow.
        const QByteArray old = qgetenv("PIXTRIM_LANGUAGE");
        qputenv("PIXTRIM_LANGUAGE", forced);
        const UiLanguage chosen = SystemUiLanguage();
        if (old.isEmpty())
            qunsetenv("PIXTRIM_LANGUAGE");
        else
            qputenv("PIXTRIM_LANGUAGE", old);
        QCOMPARE(chosen, language);
    }

#ifndef Q_OS_WIN
    // The environment as gettext reads it: LANGUAGE before LC_ALL,
    // LC_MESSAGES and LANG, but not where the messages locale is "C".
    void systemLanguageEnvironment_data() {
        // An empty value in these columns means that the variable is not set during the test, as
        // the loop in systemLanguageEnvironment() unsets it.
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<QByteArray>("lcAll");
        QTest::addColumn<QByteArray>("lcMessages");
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<UiLanguage>("chosen");
        QTest::newRow("LANGUAGE=de:en, LANG=C")
            << QByteArray("de:en") << QByteArray() << QByteArray() << QByteArray("C")
            << UiLanguage::English;
        QTest::newRow("LANGUAGE=de, LANG=POSIX") << QByteArray("de") << QByteArray() << QByteArray()
                                                 << QByteArray("POSIX") << UiLanguage::English;
        // With no locale variable set at all the locale counts as "C", so LANGUAGE is passed over
        // here too.
        QTest::newRow("LANGUAGE=de, no locale") << QByteArray("de") << QByteArray() << QByteArray()
                                                << QByteArray() << UiLanguage::English;
        // LC_ALL outranks LANG: the German LANG does not help, because the locale in force is "C"
        // and LANGUAGE is therefore not looked at.
        QTest::newRow("LANGUAGE=de, LC_ALL=C over German LANG")
            << QByteArray("de") << QByteArray("C") << QByteArray() << QByteArray("de_DE.UTF-8")
            << UiLanguage::English;
        QTest::newRow("LANGUAGE=de, LC_MESSAGES=C over German LANG")
            << QByteArray("de") << QByteArray() << QByteArray("C") << QByteArray("de_DE.UTF-8")
            << UiLanguage::English;
        // "C.UTF-8" is not treated like plain "C": LANGUAGE still counts under it. A check for
        // names that merely begin with "C" would break this row.
        QTest::newRow("LANGUAGE=de, LANG=C.UTF-8")
            << QByteArray("de") << QByteArray() << QByteArray() << QByteArray("C.UTF-8")
            << UiLanguage::German;
        QTest::newRow("LANGUAGE=de_AT:en, English LANG")
            << QByteArray("de_AT:en") << QByteArray() << QByteArray() << QByteArray("en_US.UTF-8")
            << UiLanguage::German;
        QTest::newRow("LANGUAGE=en, German LANG")
            << QByteArray("en") << QByteArray() << QByteArray() << QByteArray("de_DE.UTF-8")
            << UiLanguage::English;
        QTest::newRow("LANGUAGE=de@euro, English LANG")
            << QByteArray("de@euro") << QByteArray() << QByteArray() << QByteArray("en_GB.UTF-8")
            << UiLanguage::German;
        QTest::newRow("no LANGUAGE, LC_ALL=de_AT")
            << QByteArray() << QByteArray("de_AT") << QByteArray() << QByteArray()
            << UiLanguage::German;
        QTest::newRow("no LANGUAGE, LANG=de_CH") << QByteArray() << QByteArray() << QByteArray()
                                                 << QByteArray("de_CH") << UiLanguage::German;
        // Without LANGUAGE, LC_MESSAGES decides before LANG. This row and the next try it in both
        // directions, so neither can pass by falling back to a default.
        QTest::newRow("no LANGUAGE, LC_MESSAGES=en over German LANG")
            << QByteArray() << QByteArray() << QByteArray("en_US.UTF-8")
            << QByteArray("de_DE.UTF-8") << UiLanguage::English;
        QTest::newRow("no LANGUAGE, LC_MESSAGES=de over English LANG")
            << QByteArray() << QByteArray() << QByteArray("de_DE.UTF-8")
            << QByteArray("en_US.UTF-8") << UiLanguage::German;
        // The first entry of LANGUAGE settles it: "fr" is not German, so the answer is English
        // although "de" comes second and LANG is German as well.
        QTest::newRow("LANGUAGE=fr:de, German LANG")
            << QByteArray("fr:de") << QByteArray() << QByteArray() << QByteArray("de_DE.UTF-8")
            << UiLanguage::English;
    }
    void systemLanguageEnvironment() {
        QFETCH(QByteArray, language);
        QFETCH(QByteArray, lcAll);
        QFETCH(QByteArray, lcMessages);
        QFETCH(QByteArray, lang);
        QFETCH(UiLanguage, chosen);
        // Names and values run in parallel by index. PIXTRIM_LANGUAGE comes first with an empty
        // value, so it is unset during the test; otherwise an override in the caller's environment
        // would decide the result and not the row.
        const char *const names[] = {"PIXTRIM_LANGUAGE", "LANGUAGE", "LC_ALL", "LC_MESSAGES",
                                     "LANG"};
        const QByteArray values[] = {QByteArray(), language, lcAll, lcMessages, lang};
        QByteArray old[5];
        // Keeps "not set" apart from "set but empty", as qgetenv() gives an empty array for both
        // and each has to be restored as it was.
        bool had[5] = {};
        for (int i = 0; i < 5; ++i) {
            had[i] = qEnvironmentVariableIsSet(names[i]);
            old[i] = qgetenv(names[i]);
            if (values[i].isEmpty())
                qunsetenv(names[i]);
            else
                qputenv(names[i], values[i]);
        }
        // Read while the row's environment is in place. The comparison waits until all five
        // variables are back, because a failing QCOMPARE returns at once.
        const UiLanguage shown = SystemUiLanguage();
        for (int i = 0; i < 5; ++i) {
            if (had[i])
                qputenv(names[i], old[i]);
            else
                qunsetenv(names[i]);
        }
        QCOMPARE(shown, chosen);
    }
#endif

    void captions_data() {
        QTest::addColumn<UiLanguage>("language");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        // The language is the outer loop so that rows of one language follow each other. With 23
        // entries this makes 46 rows but, through the reuse in captions(), two windows; with the
        // loops swapped nearly each row would build its own.
        for (UiLanguage language : {UiLanguage::German, UiLanguage::English})
            for (const Caption &c : kCaptions)
                QTest::addRow("%s %s", Tag(language), c.name)
                    << language << QString::fromLatin1(c.name) << In(c, language);
    }
    void captions() {
        QFETCH(UiLanguage, language);
        QFETCH(QString, name);
        QFETCH(QString, caption);
        // This test only reads, so the window can be shared. The chkSmall entry expects 3840 in
        // its caption and therefore needs a window whose pixel limit is still at its default.
        Open(language, true);
        QCOMPARE(Shown(*w, name), caption);
    }

    void aboutBox_data() { AddLanguages(); }
    void aboutBox() {
        QFETCH(UiLanguage, language);
        Open(language);
        // A child of the main window that lives on the stack: it is destroyed at the end of this
        // function, before the next Open() deletes its parent.
        TfrmAbout box(w.get());
        QCOMPARE(box.windowTitle(), In(kAbout[0], language));
        QString lines;
        // The label holds all four lines as one text, with CR LF between them and none after the
        // last. The blanks at the end of some table entries are part of the expected text.
        for (int i = 1; i <= 4; ++i) lines += In(kAbout[i], language) + (i < 4 ? "\r\n" : "");
        QCOMPARE(box.Label1->text(), lines);
        QCOMPARE(box.btnOK->text(), In(kAbout[5], language));
        // Each line fits the label's width.
        for (const QString &line : lines.split(QStringLiteral("\r\n")))
            QVERIFY2(box.Label1->fontMetrics().horizontalAdvance(line) <= box.Label1->width(),
                     qPrintable(line));
        // The height is checked for the same four lines: with a line spacing of 15 the label must
        // be at least 60 pixels high.
        QVERIFY(box.Label1->fontMetrics().lineSpacing() * 4 <= box.Label1->height());
    }

    // Nothing clipped: every caption fits its control, the pixel caption for
    // every limit that can matter, at the dpi the test runs at.
    void captionsFit_data() {
        // 3840 is the default limit; 100000 has two more digits and so makes the chkSmall caption
        // wider.
        QTest::addColumn<UiLanguage>("language");
        QTest::addColumn<int>("limit");
        QTest::newRow("de 3840") << UiLanguage::German << 3840;
        QTest::newRow("de 100000") << UiLanguage::German << 100000;
        QTest::newRow("en 3840") << UiLanguage::English << 3840;
        QTest::newRow("en 100000") << UiLanguage::English << 100000;
    }
    void captionsFit() {
        QFETCH(UiLanguage, language);
        QFETCH(int, limit);
        // Not reused, because the next call changes the limit and with it the caption that
        // captions() compares.
        Open(language);
        w->UpdatePixelLimit(limit);
        // A check box's size hint includes the box and the gap beside it, so this asks for more
        // room than the text alone. The failure message gives the needed and the actual width.
        for (QCheckBox *c : {w->chkWithSubDir, w->chkBMP, w->chkPNG, w->chkSmall})
            QVERIFY2(c->sizeHint().width() <= c->width(), qPrintable(QStringLiteral("%1: %2 > %3")
                                                                         .arg(c->text())
                                                                         .arg(c->sizeHint().width())
                                                                         .arg(c->width())));
        QVERIFY2(w->Label1->sizeHint().width() <= w->Label1->width(),
                 qPrintable(QStringLiteral("%1 > %2")
                                .arg(w->Label1->sizeHint().width())
                                .arg(w->Label1->width())));
        // For the buttons the bare text width is compared, since a push button's size hint also
        // counts the style's padding. The text has to be narrower than the button, not just equal
        // to it.
        for (QPushButton *b : {w->btnStart, w->btnEnde})
            QVERIFY2(b->fontMetrics().horizontalAdvance(b->text()) < b->width(),
                     qPrintable(b->text()));
    }

    // Each status text fits the status line whole.
    void statusTextsFit_data() {
        // Rows cover each status text, also those that appear only during a running job; they are
        // measured here and need no such job.
        QTest::addColumn<UiLanguage>("language");
        QTest::addColumn<QString>("text");
        for (UiLanguage language : {UiLanguage::German, UiLanguage::English})
            for (const Caption &c : kStatus)
                QTest::addRow("%s %s", Tag(language), c.name) << language << In(c, language);
    }
    void statusTextsFit() {
        QFETCH(UiLanguage, language);
        QFETCH(QString, text);
        Open(language);
        // The text is measured in the label's own font without being set, against the width left
        // after indent and margin.
        QVERIFY2(w->lbMsg->fontMetrics().horizontalAdvance(text) <= StatusWidth(w->lbMsg),
                 qPrintable(QStringLiteral("%1 > %2")
                                .arg(w->lbMsg->fontMetrics().horizontalAdvance(text))
                                .arg(StatusWidth(w->lbMsg))));
    }

    // A start on a folder that is not there, and on an empty one: the
    // status line in the window's language, the log's markers German.
    void statusAndLog_data() { AddLanguages(); }
    void statusAndLog() {
        QFETCH(UiLanguage, language);
        Open(language);
        // Serves both cases: "missing" is a path inside it that is not created, and the directory
        // itself is the empty folder.
        QTemporaryDir dir;
        w->edDir->setText(dir.filePath(QStringLiteral("missing")));
        w->btnStartClick();
        // The text can be read right after the call, with no waiting; the same holds for the start
        // on the empty folder below.
        QCOMPARE(w->lbMsg->text(), In(kStatus[0], language));
        w->edDir->setText(dir.path());
        w->btnStartClick();
        QCOMPARE(w->lbMsg->text(), In(kStatus[1], language));
        // Called before the log is read, so that the comparison sees its latest entries.
        w->lstLog->CatchUp();
        // Joined() puts the separator after each entry, the last one included. Two starts leave
        // just these two entries.
        QCOMPARE(w->lstLog->Joined(u"|"), QStringLiteral("WaitThreads.|Finish.|"));
    }

    // The job summary: English words and number format in English, the
    // German ones in German; the log's copy is German in both.
    void jobSummary_data() {
        // The expected 66 % comes from the sizes: 41.2 / 120.4 is about 0.342, so about 65.8 % is
        // saved, rounded to 66. The languages also differ in the thousands mark (1.600 and 1,600),
        // the decimal mark and the blank before the percent sign.
        QTest::addColumn<UiLanguage>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("de") << UiLanguage::German
                            << QStringLiteral(
                                   "Fertig. 2 Fehler, 1 nicht lesbar, 3 Ordner nicht lesbar, "
                                   "1.600 ersetzt, 5 behalten, 4 schon komprimiert, "
                                   "6 unverändert \u2013 120,4 MB \u2192 41,2 MB (66 % gespart)");
        QTest::newRow("en") << UiLanguage::English
                            << QStringLiteral(
                                   "Done. 2 failed, 1 not readable, 3 folders not readable, "
                                   "1,600 replaced, 5 kept, 4 already done, "
                                   "6 unchanged \u2013 120.4 MB \u2192 41.2 MB (66% saved)");
    }
    void jobSummary() {
        QFETCH(UiLanguage, language);
        QFETCH(QString, expected);
        JobTotals t;
        // The sum of the file counts below: 2 + 1 + 1600 + 5 + 4 + 6 = 1618. The three unreadable
        // folders are not files and stay out of it.
        t.handedOver = 1618;
        t.failed = 2;
        t.unreadable = 1;
        t.foldersNotReadable = 3;
        t.replaced = 1600;
        t.kept = 5;
        t.alreadyDone = 4;
        t.unchanged = 6;
        // MB means 1024 * 1024 bytes here. The cast drops a fraction of a byte, far too little to
        // change the one decimal shown.
        t.bytesBefore = static_cast<int64_t>(120.4 * 1024 * 1024);
        t.bytesAfter = static_cast<int64_t>(41.2 * 1024 * 1024);
        // The language is passed in directly, so these rows need neither a window nor an installed
        // language.
        QCOMPARE(JobSummaryText(t, SummaryGlyphs{}, language), expected);
    }
    void jobSummaryTiny_data() {
        // Small sizes show in KB of 1024 bytes: 1000000 / 1024 is 976.6 and shows as 977, 996000 /
        // 1024 is 972.7 and shows as 973. The saving is 0.4 %, which appears as "< 1 %" and not as
        // 0. Counts that are zero are left out of the text.
        QTest::addColumn<UiLanguage>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("de") << UiLanguage::German
                            << QStringLiteral(
                                   "Fertig. 1 ersetzt \u2013 977 KB \u2192 973 KB (< 1 % gespart)");
        QTest::newRow("en") << UiLanguage::English
                            << QStringLiteral(
                                   "Done. 1 replaced \u2013 977 KB \u2192 973 KB (< 1% saved)");
    }
    void jobSummaryTiny() {
        QFETCH(UiLanguage, language);
        QFETCH(QString, expected);
        JobTotals t;
        t.handedOver = 1;
        t.replaced = 1;
        t.bytesBefore = 1000000;
        t.bytesAfter = 996000;
        QCOMPARE(JobSummaryText(t, SummaryGlyphs{}, language), expected);
        // Shortened to a narrow line it keeps its language's first word.
        const QFontMetrics metrics(QApplication::font());
        // Only the beginning is compared, because how much more fits depends on the font the test
        // runs with.
        QVERIFY(FittedJobSummary(t, SummaryGlyphs{}, metrics, 60, language)
                    .startsWith(language == UiLanguage::German ? QStringLiteral("Fertig.")
                                                               : QStringLiteral("Done.")));
    }

    // F1 writes and opens the page of the window's language, under the same
    // name; the other language's page there is replaced.
    void helpPage_data() {
        QTest::addColumn<UiLanguage>("language");
        QTest::addColumn<QString>("title");
        QTest::newRow("de") << UiLanguage::German
                            << QStringLiteral("<title>Pixtrim - Komprimieren von Dateien</title>");
        QTest::newRow("en") << UiLanguage::English
                            << QStringLiteral("<title>Pixtrim - Compressing Files</title>");
    }
    void helpPage() {
        QFETCH(UiLanguage, language);
        QFETCH(QString, title);
        // The help page has its own language type, so the window's language is mapped to it by
        // hand, once for the expected page and once for the one planted beforehand.
        const HelpLanguage page =
            language == UiLanguage::German ? HelpLanguage::German : HelpLanguage::English;
        const HelpLanguage other =
            language == UiLanguage::German ? HelpLanguage::English : HelpLanguage::German;
        // The path follows from the program's path alone, so both languages share one file. It is
        // removed first so that nothing from an earlier run takes part.
        const QString path = HelpFilePath(QCoreApplication::applicationFilePath());
        QFile::remove(path);
        {
            // The inner block closes the file and so writes it out before F1 is pressed. With the
            // other language's page in place, a program that kept any existing page would fail
            // below.
            QFile old(path);
            if (old.open(QIODevice::WriteOnly)) old.write(HelpPageBytes(other));
        }
        Open(language);
        w->FormKeyDown(Qt::Key_F1, Qt::NoModifier);
        // Checked before first() is used, which must not be called on an empty list.
        QCOMPARE(catcher.seen.size(), 1);
        QFile opened(catcher.seen.first().toLocalFile());
        QVERIFY(opened.open(QIODevice::ReadOnly));
        const QByteArray bytes = opened.readAll();
        QCOMPARE(bytes, HelpPageBytes(page));
        // Guards the comparison above: if both pages had the same bytes, it would pass in either
        // language. The title then ties the bytes to the language.
        QVERIFY(bytes != HelpPageBytes(other));
        QVERIFY(QString::fromLatin1(bytes).contains(title));
        // Closed before it is removed, as Windows does not normally delete a file that is still
        // open.
        opened.close();
        QFile::remove(path);
    }

    // The rate field's menu holds a plain spin box's entries as Qt words
    // them in the window's language (German where its texts are installed),
    // with the coding entry below. (Shortcut letters aside: the field's
    // "Select All" is its text's.)
    void rateFieldMenu_data() { AddLanguages(); }
    void rateFieldMenu() {
        QFETCH(UiLanguage, language);
        // Without the file Qt falls back to its English source texts, and the German row would
        // then prove nothing. English needs no file.
        if (language == UiLanguage::German && !QtGermanInstalled())
            QSKIP("Qt's German texts (qtbase_de.qm) are not installed");
        Open(language, true);
        // Opens a field's context menu and returns its texts. The menu runs its own event loop
        // inside sendEvent(), so the reader has to be armed before the event goes out; it collects
        // the texts and closes the menu, which lets sendEvent() return. That is also why capturing
        // the local list by reference works.
        const auto menuOf = [](QWidget *field) {
            QStringList texts;
            When([] { return QApplication::activePopupWidget() != nullptr; },
                 [&texts] {
                     auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                     if (menu == nullptr) return;
                     // Cuts the shortcut after the tab and drops the mnemonic mark, so
                     // "Cu&t\tCtrl+X" becomes "Cut". Separators stay in the list as empty texts
                     // and are compared too.
                     for (const QAction *a : menu->actions())
                         texts
                             << a->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
                     menu->close();
                 });
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                    field->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(field, &event);
            return texts;
        };
        auto *rate = w->findChild<QSpinBox *>(QStringLiteral("edCompress"));
        QVERIFY(rate != nullptr);
        const QStringList shown = menuOf(rate);
        // A spin box without additions, shown under the same installed language, supplies the
        // expected words, so no wording of Qt has to be written down here.
        QSpinBox plain;
        plain.setRange(0, 99);
        plain.setValue(25);
        plain.show();
        const QStringList qts = menuOf(&plain);
        // An empty list would match the start of any menu, and the next comparison would pass
        // without testing anything.
        QVERIFY(!qts.isEmpty());
        // Qt's entries must come first and in the same order. What stands between them and the
        // last entry is left open.
        QCOMPARE(shown.mid(0, qts.size()), qts);
        QCOMPARE(shown.value(shown.size() - 1), Shown(*w, QStringLiteral("mnOptimize")));
    }

    // Qt's own dialogs and menus: the input box, the folder dialog and the
    // folder field's context menu speak the window's language.
    void qtDialogs_data() { AddLanguages(); }
    void qtDialogs() {
        QFETCH(UiLanguage, language);
        if (language == UiLanguage::German && !QtGermanInstalled())
            QSKIP("Qt's German texts (qtbase_de.qm) are not installed");
        Open(language);
        const QString cancel =
            language == UiLanguage::German ? QStringLiteral("Abbrechen") : QStringLiteral("Cancel");
        QString inputCancel;
        // Set up before mnMxPixClick(), which does not return while its dialog is open. reject()
        // ends the dialog without accepting a value. If no Cancel button is found, the text stays
        // empty and the comparison fails.
        WhenModal<QInputDialog>([&inputCancel](QInputDialog *d) {
            if (auto *box = d->findChild<QDialogButtonBox *>())
                if (QPushButton *b = box->button(QDialogButtonBox::Cancel)) inputCancel = b->text();
            d->reject();
        });
        w->mnMxPixClick();
        QCOMPARE(inputCancel.remove(QLatin1Char('&')), cancel);

        QString folderTitle;
        QString folderCancel;
        // Same pattern as for the input box. It finds Qt's own QFileDialog widget with its button
        // box, so it depends on the folder dialog not being the system's native one.
        WhenModal<QFileDialog>([&](QFileDialog *d) {
            folderTitle = d->windowTitle();
            if (auto *box = d->findChild<QDialogButtonBox *>())
                if (QPushButton *b = box->button(QDialogButtonBox::Cancel))
                    folderCancel = b->text();
            d->reject();
        });
        w->edDir->Browse();
        // Entry 13 is "browse/tip": the dialog carries the same text as the button's tool tip.
        QCOMPARE(folderTitle, In(kCaptions[13], language));
        QCOMPARE(folderCancel.remove(QLatin1Char('&')), cancel);

        // createStandardContextMenu() hands the menu to its caller, so it is held here and deleted
        // at the end of the function.
        std::unique_ptr<QMenu> menu(w->edDir->edit()->createStandardContextMenu());
        // Here the mnemonic mark stays and only the shortcut after the tab is cut, hence "&Undo"
        // below.
        const QString undo = menu->actions().value(0)->text().section(QLatin1Char('\t'), 0, 0);
        // The English text is fixed. For German it is enough that the entry is translated and not
        // empty, which leaves Qt free in its choice of words.
        if (language == UiLanguage::English)
            QCOMPARE(undo, QStringLiteral("&Undo"));
        else
            QVERIFY2(undo != QStringLiteral("&Undo") && !undo.isEmpty(), qPrintable(undo));
    }
};

// Has its own main because PrepareHighDpi() must run before the QApplication exists; Qt takes its
// high-dpi settings into account only up to then.
int main(int argc, char *argv[]) {
    PrepareHighDpi();
    QApplication app(argc, argv);
    // Windows come and go between tests. With the default setting, closing the last one would ask
    // the application to quit in the middle of the run.
    QApplication::setQuitOnLastWindowClosed(false);
    // Created after the application and destroyed before it, since the widgets it holds need a
    // living QApplication.
    TstUiLanguage test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ui_language.moc"
