// The pixel limit on the real window, offscreen: the caption of chkSmall,
// the menu popMxPix and its ways to open, the presets, the input dialog, and
// every worker's copy, also while a job runs. Runs at 96 and 120 dpi.

#include <condition_variable>
#include <mutex>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "directory_edit.h"
#include "fMain.h"
#include "job/worker_tables.h"
#include "log_list.h"
#include "photo_files.h"
#include "recompress/compress_job_probe.h"
#include "scale_dpi.h"
#include "step_gate.h"
#include "window_test_support.h"

using namespace pixtrim;
using namespace windowtest;

namespace {

// Builds the expected text separately from the window, so a changed caption shows up as a
// mismatch. Only "%1" is a place marker; the percent sign after 50 has no digit behind it and
// stays. The number gets no group separators: 100000 appears as "100000".
QString Caption(int limit) {
    return QStringLiteral("Verkleinere Bilder auf 50% Größe wenn >= %1 Pixel").arg(limit);
}

using testsupport::g_gate;

}  // namespace

// Each test gets a new window over a new settings sandbox, changes the limit by one route (menu
// action, dialog, direct call), then compares what the window shows with what it holds. Most end
// in verifyLimit, which ties the window's limit, the caption and each worker's copy together.
class TstPixelLimit : public QObject {
    Q_OBJECT

    std::unique_ptr<ConfigSandbox> config;
    // Declared after config, so it is destroyed first even without cleanup(): the sandbox outlives
    // the window.
    std::unique_ptr<TfrmMain> w;

    // A failed check in this helper, as in verifyLimit, returns from the helper only. The calling
    // test is marked failed but runs on.
    void showActive() {
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
    }
    void verifyLimit(int limit) {
        QCOMPARE(w->MaxPixelLimit(), limit);
        QCOMPARE(w->chkSmall->text(), Caption(limit));
        for (int i = 0; i < kWorkerCount; ++i) QCOMPARE(w->WorkerMaxPixel(i), limit);
    }

private slots:
    // The probe stays installed for the whole run, but only limitReachesWorkersDuringJob arms the
    // gate.
    void initTestCase() { setCompressStepProbe(testsupport::GateProbe); }
    void cleanupTestCase() { setCompressStepProbe(nullptr); }
    void init() {
        config = std::make_unique<ConfigSandbox>();
        w = std::make_unique<TfrmMain>();
    }
    void cleanup() {
        // The gate opens first, because a test that stopped early may have left it armed, and a
        // held worker has to go on before its window is destroyed.
        g_gate.release();
        // A failed comparison leaves a menu test before its own close(), so an open popup is
        // closed here and cannot reach into the next test.
        if (QWidget *popup = QApplication::activePopupWidget()) popup->close();
        w.reset();
        config.reset();
    }

    // Other tests build on this start value: where they expect 3840, they mean "unchanged".
    void startsAt3840() { verifyLimit(3840); }

    void menuItems() {
        const QList<QAction *> items = w->popMxPix->actions();
        QStringList names, captions;
        QList<int> tags;
        for (QAction *a : items) {
            names << a->objectName();
            captions << a->text();
            // An action without data is recorded as -1, which keeps mnMxPix, the item that opens
            // the dialog, apart from the presets.
            tags << (a->data().isValid() ? a->data().toInt() : -1);
            QVERIFY(!a->isSeparator());
            QVERIFY(!a->isCheckable());
        }
        QCOMPARE(names,
                 (QStringList{"mnMxPix", "mnPix5120", "mnPix3840", "mnPix1920", "mnPix1280"}));
        QCOMPARE(captions, (QStringList{"Ändere Pixel-Grenze auf...", "Setze Pixelgrenze >= 5120",
                                        "Setze Pixelgrenze >= 3840", "Setze Pixelgrenze >= 1920",
                                        "Setze Pixelgrenze >= 1280"}));
        QCOMPARE(tags, (QList<int>{-1, 5120, 3840, 1920, 1280}));
    }

