// The window's stored choices, offscreen, in a private config folder: the
// first run, a round trip through closing and starting again, stored values
// the window corrects, and a store that can be neither read nor written.

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include "directory_edit.h"
#include "fMain.h"
#include "job/native_name.h"
#include "job/worker_tables.h"
#include "scale_dpi.h"
#include "settings/ini_store.h"
#include "settings/settings_io.h"
#include "window_test_support.h"

using namespace pixtrim;
using namespace windowtest;

namespace {

// Follows the stored choices from the settings file into the window and back. Each test gets its
// own empty config sandbox, plants values or starts without any, builds a window, checks what it
// shows and closes it. Closing is what writes the settings, so the file is read only after close()
// has succeeded. Where a second start is tested, the first window lives in an inner block and is
// gone before the next one is built. The window's texts are expected in German throughout.
QString Caption(int limit) {
    return QStringLiteral("Verkleinere Bilder auf 50% Größe wenn >= %1 Pixel").arg(limit);
}

// The window shows and stores folders with the system's own separators, while Qt's paths use "/";
// expected values are converted to match.
QString Native(const QString &path) { return QDir::toNativeSeparators(path); }

}  // namespace

// Holds nothing but the sandbox; the windows are local to the tests, so none outlives the config
// folder it was started with.
class TstWindowSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<ConfigSandbox> config;

    // Opens the file anew at each call, so it sees what the window has just written. QSettings
    // cannot be copied; returning the temporary directly works because C++17 builds it in place,
    // which a named local variable would not allow.
    QSettings stored() const { return QSettings(config->settingsFile(), QSettings::IniFormat); }
    // The local QSettings writes its value to disk when it is destroyed on return, so the file is
    // complete before a test builds its window.
    void plant(const QString &key, const QVariant &value) {
        QSettings s(config->settingsFile(), QSettings::IniFormat);
        s.setValue(key, value);
    }

