// The about box through the window's real system menu and the help page
// through the shell's opener, on the windows platform: the entry
// "Copyright ..." as the system menu's last line with 0xF200, WM_SYSCOMMAND
// opening the box (created once, shown each time), other commands left to
// the system; F1 and "?" writing the page beside the program, the cache
// folder under %LOCALAPPDATA% taking it when that place is blocked.

#include <windows.h>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "directory_edit.h"
#include "fABout.h"
#include "fMain.h"
#include "help/help_page.h"
#include "scale_dpi.h"
#include "system_menu.h"
#include "window_test_support.h"

using namespace pixtrim;
using namespace windowtest;

namespace {

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> seen;
public slots:
    void open(const QUrl &url) { seen << url; }
};

HWND Handle(QWidget *w) { return reinterpret_cast<HWND>(w->winId()); }

QString MenuText(HMENU menu, int position) {
    wchar_t text[256] = {};
    GetMenuStringW(menu, static_cast<UINT>(position), text, 256, MF_BYPOSITION);
    return QString::fromWCharArray(text);
}

}  // namespace

class TstWinAboutHelp : public QObject {
    Q_OBJECT

    std::unique_ptr<ConfigSandbox> config;
    std::unique_ptr<TfrmMain> w;
    UrlCatcher catcher;