    // The caption names the limit and fits its box for every limit that can
    // matter (no image is wider than 65535 pixels).
    void captionFits_data() {
        QTest::addColumn<int>("limit");
        QTest::newRow("3840") << 3840;
        QTest::newRow("101") << 101;
        QTest::newRow("100000") << 100000;
    }
    void captionFits() {
        QFETCH(int, limit);
        w->show();
        // Called directly, without menu or dialog, so the caption is tested alone. 101 is the
        // smallest limit the dialog accepts, and 100000 has one digit more than 65535.
        w->UpdatePixelLimit(limit);
        QCOMPARE(w->chkSmall->text(), Caption(limit));
        QVERIFY2(w->chkSmall->sizeHint().width() <= w->chkSmall->width(),
                 qPrintable(QStringLiteral("%1 > %2")
                                .arg(w->chkSmall->sizeHint().width())
                                .arg(w->chkSmall->width())));
        // The umlaut's dots fit: the text's full height stays inside the box.
        QVERIFY(w->chkSmall->fontMetrics().height() <= w->chkSmall->height());
    }

    void presets_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("limit");
        QTest::newRow("1280") << "mnPix1280" << 3840 << 1280;
        QTest::newRow("5120") << "mnPix5120" << 3840 << 5120;
        QTest::newRow("1920 from 101") << "mnPix1920" << 101 << 1920;
        QTest::newRow("3840 while 3840") << "mnPix3840" << 3840 << 3840;
    }
    void presets() {
        QFETCH(QString, item);
        QFETCH(int, start);
        QFETCH(int, limit);
        // A new window already stands at 3840, so only the row starting at 101 makes this call.
        if (start != w->MaxPixelLimit()) w->UpdatePixelLimit(start);
        // Triggering the action, rather than calling its handler, also tests that the two are
        // connected.
        w->findChild<QAction *>(item)->trigger();
        verifyLimit(limit);
    }

    // A sender that is no menu item, or a tag of 100 or less, changes nothing.
    void presetHandlerChecksSender() {
        QAction small(QStringLiteral("x"));
        small.setData(100);
        w->mnPixCountFixClick(&small);
        w->mnPixCountFixClick(w->spPopPixel);
        w->mnPixCountFixClick(nullptr);
        verifyLimit(3840);
    }

    void inputDialog_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<int>("limit");
        QTest::newRow("101") << "101" << true << 101;
        QTest::newRow("100") << "100" << true << 3840;
        QTest::newRow("0") << "0" << true << 3840;
        QTest::newRow("negative") << "-2000" << true << 3840;
        QTest::newRow("letters") << "zweitausend" << true << 3840;
        QTest::newRow("digits then letters") << "2000px" << true << 3840;
        QTest::newRow("empty") << "" << true << 3840;
        // This is 2^32 + 1, which cut to 32 bits would become 1. The next row is 2^31, one more
        // than an int32 holds; clamping it would show as 2147483647 instead of the unchanged 3840.
        QTest::newRow("beyond 32 bits") << "4294967297" << true << 3840;
        QTest::newRow("just beyond int32") << "2147483648" << true << 3840;
        QTest::newRow("largest int32") << "2147483647" << true << 2147483647;
        QTest::newRow("blanks and sign") << "  +2048 " << true << 2048;
        QTest::newRow("cancelled") << "5000" << false << 3840;
        QTest::newRow("the current limit") << "3840" << true << 3840;
    }
    void inputDialog() {
        QFETCH(QString, typed);
        QFETCH(bool, accept);
        QFETCH(int, limit);
        showActive();
        QString title, prompt, shown;
        bool seen = false, wideEnough = false;
        // Set up before the trigger, because the modal dialog keeps control until it is closed.
        // The callback only copies values out: a failing QVERIFY in here would return before the
        // closing key and leave the dialog open.
        WhenModal<QInputDialog>([&](QInputDialog *d) {
            seen = true;
            title = d->windowTitle();
            // The whole title shows: its text in the title bar's font and
            // at least the close box beside it.
            const QFontMetrics titleFont(QApplication::font("QMdiSubWindowTitleBar"));
            wideEnough = d->width() >= titleFont.horizontalAdvance(title) + 2 * titleFont.height();
            prompt = d->labelText();
            shown = d->textValue();
            auto *edit = d->findChild<QLineEdit *>();
            // The field opens with the current limit. Emptying it first matters most for the
            // "empty" row, which types nothing and would otherwise submit 3840.
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Backspace);
            QTest::keyClicks(edit, typed);
            QTest::keyClick(edit, accept ? Qt::Key_Return : Qt::Key_Escape);
        });
        w->mnMxPix->trigger();
        QVERIFY(seen);
        QCOMPARE(title, QStringLiteral("Komprimiere JPG- Bilder V2.15228"));
        QVERIFY(wideEnough);
        QCOMPARE(prompt, QStringLiteral("Ändere Pixel-Grenze auf..."));
        QCOMPARE(shown, QStringLiteral("3840"));
        verifyLimit(limit);
        QVERIFY(w->isVisible());
    }

    // Left and right click on the button: the same menu, below the button.
    void buttonOpensMenuBelow_data() {
        QTest::addColumn<bool>("right");
        QTest::newRow("left click") << false;
        QTest::newRow("right click") << true;
    }
    void buttonOpensMenuBelow() {
        QFETCH(bool, right);
        showActive();
        const QPoint below = w->spPopPixel->mapToGlobal(QPoint(0, w->spPopPixel->height()));
        if (right) {
            // The click goes to the native window, not to the widget, because Qt creates the
            // context menu event while handling window input. A right click sent straight to the
            // widget would produce none.
            const QPoint at = w->spPopPixel->mapTo(w.get(), w->spPopPixel->rect().center());
            QTest::mouseClick(w->windowHandle(), Qt::RightButton, {}, at);
        } else {
            QTest::mouseClick(w->spPopPixel, Qt::LeftButton);
        }
        QTRY_VERIFY(w->popMxPix->isVisible());
        QCOMPARE(w->popMxPix->pos(), below);
        // The right click must not bring up the window's other menu as well; popSystem may be
        // null.
        QVERIFY(w->popSystem == nullptr || !w->popSystem->isVisible());
        w->popMxPix->close();
    }

    void rightClickOnCheckBoxOpensMenuAtMouse() {
        showActive();
        const QPoint local(20, w->chkSmall->height() / 2);
        QTest::mouseClick(w->windowHandle(), Qt::RightButton, {},
                          w->chkSmall->mapTo(w.get(), local));
        QTRY_VERIFY(w->popMxPix->isVisible());
        QCOMPARE(w->popMxPix->pos(), w->chkSmall->mapToGlobal(local));
        QVERIFY(!w->chkSmall->isChecked());  // a right click does not toggle
        w->popMxPix->close();
    }

    // During a job every worker gets the new limit at once.
    void limitReachesWorkersDuringJob() {
        QTemporaryDir photos;
        for (int i = 0; i < 10; ++i)
            testsupport::writePhotoJpeg(
                photos.filePath(QStringLiteral("p%1.jpg").arg(i)).toStdString(), 640, 480,
                static_cast<uint32_t>(i + 3), 95);
        w->show();
        w->edDir->setText(photos.path());
        // Armed before the start click, so the gate is in place when the first worker reaches the
        // probe.
        g_gate.hold(1);
        bool running = false;
        QList<int32_t> copies;
        // Also set up before the click. The action runs once the log has eight entries; it changes
        // the limit and reads the copies in one go, before the gate opens.
        When([&] { return w->lstLog->count() >= 8; },
             [&] {
                 running = w->JobRunning();
                 w->mnPix1280->trigger();
                 for (int i = 0; i < kWorkerCount; ++i) copies << w->WorkerMaxPixel(i);
                 g_gate.release();
             });
        QTest::mouseClick(w->btnStart, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!w->JobRunning() && w->btnStart->isEnabled(), 60000);
        // Still false if the callback never ran, so this also proves that the change happened, and
        // during the job.
        QVERIFY(running);
        QCOMPARE(copies, QList<int32_t>(kWorkerCount, 1280));
        QCOMPARE(w->chkSmall->text(), Caption(1280));
    }
};

int main(int argc, char *argv[]) {
    // Comes before the QApplication, since Qt takes up high-DPI settings when that object is
    // built.
    PrepareHighDpi();
    QApplication app(argc, argv);
    // Tests close and destroy their windows one after another; without this, the last visible one
    // closing would ask the application to quit in mid-run.
    QApplication::setQuitOnLastWindowClosed(false);
    TstPixelLimit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pixel_limit.moc"