private slots:
    // Runs before each data row as well, so no row sees a file left by the one before.
    void init() { config = std::make_unique<ConfigSandbox>(); }
    void cleanup() { config.reset(); }

    void firstRun() {
        // Makes sure this is a first run: with a file in place the values below could be stored
        // ones and not the defaults.
        QVERIFY(!QFile::exists(config->settingsFile()));
        {
            TfrmMain w;
            QVERIFY(!w.chkWithSubDir->isChecked() && !w.chkBMP->isChecked() && !w.chkPNG->isChecked() &&
                    !w.chkSmall->isChecked());
            QCOMPARE(w.edCompress->value(), 25);
            QCOMPARE(w.edDir->text(), Native(QDir::currentPath()));
            QCOMPARE(w.MaxPixelLimit(), 3840);
            QCOMPARE(w.chkSmall->text(), Caption(3840));
            w.show();
            QVERIFY(w.close());
        }
        const QSettings s = stored();
        // The complete list in alphabetical order: a setting that is added or renamed has to be
        // entered here in its sorted place.
        QCOMPARE(s.allKeys(), (QStringList{"Compress", "Dir", "MakeSmall", "MaxPixel", "Optimize",
                                           "WithBMP", "WithPNG", "WithSubDir"}));
        // Read as text, since toBool() would also accept other spellings such as "0".
        QCOMPARE(s.value("Optimize").toString(), QStringLiteral("false"));
        QCOMPARE(s.value("Dir").toString(), Native(QDir::currentPath()));
        QCOMPARE(s.value("MaxPixel").toInt(), 3840);
        QCOMPARE(s.value("Compress").toDouble(), 25.0);
    }

    // A stored folder whose name is not UTF-8 stays in the field byte for
    // byte: Start finds it, and closing stores exactly its bytes again.
    void folderNotUtf8() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // The literal is split after \xDF because a hex escape takes all hex digits that follow,
        // and the "e" would be read as one. The byte FF never occurs in UTF-8, so the name cannot
        // be valid text in it.
        const std::string bytes = NativeFromName(folder.path()) +
                                  "/Gr\xFC\xDF"
                                  "e \xFF";
        QCOMPARE(::mkdir(bytes.c_str(), 0755), 0);
        // QTemporaryDir cannot name it to remove it: removed by its bytes.
        const auto removeFolder = qScopeGuard([&] { ::rmdir(bytes.c_str()); });
        {
            // Written through the program's own store, because the folder is a string of raw bytes
            // here and plant() takes Qt values.
            IniSettingsStore store(config->settingsFile());
            SettingsValues v = SettingsValues::Defaults();
            v.Dir = bytes;
            QVERIFY(SaveSettingsValues(store, v).ok);
        }
        {
            TfrmMain w;
            w.show();
            QCOMPARE(NativeFromName(w.edDir->text()), bytes);
            QTest::mouseClick(w.btnStart, Qt::LeftButton);
            // This text appears when the folder was found and held nothing to do; a folder that is
            // not found gives a different message.
            QCOMPARE(w.lbMsg->text(), QStringLiteral("Fertig."));
            QVERIFY(w.close());
        }
        IniSettingsStore store(config->settingsFile());
        QCOMPARE(QByteArray::fromStdString(LoadSettingsValues(store).Dir),
                 QByteArray::fromStdString(bytes));
    }

    // Changed choices survive closing and starting again.
    void roundTrip() {
        QTemporaryDir folder;
        // The name mixes a blank, umlauts and an arrow that Latin-1 does not have, so a loss in
        // the encoding on the way through the file would show.
        const QString dir = folder.filePath(QStringLiteral("Grüße ➭ 2024"));
        QVERIFY(QDir().mkpath(dir));
        {
            TfrmMain w;
            w.show();
            QTest::mouseClick(w.chkWithSubDir, Qt::LeftButton);
            QTest::mouseClick(w.chkPNG, Qt::LeftButton);
            QTest::mouseClick(w.chkSmall, Qt::LeftButton);
            w.edCompress->setValue(40);
            w.edDir->setText(dir);
            w.mnPix1920->trigger();
            QVERIFY(w.close());
        }
        TfrmMain again;
        QVERIFY(again.chkWithSubDir->isChecked());
        // The one box that was not clicked: it shows that each choice comes back under its own key
        // and not under a neighbour's.
        QVERIFY(!again.chkBMP->isChecked());
        QVERIFY(again.chkPNG->isChecked());
        QVERIFY(again.chkSmall->isChecked());
        QCOMPARE(again.edCompress->value(), 40);
        QCOMPARE(again.edDir->text(), dir);
        QCOMPARE(again.MaxPixelLimit(), 1920);
        QCOMPARE(again.chkSmall->text(), Caption(1920));
        // The stored limit has to reach each worker as soon as the window is built, not just the
        // caption.
        for (int i = 0; i < kWorkerCount; ++i) QCOMPARE(again.WorkerMaxPixel(i), 1920);
    }

    // The rate field's menu holds the coding entry, off at first; checked,
    // it reaches every worker and is stored as Optimize; a new window starts
    // with it.
    void codingEntry() {
        {
            TfrmMain w;
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QVERIFY(!w.mnOptimize->isChecked());
            QVERIFY(w.mnOptimize->isCheckable());
            for (int i = 0; i < kWorkerCount; ++i) QVERIFY(!w.WorkerOptimizes(i));
            // Stays false if no menu opens, so the check further down fails in that case too.
            bool listed = false;
            // Queued before the event is sent: the menu blocks inside sendEvent(), and the timer
            // fires from the menu's own event loop. Without the close() there the test would not
            // go on.
            QTimer::singleShot(0, [&] {
                if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                    listed = menu->actions().contains(w.mnOptimize) &&
                             menu->actions().last() == w.mnOptimize;
                    menu->close();
                }
            });
            QContextMenuEvent open(QContextMenuEvent::Mouse, QPoint(5, 5),
                                   w.edCompress->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(w.edCompress, &open);
            QVERIFY(listed);
            w.mnOptimize->trigger();
            for (int i = 0; i < kWorkerCount; ++i) QVERIFY(w.WorkerOptimizes(i));
            QVERIFY(w.close());
        }
        QCOMPARE(stored().value("Optimize").toString(), QStringLiteral("true"));
        TfrmMain again;
        QVERIFY(again.mnOptimize->isChecked());
        for (int i = 0; i < kWorkerCount; ++i) QVERIFY(again.WorkerOptimizes(i));
        // Switches the entry off again, to show that "false" replaces a stored "true" as well.
        again.mnOptimize->trigger();
        QVERIFY(again.close());
        QCOMPARE(stored().value("Optimize").toString(), QStringLiteral("false"));
    }

    // What the window makes of stored values, and what it writes back.
    void storedValues_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("bmp");
        // The pair marks the border: 100 is refused and gives way to the default 3840, while 101
        // is kept.
        QTest::newRow("MaxPixel 100") << "MaxPixel" << QVariant(100) << 25 << 3840 << false;
        QTest::newRow("MaxPixel 101") << "MaxPixel" << QVariant(101) << 25 << 101 << false;
        // The rate is clamped and not reset: 250 becomes 100 and -5 becomes 0, where the default
        // would be 25.
        QTest::newRow("Compress 250") << "Compress" << QVariant(250.0) << 100 << 3840 << false;
        QTest::newRow("Compress -5") << "Compress" << QVariant(-5.0) << 0 << 3840 << false;
        QTest::newRow("WithBMP 7") << "WithBMP" << QVariant(7) << 25 << 3840 << true;
        // A list is no number, so the limit falls back to the default 3840.
        QTest::newRow("MaxPixel as a list") << "MaxPixel" << QVariant(QStringList{"1", "2"}) << 25 << 3840 << false;
    }
    void storedValues() {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(int, rate);
        QFETCH(int, limit);
        QFETCH(bool, bmp);
        plant(key, value);
        {
            TfrmMain w;
            QCOMPARE(w.edCompress->value(), rate);
            QCOMPARE(w.MaxPixelLimit(), limit);
            QCOMPARE(w.chkSmall->text(), Caption(limit));
            QCOMPARE(w.chkBMP->isChecked(), bmp);
            QVERIFY(w.close());
        }
        const QSettings s = stored();
        // Closing writes the corrected values and not the planted ones. They are compared as text,
        // so a rate of 100 must stand there as "100" and the planted 7 as "true".
        QCOMPARE(s.value("Compress").toString(), QString::number(rate));
        QCOMPARE(s.value("MaxPixel").toString(), QString::number(limit));
        QCOMPARE(s.value("WithBMP").toString(), bmp ? QStringLiteral("true") : QStringLiteral("false"));
    }

    // A stored folder that is gone: the current folder shows, and is stored next.
    void folderGone() {
        plant(QStringLiteral("Dir"), QStringLiteral("/no/such/folder"));
        {
            TfrmMain w;
            QCOMPARE(w.edDir->text(), Native(QDir::currentPath()));
            QVERIFY(w.close());
        }
        QCOMPARE(stored().value("Dir").toString(), Native(QDir::currentPath()));
    }

    // Neither readable nor writable: defaults, the reason on standard error
    // when starting and when closing, and the window still closes. A FIFO is
    // never opened (that would wait for a writer for good).
    void storeUnusable_data() {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("folder at the path") << false;
        QTest::newRow("FIFO at the path") << true;
    }
    void storeUnusable() {
        QFETCH(bool, fifo);
        const QString file = config->settingsFile();
        if (fifo) {
            // mkfifo() creates no parent folders, so these come first. In the other case mkpath()
            // creates a folder at the very path of the settings file.
            QVERIFY(QDir().mkpath(QFileInfo(file).path()));
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        } else {
            QVERIFY(QDir().mkpath(file));
        }
        const QString where = file + QStringLiteral(": keine gewöhnliche Datei");
        // Announced before the window is built, because the warning comes from its construction.
        // An announced message that does not arrive fails the test, so this is a check and not
        // just a way to silence it.
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("Pixtrim: Die Einstellungen wurden nicht gelesen (%1).").arg(where)));
        TfrmMain w;
        QCOMPARE(w.MaxPixelLimit(), 3840);
        QCOMPARE(w.edCompress->value(), 25);
        w.show();
        // The same for saving, announced before close(). The reason in brackets is the same one as
        // for reading.
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("Pixtrim: Die Einstellungen konnten nicht gespeichert werden (%1).")
                                            .arg(where)));
        QVERIFY(w.close());
        QVERIFY(!w.isVisible());
        // What stood at the path is still there: the window has neither replaced the folder or the
        // FIFO nor put an ordinary file in its place.
        QCOMPARE(QFileInfo(file).isDir(), !fifo);
        QCOMPARE(QFileInfo(file).isFile(), false);
    }
};

int main(int argc, char *argv[]) {
    // Comes before the QApplication, as Qt takes high-dpi settings into account only until that is
    // created.
    PrepareHighDpi();
    QApplication app(argc, argv);
    // The tests close window after window; with the default setting the last one to close would
    // ask the application to quit.
    QApplication::setQuitOnLastWindowClosed(false);
    TstWindowSettings test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_settings.moc"