    void showActive() {
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }

private slots:
    void initTestCase() {
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    void init() {
        config = std::make_unique<ConfigSandbox>();
        w = std::make_unique<TfrmMain>();
        catcher.seen.clear();
    }
    void cleanup() {
        w.reset();
        config.reset();
    }

    // The window's own system menu ends in the entry, right after the
    // standard ones and without a separator; no menu of our own exists.
    void systemMenuEntry() {
        showActive();
        QVERIFY(w->popSystem == nullptr);
        HMENU menu = GetSystemMenu(Handle(w.get()), FALSE);
        QVERIFY(menu != nullptr);
        const int count = GetMenuItemCount(menu);
        QVERIFY(count >= 2);
        QCOMPARE(MenuText(menu, count - 1), QStringLiteral("Copyright ..."));
        QCOMPARE(GetMenuItemID(menu, count - 1), UINT(SysCmdAbout));
        MENUITEMINFOW before{};
        before.cbSize = sizeof before;
        before.fMask = MIIM_FTYPE | MIIM_ID;
        QVERIFY(GetMenuItemInfoW(menu, static_cast<UINT>(count - 2), TRUE, &before));
        QVERIFY(!(before.fType & MFT_SEPARATOR));
        // The standard entries come first (wine adds one of its own after "Close").
        int close = -1;
        for (int i = 0; i < count; ++i)
            if (GetMenuItemID(menu, i) == SC_CLOSE) close = i;
        QVERIFY(close >= 0 && close < count - 1);
    }

    // WM_SYSCOMMAND with 0xF200, twice: the box is made once, shown modally
    // each time over the window, closed by OK and by Enter.
    void aboutFromSystemCommand() {
        showActive();
        QList<TfrmAbout *> shown;
        QList<QPoint> offCentre;  // the box's centre from the window's, each time
        WhenModal<TfrmAbout>([&](TfrmAbout *box) {
            shown << box;
            offCentre << box->geometry().center() - w->geometry().center();
            QCOMPARE(box->windowTitle(), QStringLiteral("Info zu Pixtrim"));
            QCOMPARE(box->size(), QSize(262, 115));
            QTest::mouseClick(box->btnOK, Qt::LeftButton);
        });
        PostMessageW(Handle(w.get()), WM_SYSCOMMAND, SysCmdAbout, 0);
        QTRY_COMPARE(shown.size(), 1);
        QTRY_VERIFY(!shown.first()->isVisible());

        // Moved meanwhile: centred over the window where it is now.
        w->move(w->pos() + QPoint(37, 23));
        WhenModal<TfrmAbout>([&](TfrmAbout *box) {
            shown << box;
            offCentre << box->geometry().center() - w->geometry().center();
            QTest::keyClick(box, Qt::Key_Return);
        });
        PostMessageW(Handle(w.get()), WM_SYSCOMMAND, SysCmdAbout, 0);
        QTRY_COMPARE(shown.size(), 2);
        for (const QPoint &off : offCentre)
            QVERIFY2(off.manhattanLength() <= 1,
                     qPrintable(QStringLiteral("%1, %2 off the centre").arg(off.x()).arg(off.y())));
        QCOMPARE(shown[0], shown[1]);
        QCOMPARE(w->findChildren<TfrmAbout *>().size(), 1);
        QTRY_VERIFY(!shown[1]->isVisible());
    }

    // The "?" is drawn bold at 16 pixels: more ink than the same button in
    // the regular weight of its face.
    void helpButtonBold() {
        showActive();
        QToolButton *help = w->spHelp;
        QCOMPARE(help->font().pixelSize(), 16);
        QVERIFY(help->font().bold());
        const auto ink = [help] {
            const QImage image = help->grab().toImage().convertToFormat(QImage::Format_Grayscale8);
            int dark = 0;
            for (int y = 4; y < image.height() - 4; ++y)
                for (int x = 4; x < image.width() - 4; ++x) dark += image.pixelColor(x, y).value() < 128;
            return dark;
        };
        const int bold = ink();
        QFont regular = help->font();
        regular.setBold(false);
        help->setFont(regular);
        const int thin = ink();
        QVERIFY2(bold > thin + thin / 5, qPrintable(QStringLiteral("%1 vs %2").arg(bold).arg(thin)));
    }

    // Commands that are not the entry's (its low bits set, another number)
    // open nothing; the window stays.
    void otherCommandsOpenNothing() {
        showActive();
        SendMessageW(Handle(w.get()), WM_SYSCOMMAND, SysCmdAbout + 1, 0);
        SendMessageW(Handle(w.get()), WM_SYSCOMMAND, 0xF210, 0);
        QTest::qWait(100);
        QVERIFY(w->frmAbout == nullptr);
        QVERIFY(w->isVisible());
    }

    // F1 and "?" write the page beside the program and hand it to the shell.
    void helpOpens_data() {
        QTest::addColumn<bool>("key");
        QTest::newRow("F1") << true;
        QTest::newRow("? button") << false;
    }
    void helpOpens() {
        QFETCH(bool, key);
        const QString page = HelpFilePath(QCoreApplication::applicationFilePath());
        QCOMPARE(QFileInfo(page).fileName(), QStringLiteral("tst_win_about_help.htm"));
        QFile::remove(page);
        showActive();
        if (key)
            QTest::keyClick(w->edDir->edit(), Qt::Key_F1);
        else
            QTest::mouseClick(w->spHelp, Qt::LeftButton);
        QCOMPARE(catcher.seen.size(), 1);
        QCOMPARE(catcher.seen.first().toLocalFile(), page);
        QFile f(page);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), HelpPageBytes());
        f.close();
        QFile::remove(page);
    }

    // A folder of the page's name beside the program: the page goes to the
    // user's cache folder below %LOCALAPPDATA% and that copy is opened.
    void helpFallsBackToLocalAppData() {
        QTemporaryDir programDir;
        const QString program = programDir.filePath(QStringLiteral("pixtrim.exe"));
        QVERIFY(QDir().mkpath(programDir.filePath(QStringLiteral("pixtrim.htm"))));
        const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        const QString localAppData =
            QDir::fromNativeSeparators(qEnvironmentVariable("LOCALAPPDATA"));
        QVERIFY(!localAppData.isEmpty());
        QVERIFY2(cache.startsWith(localAppData, Qt::CaseInsensitive), qPrintable(cache));
        const QString opened = WriteAndOpenHelpPage(program, cache);
        QCOMPARE(QFileInfo(opened).path(), cache);
        QCOMPARE(catcher.seen.size(), 1);
        QCOMPARE(catcher.seen.first().toLocalFile(), opened);
        QFile f(opened);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), HelpPageBytes());
    }
};

int main(int argc, char *argv[]) {
    PrepareHighDpi();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pixtrim"));
    QApplication::setOrganizationName(QStringLiteral("Velmora"));
    QApplication::setQuitOnLastWindowClosed(false);
    TstWinAboutHelp test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_win_about_help.moc"
