// The about box and the help page from the real window, offscreen: the
// entry "Copyright ..." on a right click of the free area, the box created
// once and reused, its keys; F1 and "?" writing the page and opening it.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "fABout.h"
#include "fMain.h"
#include "help/help_page.h"
#include "scale_dpi.h"
#include "system_menu.h"
#include "window_test_support.h"

using namespace pixtrim;
using namespace windowtest;

namespace {

// Receives file links in place of the desktop: while it is registered, QDesktopServices hands them
// to open(), so a help test can check the address and no browser starts.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> seen;
public slots:
    void open(const QUrl &url) { seen << url; }
};

}  // namespace

class TstAboutHelp : public QObject {
    Q_OBJECT

    std::unique_ptr<ConfigSandbox> config;
    std::unique_ptr<TfrmMain> w;
    UrlCatcher catcher;

    void showActive() {
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
    }
    // Opens the entry's menu with a right click on the panel's free area.
    void rightClickFreeArea() {
        // Given in 96 dpi pixels and scaled: at 120 dpi 330 becomes 413 and 45 becomes 56.
        const QPoint free(MulDiv(330, w->logicalDpiX(), 96), MulDiv(45, w->logicalDpiY(), 96));
        // Proves that no control covers the point; otherwise the click would test that control and
        // not the free area.
        QVERIFY(w->panMain->childAt(free) == nullptr);
        // Sent to the window handle, not the widget, so Qt delivers it like a platform event and
        // derives the context menu request from it.
        QTest::mouseClick(w->windowHandle(), Qt::RightButton, {}, w->panMain->mapTo(w.get(), free));
    }

private slots:
    void initTestCase() { QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open"); }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    // The sandbox comes before the window, so the window's constructor already finds empty
    // settings.
    void init() {
        config = std::make_unique<ConfigSandbox>();
        w = std::make_unique<TfrmMain>();
        catcher.seen.clear();
    }
    void cleanup() {
        // The window goes while its settings are still redirected; the other order could let a
        // late save reach the user's own.
        w.reset();
        config.reset();
    }

    void aboutBox() {
        TfrmAbout box(w.get());
        QCOMPARE(box.windowTitle(), QStringLiteral("Info zu Pixtrim"));
        QCOMPARE(box.size(), QSize(262, 115));  // not scaled for the screen
        QCOMPARE(box.Label1->geometry(), QRect(15, 9, 235, 52));
        QCOMPARE(box.btnOK->geometry(), QRect(93, 84, 75, 25));
        QCOMPARE(box.btnOK->text(), QStringLiteral("OK"));
        QVERIFY(box.btnOK->isDefault());
        const QStringList lines = box.Label1->text().split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QStringLiteral("Pixtrim - Komprimieren von JPEG-Grafiken "));
        QVERIFY(lines[1].contains(QLatin1String("Velmora")) && lines[1].endsWith(QLatin1Char(' ')));
        QVERIFY(lines[2].startsWith(QLatin1String("Internet: ")) && lines[2].endsWith(QLatin1Char(' ')));
        QVERIFY(lines[3].startsWith(QLatin1String("E-Mail: ")) && lines[3].contains(QLatin1Char('@')));
        // Equal minimum and maximum sizes mean the box cannot be resized.
        QVERIFY(box.minimumSize() == box.maximumSize());
        // Four lines fit the label.
        QVERIFY(box.Label1->sizeHint().height() <= box.Label1->height());
        QVERIFY(box.Label1->sizeHint().width() <= box.Label1->width());
    }

    void notCreatedAtStart() {
        QVERIFY(w->frmAbout == nullptr);
        QVERIFY(w->findChildren<TfrmAbout *>().isEmpty());
    }

    // Chosen twice: created once, shown twice, closed by OK, Enter or the close box.
    void aboutCreatedOnceShownTwice_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("OK, then Enter") << "ok";
        QTest::newRow("close box, then Enter") << "close";
    }
    void aboutCreatedOnceShownTwice() {
        QFETCH(QString, how);
        showActive();
        QList<TfrmAbout *> shown;
        QList<QPoint> centres;
        // Keeps the pointer and the centre of each showing for the comparisons at the end. Only
        // the first showing follows the data row; the second is closed with Return in both rows.
        const auto answer = [&](TfrmAbout *box, bool first) {
            shown << box;
            centres << box->geometry().center();
            if (!first) QTest::keyClick(box, Qt::Key_Return);
            else if (how == QLatin1String("ok")) QTest::mouseClick(box->btnOK, Qt::LeftButton);
            else box->close();
        };
        // Set up before the entry is triggered, because the box is modal and has to be answered
        // while trigger() is still running.
        WhenModal<TfrmAbout>([&](TfrmAbout *box) { answer(box, true); });
        rightClickFreeArea();
        QTRY_VERIFY(w->popSystem != nullptr && w->popSystem->isVisible());
        const QList<QAction *> entries = w->popSystem->actions();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first()->text(), QStringLiteral("Copyright ..."));
        entries.first()->trigger();
        QCOMPARE(shown.size(), 1);
        QVERIFY(!shown.first()->isVisible());

        WhenModal<TfrmAbout>([&](TfrmAbout *box) { answer(box, false); });
        // The second showing takes the command directly, without the menu, and must reach the same
        // box.
        w->WMSysCommand(SysCmdAbout);
        QCOMPARE(shown.size(), 2);
        // The same address twice and a single child of this type show that the box was reused, not
        // built again.
        QCOMPARE(shown[0], shown[1]);
        QCOMPARE(w->findChildren<TfrmAbout *>().size(), 1);
        QCOMPARE(shown[0]->parentWidget(), w.get());
        QVERIFY((centres[0] - w->geometry().center()).manhattanLength() <= 2);  // centred over the window
        QVERIFY(!shown[1]->isVisible());
    }

    void otherCommandsOpenNothing() {
        w->WMSysCommand(0xF060);  // close
        // The neighbouring number shows that the command is compared exactly.
        w->WMSysCommand(SysCmdAbout + 1);
        QVERIFY(w->frmAbout == nullptr);
    }

    // Right clicks on controls are theirs, not the free area's.
    void rightClickOnControlOpensNoEntry() {
        showActive();
        QTest::mouseClick(w->windowHandle(), Qt::RightButton, {}, w->chkBMP->mapTo(w.get(), QPoint(10, 8)));
        // A menu would open from the event loop, so it gets time to appear before its absence
        // counts.
        QTest::qWait(50);
        QVERIFY(!w->popSystem->isVisible());
    }

    // F1 and "?" write the page beside the program and open it.
    void helpOpens_data() {
        QTest::addColumn<bool>("key");
        QTest::newRow("F1") << true;
        QTest::newRow("? button") << false;
    }
    void helpOpens() {
        QFETCH(bool, key);
        const QString page = HelpFilePath(QCoreApplication::applicationFilePath());
        // Removed first, so a page found afterwards was written by this test and not left by an
        // earlier run.
        QFile::remove(page);
        showActive();
        // The key goes to whichever widget has the focus after the start, as a user's key press
        // would.
        if (key) QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
        else QTest::mouseClick(w->spHelp, Qt::LeftButton);
        QCOMPARE(catcher.seen.size(), 1);
        QCOMPARE(catcher.seen.first().toLocalFile(), page);
        QFile f(page);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Compared byte for byte, so a page cut short or converted in its line ends fails.
        QCOMPARE(f.readAll(), HelpPageBytes());
        f.close();
        QFile::remove(page);
    }
};

int main(int argc, char *argv[]) {
    PrepareHighDpi();
    QApplication app(argc, argv);
    // Tests close their windows; without this, closing the last one would ask the application to
    // quit.
    QApplication::setQuitOnLastWindowClosed(false);
    TstAboutHelp test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_about_help.moc"
