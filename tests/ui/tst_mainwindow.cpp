// The real TfrmMain, offscreen: layout at the screen's dpi (the suite runs at
// 96 and at 120 dpi), captions, keys, the log toggle, whole jobs from the
// start button, a drop and the command line over real temporary folders, a
// drop during a job, the end button, closing during a job, the clipboard.
// A step gate holds jobs on their workers so that "a job is running" is a
// fact, not a timing guess.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "directory_edit.h"
#include "fMain.h"
#include "log_list.h"
#include "photo_files.h"
#include "progress_bar.h"
#include "recompress/compress_job_probe.h"
#include "scale_dpi.h"
#include "step_gate.h"
#include "window_test_support.h"

using namespace pixtrim;

namespace {

// Upper bound for the QTRY waits on jobs. Those macros return as soon as their condition holds, so
// the minute is spent only by a test that fails. jobOverThousandsOfFiles allows itself twenty
// times as much.
constexpr int kJobTimeoutMs = 60000;

using testsupport::g_gate;
using testsupport::GateProbe;

// The window with its help request counted.
class Window : public TfrmMain {
public:
    using TfrmMain::TfrmMain;
    // Calls of ShowHelp so far; f1() compares it with 1 for the plain key and with 0 when a
    // modifier is held.
    int helpCalls = 0;

protected:
    // Does not call the base class, so pressing F1 in a test only counts.
    void ShowHelp() override { ++helpCalls; }
};

// Runs `action` once `condition` holds, polling from the event loop (which
// the dispatcher keeps turning while a job runs).
void When(std::function<bool()> condition, std::function<void()> action, int tries = 6000) {
    // Each failed check arms the next one with one try less: 6000 tries at 5 ms give at least 30
    // seconds, then polling ends without a word, so a caller must check for itself that the action
    // ran. The two functions are copied, but the tests' lambdas refer to locals, so the test
    // function must still be running when they fire. Set this up before the click or call that
    // blocks, since only the event loop inside it runs the polls.
    QTimer::singleShot(5, qApp, [condition, action, tries] {
        if (condition())
            action();
        else if (tries > 0)
            When(condition, action, tries - 1);
    });
}

// Reads the lines through the log's own count() and line(), not through the view's model, so it
// also works while the log is closed.
QStringList LogLines(const TfrmMain &w) {
    QStringList lines;
    for (int i = 0; i < w.lstLog->count(); ++i) lines << w.lstLog->line(i);
    return lines;
}

// The pattern may match anywhere in a line, so callers anchor it with ^ and, where the whole line
// matters, with $. A line counts once however often it matches.
int CountMatching(const QStringList &lines, const QString &pattern) {
    const QRegularExpression re(pattern);
    int n = 0;
    for (const QString &l : lines)
        if (re.match(l).hasMatch()) ++n;
    return n;
}

// A photo-like JPEG big enough to be collected, and far from its smallest.
QString WritePhoto(const QString &path, uint32_t seed) {
    // The content is a JPEG whatever ending the path has; startOnFolderWithoutFiles uses that to
    // write an x.png. The path is handed back so that a call can initialise a constant.
    testsupport::writePhotoJpeg(path.toStdString(), 640, 480, seed, 95);
    return path;
}

// Names carry a zero-padded two-digit number from 0, so for up to 100 files the order by name is
// the order of creation: a count of 3 gives p00.jpg, p01.jpg and p02.jpg. The seeds start at 7 and
// differ within one call.
QStringList WritePhotos(const QString &dir, int count,
                        const QString &prefix = QStringLiteral("p")) {
    QStringList paths;
    for (int i = 0; i < count; ++i)
        paths << WritePhoto(
            QDir(dir).filePath(prefix + QStringLiteral("%1.jpg").arg(i, 2, 10, QLatin1Char('0'))),
            static_cast<uint32_t>(i + 7));
    return paths;
}

// Snapshot of the file sizes by path, taken before a job so that afterwards a replaced file can be
// told from an untouched one.
QHash<QString, qint64> Sizes(const QStringList &paths) {
    QHash<QString, qint64> sizes;
    for (const QString &p : paths) sizes.insert(p, QFileInfo(p).size());
    return sizes;
}

// Looks for names ending in _n, hidden ones included, but only in the folder itself and not in its
// sub-folders.
bool NoTemporaryFiles(const QString &dir) {
    return QDir(dir).entryList({QStringLiteral("*_n")}, QDir::Files | QDir::Hidden).isEmpty();
}

// Plays a drag from outside: the enter event first, then the drop at the same point. sendEvent
// returns after the handlers have run, so callers can check the window's immediate reaction on the
// next line, and the mime data on the stack outlives both events.
void Drop(QWidget &w, const QStringList &paths) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &p : paths) urls << QUrl::fromLocalFile(p);
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &drop);
}

// "Fertig." stays the status line's first word; the job's summary follows.
bool JobDone(const TfrmMain &w) {
    // The status text is what tells a finished job from a window that has not run one, because an
    // idle bar at 0 of 0 would meet the last condition as well. Tests that stop a job wait for
    // JobRunning() and the start button alone, since not all of its files are worked on.
    return !w.JobRunning() && w.btnStart->isEnabled() &&
           w.lbMsg->text().startsWith(QLatin1String("Fertig.")) &&
           w.pgBar->Position() >= w.pgBar->Max();
}

// The screen's logical dpi cut to a whole number, the same basis for all expected sizes in these
// tests.
int Dpi() { return QGuiApplication::primaryScreen()->logicalDotsPerInchY(); }
// Design pixels at 96 dpi turned into pixels of this screen, rounded to the nearest: at 120 dpi
// 380 becomes 475, and 214, which is 267.5, becomes 268.
int Scaled(int v) { return MulDiv(v, Dpi(), 96); }

}  // namespace

// Each test drives a fresh window over a fresh folder. The tests that need a running job share one
// pattern: hold the gate, register an action with When, click the start button, and let the action
// fire once the log shows eight files handed out, one for each of F0 to F7. The action drops,
// stops or closes and the gate is released, after which the test waits for the end and checks log,
// bar and file sizes. The order matters, because the click returns only when the dispatcher is
// through.
class TstMainWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<Window> w;
    // Holds the photos of one test and goes away with everything in it in cleanup(). It does not
    // exist yet while a _data function runs, so rows that need a path in it carry a keyword that
    // the test replaces.
    std::unique_ptr<QTemporaryDir> sandbox;
    std::unique_ptr<windowtest::ConfigSandbox> config;  // every window starts at a first run

    // Key tests need the active window, because QApplication::focusWidget() is null without one. A
    // failing QVERIFY in here leaves only this helper; the failure is recorded, but the calling
    // test goes on.
    void showActive() {
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
    }

private slots:
    // The probe is global and stays set for the whole suite. It is what lets g_gate hold the
    // workers; with the gate open, jobs run through.
    void initTestCase() { setCompressStepProbe(GateProbe); }
    void cleanupTestCase() { setCompressStepProbe(nullptr); }
    void init() {
        // Must come before the window, which would otherwise be built on settings from outside the
        // test.
        config = std::make_unique<windowtest::ConfigSandbox>();
        sandbox = std::make_unique<QTemporaryDir>();
        QVERIFY(sandbox->isValid());
        w = std::make_unique<Window>();
    }
    void cleanup() {
        // First of all, so that workers still held after a failed test can finish before their
        // window is destroyed. The window then goes before the folder its jobs work in, and the
        // configuration sandbox goes last.
        g_gate.release();
        w.reset();
        sandbox.reset();
        config.reset();
    }

    void layout_data();
    void layout();
    void windowProperties();
    void captions_data();
    void captions();
    void tabOrder();
    void folderEditStartsAtCurrentFolder();
    void browseHidesHiddenFolders();
    void f1_data();
    void f1();
    void escPressesEnde_data();
    void escPressesEnde();
    void logToggle();
    void jobFromStartButton();
    void startOnNoFolder_data();
    void startOnNoFolder();
    void startOnFolderWithoutFiles();
    void jobFromDrop_data();
    void jobFromDrop();
    void jobFromCommandLine_data();
    void jobFromCommandLine();
    void dropDuringJobJoinsIt();
    void dropAfterStopIsRefused();
    void endButton_data();
    void endButton();
    void closeDuringJob();
    void stopWaitsForFilesInHand();
    void appendLogSelectsAndScrolls();
    void logOpenedAfterManyLines_data();
    void logOpenedAfterManyLines();
    void longLineScrollsToItsEnd();
    void jobOverThousandsOfFiles();
    void clipboard_data();
    void clipboard();
    void logContextMenuOpens();
};

void TstMainWindow::layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("at96");
    // Rectangles are relative to the window's top left corner, in pixels at 96 dpi. The kind is
    // compared through inherits(), so it needs the namespace where the class has one, and a row
    // may name a base class of the real control.
    const struct {
        const char *name, *kind;
        QRect r;
    } rows[] = {
        {"panMain", "QWidget", {0, 0, 380, 214}},
        {"edDir", "pixtrim::TDirectoryEdit", {9, 9, 340, 21}},
        {"chkWithSubDir", "QCheckBox", {9, 36, 133, 17}},
        {"chkBMP", "QCheckBox", {9, 57, 160, 17}},
        {"chkPNG", "QCheckBox", {9, 78, 160, 17}},
        {"chkSmall", "QCheckBox", {9, 99, 269, 17}},
        {"spPopPixel", "QToolButton", {291, 99, 17, 16}},
        {"Label1", "QLabel", {9, 123, 115, 13}},
        {"edCompress", "QSpinBox", {147, 120, 50, 21}},
        {"Label2", "QLabel", {207, 123, 8, 13}},
        {"spHelp", "QToolButton", {9, 150, 25, 25}},
        {"btnStart", "QPushButton", {65, 150, 130, 25}},
        {"btnEnde", "QPushButton", {239, 150, 75, 25}},
        {"spView", "QToolButton", {354, 150, 26, 25}},
        {"pgBar", "QProgressBar", {0, 181, 380, 20}},
        {"lbMsg", "QLabel", {0, 201, 380, 13}},
    };
    // The row is named after the control, so a failure report says which one is misplaced.
    for (const auto &r : rows)
        QTest::newRow(r.name) << QString::fromLatin1(r.name) << QString::fromLatin1(r.kind) << r.r;
}

void TstMainWindow::layout() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QRect, at96);
    w->show();
    // Finds the control by its object name at any depth, which makes these names part of what the
    // tests rely on.
    auto *c = w->findChild<QWidget *>(name);
    QVERIFY2(c != nullptr, qPrintable(name));
    QVERIFY(c->inherits(kind.toLatin1().constData()));
    // Position and size are rounded separately, so a right edge can differ from the scaled design
    // edge. For edCompress at 120 dpi, 147 becomes 184 and 50 becomes 63, which ends at 247, while
    // the design edge 197 would scale to 246.
    const QRect expected(Scaled(at96.x()), Scaled(at96.y()), Scaled(at96.width()),
                         Scaled(at96.height()));
    QCOMPARE(QRect(c->mapTo(w.get(), QPoint(0, 0)), c->size()), expected);
    // The browse button keeps its 24 design pixels at the right end.
    if (name == QLatin1String("edDir")) {
        QCOMPARE(w->edDir->button()->width(), Scaled(TDirectoryEdit::kButtonWidth));
        // QRect::right() is the last pixel inside the rectangle, hence the width less one.
        QCOMPARE(w->edDir->button()->geometry().right(), c->width() - 1);
    }
}

void TstMainWindow::windowProperties() {
    w->show();
    QCOMPARE(w->size(), QSize(Scaled(380), Scaled(214)));
    // Fixed numbers beside the computed ones: they would catch a rounding error that Scaled() and
    // the window had in common.
    if (Dpi() == 120) QCOMPARE(w->size(), QSize(475, 268));
    QCOMPARE(w->minimumSize(), w->maximumSize());  // not resizable
    const Qt::WindowFlags f = w->windowFlags();
    QVERIFY(f.testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(f.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(f.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(!f.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!f.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(w->acceptDrops());
    // The log is closed at the start and takes no width; logToggle covers the open state.
    QCOMPARE(w->lstLog->width(), 0);
    QVERIFY(w->lbMsg->text().contains(QLatin1String("Velmora")));
    QVERIFY(!TfrmMain::ProgramIcon().pixmap(16, 16).isNull());
    QVERIFY(TfrmMain::ProgramIcon().availableSizes().contains(QSize(32, 32)));
    QVERIFY(!w->tmrStartVerzDrop->isActive());
    QCOMPARE(w->tmrStartVerzDrop->interval(), 10);
    // Every caption fits its control: nothing is clipped.
    for (QCheckBox *c : {w->chkWithSubDir, w->chkBMP, w->chkPNG})
        QVERIFY2(c->sizeHint().width() <= c->width(), qPrintable(c->objectName()));
    QVERIFY(w->Label1->sizeHint().width() <= w->Label1->width());
    // Compares the bare text width, as a push button's size hint also counts the style's padding.
    // The comparison is strict, so at least one pixel has to stay free.
    QVERIFY(w->btnStart->fontMetrics().horizontalAdvance(w->btnStart->text()) <
            w->btnStart->width());
    QVERIFY(w->lbMsg->fontMetrics().height() <= w->lbMsg->height());
}

// The name is an object name, with two special forms that captions() resolves: frmMain stands for
// the window title, and the ending /tip asks for the tool tip of the control before the slash.
void TstMainWindow::captions_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::newRow("window") << "frmMain"
                            << "Komprimiere JPG- Bilder V2.15228";
    QTest::newRow("chkWithSubDir") << "chkWithSubDir"
                                   << "Mit Unterverzeichnissen";
    QTest::newRow("chkBMP") << "chkBMP"
                            << "Wandle BMP in JPG- Dateien";
    QTest::newRow("chkPNG") << "chkPNG"
                            << "Wandle PNG in JPG- Dateien";
    QTest::newRow("spPopPixel") << "spPopPixel"
                                << "\u00B7\u00B7\u00B7";
    QTest::newRow("spPopPixel tip") << "spPopPixel/tip"
                                    << "Pixelanzahl ändern...";
    QTest::newRow("Label1") << "Label1"
                            << "Soll-Komprimierungsrate:";
    QTest::newRow("Label2") << "Label2"
                            << "%";
    QTest::newRow("spHelp") << "spHelp"
                            << "?";
    QTest::newRow("btnStart") << "btnStart"
                              << "Start Komprimierung";
    QTest::newRow("btnEnde") << "btnEnde"
                             << "Ende";
    QTest::newRow("spView") << "spView"
                            << "\u27AD";
    QTest::newRow("mnCpy1") << "mnCpy1"
                            << "Kopiere Zeile in Zwischenablage";
    QTest::newRow("mnCypAll") << "mnCypAll"
                              << "Kopiere alles in Zwischenablage";
}

void TstMainWindow::captions() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QString shown;
    // The window is handled first because findChild looks only among children and would not find
    // the window itself. The /tip form has to be split before any lookup, since no object bears
    // that name. If nothing is found, the text stays empty and the comparison fails, as no
    // expected caption is empty.
    if (name == QLatin1String("frmMain")) {
        shown = w->windowTitle();
    } else if (name.endsWith(QLatin1String("/tip"))) {
        shown = w->findChild<QWidget *>(name.section(QLatin1Char('/'), 0, 0))->toolTip();
    } else if (auto *a = w->findChild<QAction *>(name)) {
        shown = a->text();
    } else if (auto *b = w->findChild<QAbstractButton *>(name)) {
        shown = b->text();
    } else if (auto *l = w->findChild<QLabel *>(name)) {
        shown = l->text();
    }
    QCOMPARE(shown, caption);
}

void TstMainWindow::tabOrder() {
    showActive();
    w->edDir->setFocus();
    QStringList seen;
    // The focused control is noted before Tab is pressed, so the first entry is edDir itself and
    // eight rounds cover the eight stops. Where the eighth Tab leads is not checked.
    for (int i = 0; i < 8; ++i) {
        QWidget *f = QApplication::focusWidget();
        QVERIFY(f != nullptr);
        // The folder field's line edit stands for edDir.
        seen << (f == w->edDir->edit() ? QStringLiteral("edDir") : f->objectName());
        QTest::keyClick(f, Qt::Key_Tab);
    }
    QCOMPARE(seen, (QStringList{"edDir", "chkWithSubDir", "btnStart", "btnEnde", "chkBMP",
                                "chkSmall", "edCompress", "chkPNG"}));
}

void TstMainWindow::folderEditStartsAtCurrentFolder() {
    // Canonical paths make the comparison independent of links, separators and a trailing slash.
    QCOMPARE(QDir(w->edDir->text()).canonicalPath(), QDir::current().canonicalPath());
}

void TstMainWindow::browseHidesHiddenFolders() {
    QVERIFY(QDir(sandbox->path()).mkdir(QStringLiteral(".hidden")));
    w->edDir->setText(sandbox->path());
    QDir::Filters filters;
    bool seen = false;
    // Browse() blocks in the dialog's own event loop, so the poll is registered beforehand. It
    // finds the dialog as the active modal widget, reads its filter and rejects it, which lets
    // Browse() return.
    When([] { return qobject_cast<QFileDialog *>(QApplication::activeModalWidget()) != nullptr; },
         [&] {
             auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
             filters = d->filter();
             seen = true;
             d->reject();
         });
    w->edDir->Browse();
    // Without this check a dialog that was not found would leave the filters empty, and the test
    // for the hidden flag would pass for the wrong reason.
    QVERIFY(seen);
    QVERIFY(!filters.testFlag(QDir::Hidden));
    QVERIFY(filters.testFlag(QDir::AllDirs));
    QCOMPARE(w->edDir->text(), sandbox->path());  // cancelled: unchanged
}

void TstMainWindow::f1_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<Qt::KeyboardModifiers>("mods");
    // Expected number of help requests: 1 for the bare key wherever the focus is, 0 as soon as
    // Ctrl, Shift or Alt is held.
    QTest::addColumn<int>("helps");
    QTest::newRow("F1 in folder field") << "edDir" << Qt::KeyboardModifiers() << 1;
    QTest::newRow("F1 on start button") << "btnStart" << Qt::KeyboardModifiers() << 1;
    QTest::newRow("F1 in rate") << "edCompress" << Qt::KeyboardModifiers() << 1;
    QTest::newRow("F1 on check box") << "chkPNG" << Qt::KeyboardModifiers() << 1;
    QTest::newRow("Ctrl+F1") << "edDir" << Qt::KeyboardModifiers(Qt::ControlModifier) << 0;
    QTest::newRow("Shift+F1") << "btnStart" << Qt::KeyboardModifiers(Qt::ShiftModifier) << 0;
    QTest::newRow("Alt+F1") << "chkPNG" << Qt::KeyboardModifiers(Qt::AltModifier) << 0;
}

void TstMainWindow::f1() {
    QFETCH(QString, focus);
    QFETCH(Qt::KeyboardModifiers, mods);
    QFETCH(int, helps);
    showActive();
    w->findChild<QWidget *>(focus)->setFocus();
    // The key goes to the widget that really has the focus. For edDir that is the line edit inside
    // it, so the key has to reach the window from a nested child too.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1, mods);
    QCOMPARE(w->helpCalls, helps);
    QVERIFY(w->isVisible());
}

void TstMainWindow::escPressesEnde_data() {
    QTest::addColumn<QString>("focus");
    QTest::newRow("folder field") << "edDir";
    QTest::newRow("rate") << "edCompress";
    QTest::newRow("check box") << "chkBMP";
}

void TstMainWindow::escPressesEnde() {
    QFETCH(QString, focus);
    showActive();
    int clicks = 0;
    // Counts clicks of the button itself, so Esc has to work through the end button and not merely
    // hide the window.
    connect(w->btnEnde, &QPushButton::clicked, this, [&] { ++clicks; });
    w->findChild<QWidget *>(focus)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(clicks, 1);
    QVERIFY(!w->isVisible());  // idle: the end button closes the window
    QVERIFY(w->StopRequested());
}

void TstMainWindow::logToggle() {
    w->show();
    const int panel = Scaled(380);
    QTest::mouseClick(w->spView, Qt::LeftButton);
    QVERIFY(w->spView->isChecked());
    // At 120 dpi the panel is 475 wide and the open log adds 300, which gives the 775 checked
    // below.
    QCOMPARE(w->width(), panel + 300);  // the open log is not scaled
    if (Dpi() == 120) QCOMPARE(w->size(), QSize(775, 268));
    QCOMPARE(w->lstLog->geometry(), QRect(panel, 0, 300, Scaled(214)));
    QCOMPARE(w->panMain->width(), panel);
    QCOMPARE(w->spView->text(), QStringLiteral("\u27AD"));
    QTest::mouseClick(w->spView, Qt::LeftButton);
    QVERIFY(!w->spView->isChecked());
    QCOMPARE(w->size(), QSize(panel, Scaled(214)));
    QVERIFY(!w->lstLog->isVisible());
}

void TstMainWindow::jobFromStartButton() {
    const QString dir = sandbox->path();
    const QStringList photos = WritePhotos(dir, 3);
    QVERIFY(QDir(dir).mkdir(QStringLiteral("sub")));
    WritePhoto(dir + QStringLiteral("/sub/deep.jpg"), 99);  // sub-folders are off
    const auto before = Sizes(photos);
    // Guards the test's own premise: files of up to 65536 bytes are too small to be collected, and
    // a smaller photo would make the counts below wrong.
    for (const QString &p : photos) QVERIFY(before[p] > 65536);

    w->show();
    w->edDir->setText(dir);
    w->AppendLog(QStringLiteral("old line"));
    QTest::mouseClick(w->btnStart, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(JobDone(*w), kJobTimeoutMs);

    const QStringList log = LogLines(*w);
    // Three hand-over lines, WaitThreads., Finish. and the summary. The old line would make it
    // seven, so the count also shows that the start emptied the log.
    QCOMPARE(log.size(), 6);
    // The parts are the worker 0 to 7, the running number from 1 and the path relative to the
    // chosen folder. Which worker gets which file is left open.
    QCOMPARE(CountMatching(log.mid(0, 3), QStringLiteral("^F[0-7]/[1-3]: \\./p0[0-2]\\.jpg$")), 3);
    QCOMPARE(log.mid(3, 2), (QStringList{"WaitThreads.", "Finish."}));
    QVERIFY2(log[5].startsWith(QStringLiteral("Fertig. 3 ersetzt \u2013 ")), qPrintable(log[5]));
    QCOMPARE(w->lbMsg->text(), log[5]);
    QCOMPARE(w->pgBar->Max(), 3);
    QCOMPARE(w->pgBar->Position(), 3);
    QVERIFY(QApplication::overrideCursor() == nullptr);
    // Asks for a gain of more than 4096 bytes per file, so a file that was rewritten at nearly its
    // old size does not pass.
    for (const QString &p : photos) QVERIFY2(QFileInfo(p).size() < before[p] - 4096, qPrintable(p));
    QVERIFY(NoTemporaryFiles(dir));
    QVERIFY(w->FileNames().empty());
}

void TstMainWindow::startOnNoFolder_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("missing folder") << "missing";
    QTest::newRow("empty field") << "";
    QTest::newRow("a file") << "file";
}

void TstMainWindow::startOnNoFolder() {
    QFETCH(QString, text);
    // A photo in the current folder would be taken if an empty field scanned it.
    QDir::setCurrent(sandbox->path());
    const QString photo = WritePhoto(sandbox->filePath(QStringLiteral("here.jpg")), 3);
    const qint64 size = QFileInfo(photo).size();
    // The row's keyword is turned into a path here because the sandbox is made anew for each row,
    // after the data function has run. An empty text is kept as it is.
    if (text == QLatin1String("missing")) text = sandbox->filePath(QStringLiteral("gone"));
    if (text == QLatin1String("file")) text = photo;

    w->show();
    w->edDir->setText(text);
    w->AppendLog(QStringLiteral("old line"));
    // Sets the bar to 7 of 7, as a finished job would leave it. The failed start must put the
    // position back to 0 while the maximum stays 7.
    w->pgBar->SetMax(7);
    w->pgBar->SetPosition(7);  // full from the last job
    QTest::mouseClick(w->btnStart, Qt::LeftButton);
    QCOMPARE(w->lbMsg->text(), QStringLiteral("Das Eingegeben Verzeichnis existiert nicht!"));
    QCOMPARE(w->lstLog->count(), 0);
    QCOMPARE(w->pgBar->Max(), 7);
    QCOMPARE(w->pgBar->Position(), 0);  // no full bar beside the error
    QVERIFY(w->btnStart->isEnabled());
    QVERIFY(QApplication::overrideCursor() == nullptr);
    // Gives a job that should not have started time to show itself before the photo's size is
    // compared.
    QTest::qWait(50);
    QCOMPARE(QFileInfo(photo).size(), size);
    // The current folder belongs to the whole process, so it is moved out of the sandbox before
    // cleanup() deletes that folder.
    QDir::setCurrent(QDir::tempPath());
}

void TstMainWindow::startOnFolderWithoutFiles() {
    WritePhoto(sandbox->filePath(QStringLiteral("x.png")), 1);  // PNG off: not taken
    w->show();
    w->edDir->setText(sandbox->path());
    QTest::mouseClick(w->btnStart, Qt::LeftButton);
    // Read directly after the click, without waiting: with no file to hand out the job is over
    // when the click returns. Such a job logs just these two lines, and its status is the bare
    // word without a summary.
    QCOMPARE(LogLines(*w), (QStringList{"WaitThreads.", "Finish."}));
    QCOMPARE(w->lbMsg->text(), QStringLiteral("Fertig."));
    QCOMPARE(w->pgBar->Max(), 0);
    QVERIFY(w->btnStart->isEnabled());
}

void TstMainWindow::jobFromDrop_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("files");
    QTest::newRow("one JPEG") << "file" << 1;
    QTest::newRow("a folder") << "folder" << 2;
    QTest::newRow("BMP while off") << "bmp" << 0;
}

void TstMainWindow::jobFromDrop() {
    QFETCH(QString, what);
    QFETCH(int, files);
    const QString dir = sandbox->filePath(QStringLiteral("Pics"));
    QVERIFY(QDir().mkpath(dir));
    const QStringList photos = WritePhotos(dir, 2);
    const QString bmp = dir + QStringLiteral("/b.bmp");
    // A copy of a JPEG under a BMP name. It checks that the ending decides: it is refused when
    // dropped alone and is not counted when its folder is dropped, which is why that row expects 2
    // files.
    QVERIFY(QFile::copy(photos[0], bmp));
    const QStringList dropped = what == QLatin1String("file")     ? QStringList{photos[0]}
                                : what == QLatin1String("folder") ? QStringList{dir}
                                                                  : QStringList{bmp};
    w->show();
    w->edDir->setText(QDir::tempPath());
    w->AppendLog(QStringLiteral("old line"));
    Drop(*w, dropped);
    QCOMPARE(w->lstLog->count(), 0);  // emptied at once
    // The drop only arms a 10 ms timer, and the job starts when it fires. With nothing usable in
    // the drop the timer must stay off.
    QCOMPARE(w->tmrStartVerzDrop->isActive(), files > 0);
    if (files == 0) {
        // Five times the timer's interval, enough for a wrongly started job to touch the log or
        // the folder field.
        QTest::qWait(50);
        QCOMPARE(w->lstLog->count(), 0);
        QCOMPARE(w->edDir->text(), QDir::tempPath());
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(JobDone(*w) && w->lstLog->count() > 0, kJobTimeoutMs);
    // A drop writes the folder into the field with a slash at its end, also when a single file was
    // dropped.
    QCOMPARE(w->edDir->text(), dir + QLatin1Char('/'));
    const QStringList log = LogLines(*w);
    QCOMPARE(log.first(), QStringLiteral("F0/1: ./p00.jpg"));
    QCOMPARE(CountMatching(log, QStringLiteral("^F[0-7]/")), files);
    QCOMPARE(w->pgBar->Max(), files);
    QVERIFY(NoTemporaryFiles(dir));
}

void TstMainWindow::jobFromCommandLine_data() {
    QTest::addColumn<bool>("withName");
    QTest::newRow("one JPEG") << true;
    QTest::newRow("no argument") << false;
}

void TstMainWindow::jobFromCommandLine() {
    QFETCH(bool, withName);
    const QString photo = WritePhoto(sandbox->filePath(QStringLiteral("cmd.jpg")), 5);
    const qint64 size = QFileInfo(photo).size();
    // The new window is built before the old one from init() is destroyed, so for a moment both
    // exist on the same configuration sandbox.
    w = std::make_unique<Window>(withName ? QStringList{photo} : QStringList{});
    // Written before the window shows. The job from the command line empties the log, hence four
    // lines below; without an argument the line must survive.
    w->AppendLog(QStringLiteral("kept line"));
    QVERIFY(!w->tmrStartVerzDrop->isActive());  // nothing before the window shows
    w->show();
    if (!withName) {
        QTest::qWait(50);
        QCOMPARE(LogLines(*w), QStringList{"kept line"});
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(JobDone(*w) && w->lstLog->count() > 0, kJobTimeoutMs);
    const QStringList log = LogLines(*w);
    QCOMPARE(log.mid(0, 3), (QStringList{"F0/1: ./cmd.jpg", "WaitThreads.", "Finish."}));
    QCOMPARE(log.size(), 4);
    QVERIFY2(log[3].startsWith(QLatin1String("Fertig. 1 ersetzt ")), qPrintable(log[3]));
    QCOMPARE(w->edDir->text(), sandbox->path() + QLatin1Char('/'));
    QVERIFY(QFileInfo(photo).size() < size);
}

// Files dropped while the job hands out files join it: counted on the
// progress bar, logged as handed out, recompressed; one dispatcher only.
void TstMainWindow::dropDuringJobJoinsIt() {
    const QString dir = sandbox->filePath(QStringLiteral("job"));
    const QString other = sandbox->filePath(QStringLiteral("other"));
    QVERIFY(QDir().mkpath(dir) && QDir().mkpath(other));
    const QStringList photos = WritePhotos(dir, 10);
    const QStringList late = WritePhotos(other, 2, QStringLiteral("late"));
    const auto before = Sizes(photos + late);

    w->show();
    w->edDir->setText(dir);
    // Ten photos for eight workers: with all eight held, two files are still waiting, so the
    // dispatcher is certain to be handing out when the drop comes.
    g_gate.hold(1);
    When([&] { return CountMatching(LogLines(*w), QStringLiteral("^F[0-7]/")) == 8; },
         [&] {
             Drop(*w, late);
             // The bar's maximum grows within the drop itself, from 10 to 12, before any of the
             // new files is worked on.
             QCOMPARE(w->pgBar->Max(), 12);
             g_gate.release();
         });
    QTest::mouseClick(w->btnStart, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(JobDone(*w), kJobTimeoutMs);

    const QStringList log = LogLines(*w);
    QCOMPARE(
        CountMatching(log, QStringLiteral("^F[0-7]/(11|12): \\./\\.\\./other/late0[01]\\.jpg$")),
        2);
    QCOMPARE(log.count(QStringLiteral("WaitThreads.")), 1);
    QCOMPARE(w->pgBar->Max(), 12);
    QCOMPARE(w->pgBar->Position(), 12);
    QCOMPARE(w->edDir->text(), dir);  // the job's own folder stays
    for (const QString &p : photos + late) QVERIFY2(QFileInfo(p).size() < before[p], qPrintable(p));
    QVERIFY(!w->tmrStartVerzDrop->isActive());
}

// After the end button's first press a drop joins nothing and says so.
void TstMainWindow::dropAfterStopIsRefused() {
    const QStringList photos = WritePhotos(sandbox->path(), 10);
    const QString other = sandbox->filePath(QStringLiteral("other"));
    QVERIFY(QDir().mkpath(other));
    // Lies below the job's folder, but sub-folders are off, so the job does not collect it by
    // itself and only the drop could bring it in.
    const QString late = WritePhoto(other + QStringLiteral("/late.jpg"), 42);
    const qint64 lateSize = QFileInfo(late).size();
    const QString refused =
        QStringLiteral("Abbruch läuft: die abgelegten Dateien wurden nicht übernommen.");

    w->show();
    w->edDir->setText(sandbox->path());
    g_gate.hold(1);
    QString status;
    When([&] { return CountMatching(LogLines(*w), QStringLiteral("^F[0-7]/")) == 8; },
         [&] {
             // Press, drop and reading the status all happen while the eight files are held. The
             // text has to be kept before the release, because the end of the job replaces it.
             QTest::mouseClick(w->btnEnde, Qt::LeftButton);
             Drop(*w, {late});
             status = w->lbMsg->text();
             g_gate.release();
         });
    QTest::mouseClick(w->btnStart, Qt::LeftButton);
    // A stopped job leaves files undone, so it is enough that no job is running and the start
    // button is enabled again.
    QTRY_VERIFY_WITH_TIMEOUT(JobDone(*w) || (!w->JobRunning() && w->btnStart->isEnabled()),
                             kJobTimeoutMs);
    QCOMPARE(status, refused);
    QVERIFY(LogLines(*w).contains(refused));
    QVERIFY(w->FileNames().empty());
    QTest::qWait(50);
    QVERIFY(!w->tmrStartVerzDrop->isActive());
    QCOMPARE(QFileInfo(late).size(), lateSize);
    QVERIFY(w->isVisible());
}

void TstMainWindow::endButton_data() {
    QTest::addColumn<int>("pressesDuringJob");
    QTest::newRow("idle") << 0;
    QTest::newRow("once during a job") << 1;
    QTest::newRow("twice during a job") << 2;
}

void TstMainWindow::endButton() {
    QFETCH(int, pressesDuringJob);
    w->show();
    if (pressesDuringJob == 0) {
        QTest::mouseClick(w->btnEnde, Qt::LeftButton);
        QVERIFY(!w->isVisible());
        return;
    }
    const QStringList photos = WritePhotos(sandbox->path(), 12);
    const auto before = Sizes(photos);
    w->edDir->setText(sandbox->path());
    g_gate.hold(1);
    When([&] { return CountMatching(LogLines(*w), QStringLiteral("^F[0-7]/")) == 8; },
         [&] {
             // All presses fall while the job is held. The first one asks for the stop; the second
             // adds no further Abbruch line, but the window closes.
             for (int i = 0; i < pressesDuringJob; ++i)
                 QTest::mouseClick(w->btnEnde, Qt::LeftButton);
             g_gate.release();
         });
    QTest::mouseClick(w->btnStart, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w->JobRunning() && w->btnStart->isEnabled(), kJobTimeoutMs);

    const QStringList log = LogLines(*w);
    QCOMPARE(log.count(QStringLiteral("Abbruch")), 1);
    // Twelve photos, eight on the workers at the stop: the other four must neither appear in the
    // log nor change their size.
    QCOMPARE(CountMatching(log, QStringLiteral("^F[0-7]/")),
             8);  // no file handed out after the stop
    QVERIFY2(w->lbMsg->text().startsWith(QLatin1String("Fertig. 8 ersetzt ")),
             qPrintable(w->lbMsg->text()));
    QCOMPARE(w->isVisible(), pressesDuringJob == 1);
    // The files on the workers finish whole; the rest stay untouched.
    QTRY_VERIFY_WITH_TIMEOUT(w->pgBar->Position() == 8, kJobTimeoutMs);
    int changed = 0;
    for (const QString &p : photos) changed += QFileInfo(p).size() != before[p] ? 1 : 0;
    QCOMPARE(changed, 8);
    QVERIFY(NoTemporaryFiles(sandbox->path()));
    if (pressesDuringJob == 1) {
        QTest::mouseClick(w->btnEnde, Qt::LeftButton);  // a further press closes
        QVERIFY(!w->isVisible());
    }
}

// Closing during a job: the files in hand finish, no worker is left running.
void TstMainWindow::closeDuringJob() {
    const QStringList photos = WritePhotos(sandbox->path(), 12);
    const auto before = Sizes(photos);
    w->show();
    w->edDir->setText(sandbox->path());
    g_gate.hold(1);
    When([&] { return CountMatching(LogLines(*w), QStringLiteral("^F[0-7]/")) == 8; },
         [&] {
             // Closing has to request the stop. The gate opens only 20 ms later through a timer,
             // so the close is handled while all eight files are still in hand.
             w->close();
             QVERIFY(w->StopRequested());
             // Let the window go away while the eight files are still held.
             QTimer::singleShot(20, qApp, [] { g_gate.release(); });
         });
    QTest::mouseClick(w->btnStart, Qt::LeftButton);
    // Checked right after the click without waiting: the click must not return before the close
    // has gone through and the job is over.
    QVERIFY(!w->isVisible());
    QVERIFY(!w->JobRunning());
    // Called by hand so that WorkersGone() can be asked while the window object still exists;
    // cleanup() destroys it later.
    w->FormDestroy();
    QVERIFY(w->WorkersGone());
    int replaced = 0;
    for (const QString &p : photos) {
        const qint64 now = QFileInfo(p).size();
        // Either untouched or smaller by more than 4096 bytes. A size in between or a larger one
        // would point to a file that was not written whole.
        QVERIFY2(now == before[p] || now < before[p] - 4096, qPrintable(p));
        replaced += now != before[p] ? 1 : 0;
    }
    QCOMPARE(replaced, 8);
    QVERIFY(NoTemporaryFiles(sandbox->path()));
    QCOMPARE(w->pgBar->Position(), 8);  // every report arrived before the end
}

// After "Ende" the job is not over while workers still write their files:
// no "Fertig.", no start button, no drop taken, until the last one reports.
void TstMainWindow::stopWaitsForFilesInHand() {
    const QStringList photos = WritePhotos(sandbox->path(), 10);
    const QString other = sandbox->filePath(QStringLiteral("other"));
    QVERIFY(QDir().mkpath(other));
    const QString late = WritePhoto(other + QStringLiteral("/late.jpg"), 42);
    w->show();
    w->edDir->setText(sandbox->path());
    g_gate.hold(1);
    QString status;
    // Both start with the opposite of what is expected, so the test fails if the second action
    // does not run.
    bool startEnabled = true, running = false;
    When([&] { return CountMatching(LogLines(*w), QStringLiteral("^F[0-7]/")) == 8; },
         [&] { QTest::mouseClick(w->btnEnde, Qt::LeftButton); });
    // A second poll for the later moment: the first action has pressed the end button, and Finish.
    // appears in the log while the workers still hold their files.
    When([&] { return LogLines(*w).contains(QStringLiteral("Finish.")); },
         [&] {
             QTest::qWait(50);  // the dispatcher has returned; the eight files are still held
             status = w->lbMsg->text();
             startEnabled = w->btnStart->isEnabled();
             running = w->JobRunning();
             // Two attempts to get new work in while the stop is pending, a drop and a press of
             // the start button. Both must be without effect, which the empty file list and the
             // single WaitThreads. line show at the end.
             Drop(*w, {late});
             QTest::mouseClick(w->btnStart, Qt::LeftButton);
             g_gate.release();
         });
    QTest::mouseClick(w->btnStart, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w->JobRunning() && w->btnStart->isEnabled(), kJobTimeoutMs);
    QCOMPARE(status, QStringLiteral("Abbruch: warte auf 8 laufende Datei(en)..."));
    QVERIFY(!startEnabled);
    QVERIFY(running);
    // Every file in hand reported before "Fertig." and is in its summary.
    QVERIFY2(w->lbMsg->text().startsWith(QLatin1String("Fertig. 8 ersetzt ")),
             qPrintable(w->lbMsg->text()));
    QCOMPARE(w->pgBar->Position(), 8);
    QVERIFY(w->FileNames().empty());
    QTest::qWait(50);
    QVERIFY(!w->tmrStartVerzDrop->isActive());
    QCOMPARE(LogLines(*w).count(QStringLiteral("WaitThreads.")), 1);  // no second job started
}

namespace {

// The row the view itself shows as selected, -1 for none.
int ViewSelectedRow(const TLogList &log) {
    // Asks the view's selection model instead of currentRow(), which is already right when a line
    // is added while the view follows later. More than one selected row also gives -1.
    const QModelIndexList rows = log.selectionModel()->selectedRows();
    return rows.size() == 1 ? rows.first().row() : -1;
}

// True only if the whole row lies inside the viewport. A row cut off at an edge, or one wider than
// the log, does not count as shown.
bool ViewShowsRow(const TLogList &log, int row) {
    const QRect rect = log.visualRect(log.model()->index(row, 0));
    return rect.isValid() && log.viewport()->rect().contains(rect);
}

}  // namespace

void TstMainWindow::appendLogSelectsAndScrolls() {
    w->show();
    QTest::mouseClick(w->spView, Qt::LeftButton);
    for (int i = 0; i < 200; ++i) w->AppendLog(QStringLiteral("line %1").arg(i));
    QTRY_COMPARE(ViewSelectedRow(*w->lstLog), 199);
    w->lstLog->scrollToTop();
    // Moves the selection away from the end, as a user would. The next line added must take it
    // back.
    w->lstLog->setCurrentRow(3);
    QCOMPARE(ViewSelectedRow(*w->lstLog), 3);
    w->AppendLog(QStringLiteral("Finish."));
    QCOMPARE(w->lstLog->currentRow(), 200);  // selected from the moment it is added
    QCOMPARE(w->lstLog->SelectedLine(), QStringLiteral("Finish."));
    // The view follows within a frame: the new line selected and in sight.
    QTRY_COMPARE(ViewSelectedRow(*w->lstLog), 200);
    QCOMPARE(w->lstLog->model()->rowCount(), 201);
    QVERIFY(ViewShowsRow(*w->lstLog, 200));
    w->ClearLog();
    QCOMPARE(w->lstLog->count(), 0);
    QCOMPARE(w->lstLog->currentRow(), -1);
    QCOMPARE(w->lstLog->model()->rowCount(), 0);
    QCOMPARE(ViewSelectedRow(*w->lstLog), -1);
}

// A long job's log, filled while it is closed, and opened afterwards.
void TstMainWindow::logOpenedAfterManyLines_data() {
    QTest::addColumn<bool>("shownBefore");  // opened and closed once before the lines came
    QTest::newRow("never opened") << false;
    QTest::newRow("opened before") << true;
}

void TstMainWindow::logOpenedAfterManyLines() {
    QFETCH(bool, shownBefore);
    constexpr int kLines = 20000;
    w->show();
    if (shownBefore) {
        QTest::mouseClick(w->spView, Qt::LeftButton);
        w->AppendLog(QStringLiteral("first"));
        QTRY_COMPARE(ViewSelectedRow(*w->lstLog), 0);
        QTest::mouseClick(w->spView, Qt::LeftButton);
        QVERIFY(!w->lstLog->isVisible());
        w->ClearLog();
    }
    QStringList expected;
    for (int i = 1; i <= kLines; ++i) {
        // The first arg() fills %1 and the second fills both places of %2: for 9 the line is F1/9:
        // .\Urlaub\IMG_9.jpg, as 9 modulo 8 is 1.
        expected << QStringLiteral("F%1/%2: .\\Urlaub\\IMG_%2.jpg").arg(i % 8).arg(i);
        w->AppendLog(expected.back());
    }
    // Compared while the log is still closed: the lines are complete and the last one is current
    // without the view having been shown.
    QCOMPARE(LogLines(*w), expected);
    QCOMPARE(w->lstLog->currentRow(), kLines - 1);

    QTest::mouseClick(w->spView, Qt::LeftButton);
    QVERIFY(w->lstLog->isVisible());
    QTRY_COMPARE(ViewSelectedRow(*w->lstLog), kLines - 1);
    QCOMPARE(w->lstLog->model()->rowCount(), kLines);
    QVERIFY(ViewShowsRow(*w->lstLog, kLines - 1));
    QVERIFY(!ViewShowsRow(*w->lstLog, 0));
    // What the view shows is the lines in their order.
    for (int row : {0, 1, kLines / 2, kLines - 1})
        QCOMPARE(w->lstLog->model()->index(row, 0).data().toString(), expected[row]);

    // The popup handler sets which entries are enabled, so it runs before they are checked. The
    // click handlers are then called directly, without opening the menu.
    w->popCpyPopup();
    QVERIFY(w->mnCpy1->isEnabled());
    w->mnCpy1Click();
    QCOMPARE(QGuiApplication::clipboard()->text(), expected.back());
    w->mnCypAllClick();
    // Every copied line ends with CR LF, the last one too, so one more is added to the joined
    // text.
    QCOMPARE(QGuiApplication::clipboard()->text(), expected.join(QStringLiteral("\r\n")) + "\r\n");

    // Closed and opened again with no line in between: still its end.
    QTest::mouseClick(w->spView, Qt::LeftButton);
    QVERIFY(!w->lstLog->isVisible());
    QTest::mouseClick(w->spView, Qt::LeftButton);
    QVERIFY(w->lstLog->isVisible());
    QTRY_VERIFY(ViewShowsRow(*w->lstLog, kLines - 1));
    QCOMPARE(ViewSelectedRow(*w->lstLog), kLines - 1);
}

// A line wider than the log (a deep path) can be scrolled to its end, also
// when a short line follows it; an emptied log is as narrow as its lines.
void TstMainWindow::longLineScrollsToItsEnd() {
    w->show();
    QTest::mouseClick(w->spView, Qt::LeftButton);
    TLogList &log = *w->lstLog;
    const QString deep = QStringLiteral("F1/2: ./") + QString(600, QLatin1Char('x')) + "/a.jpg";
    for (const QString &line : {QStringLiteral("F0/1: ./a.jpg"), deep, QStringLiteral("Finish.")})
        w->AppendLog(line);
    // Waits until the view has taken in all three lines; before that the scroll range may not
    // include the long one.
    QTRY_COMPARE(ViewSelectedRow(log), 2);
    QVERIFY(log.horizontalScrollBar()->maximum() > 0);
    QVERIFY(log.visualRect(log.model()->index(1, 0)).width() >
            log.fontMetrics().horizontalAdvance(deep));

    w->ClearLog();
    for (const char *line : {"WaitThreads.", "Finish."}) w->AppendLog(QString::fromLatin1(line));
    // The same wait after emptying, since the range could otherwise still be that of the old
    // lines.
    QTRY_COMPARE(ViewSelectedRow(log), 1);
    QCOMPARE(log.horizontalScrollBar()->maximum(), 0);
}

// A job over a few thousand files in nested folders, 100 a folder: every
// file handed out once in order, the bar at the count, "Fertig.", the log
// in order and its last line selected.
void TstMainWindow::jobOverThousandsOfFiles() {
    constexpr int kFolders = 30, kPerFolder = 100, kFiles = kFolders * kPerFolder;
    // A small photo padded to just over the collection limit (JPEG readers
    // stop at its end marker): decoded and written again in no time, and
    // far from its smallest.
    const QString seedPhoto = sandbox->filePath(QStringLiteral("seed.jpg.src"));
    testsupport::writePhotoJpeg(seedPhoto.toStdString(), 64, 48, 3, 95);
    QFile seedFile(seedPhoto);
    QVERIFY(seedFile.open(QIODevice::ReadOnly));
    QByteArray bytes = seedFile.readAll();
    // Must hold before the resize, which would cut a larger photo off instead of padding it.
    QVERIFY(bytes.size() < 65537);
    bytes.resize(65537, '\0');
    const QString root = sandbox->filePath(QStringLiteral("library"));
    for (int f = 0; f < kFolders; ++f) {
        // Zero-padded folder and file names make the order by name equal to the order of the
        // numbers, on which the check of the log below rests.
        const QString folder = root + QStringLiteral("/%1/sub").arg(f, 2, 10, QLatin1Char('0'));
        QVERIFY(QDir().mkpath(folder));
        for (int i = 0; i < kPerFolder; ++i) {
            QFile out(folder + QStringLiteral("/IMG_%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
            QVERIFY(out.open(QIODevice::WriteOnly));
            QCOMPARE(out.write(bytes), bytes.size());
        }
    }

    w->show();
    w->chkWithSubDir->setChecked(true);
    w->edDir->setText(root);
    QTest::mouseClick(w->btnStart, Qt::LeftButton);
    // The click starts one job over 3000 files, so the limit is twenty minutes instead of one.
    QTRY_VERIFY_WITH_TIMEOUT(JobDone(*w), 20 * kJobTimeoutMs);

    QCOMPARE(w->pgBar->Max(), kFiles);
    QCOMPARE(w->pgBar->Position(), kFiles);
    QTRY_COMPARE(w->pgBar->value(), kFiles);  // shown within a frame, not only counted
    QVERIFY2(w->lbMsg->text().startsWith(QStringLiteral("Fertig. 3.000 ersetzt ")),
             qPrintable(w->lbMsg->text()));
    const QStringList log = LogLines(*w);
    // One line for each file, then WaitThreads., Finish. and the summary; the last index is
    // therefore kFiles + 2.
    QCOMPARE(log.size(), kFiles + 3);
    const QRegularExpression handOver(
        QStringLiteral("^F[0-7]/(\\d+): \\./(\\d\\d)/sub/IMG_(\\d{3})\\.jpg$"));
    for (int n = 1; n <= kFiles; ++n) {
        const auto match = handOver.match(log[n - 1]);
        QVERIFY2(match.hasMatch(), qPrintable(log[n - 1]));
        QCOMPARE(match.captured(1).toInt(), n);
        QCOMPARE(match.captured(2).toInt() * kPerFolder + match.captured(3).toInt(), n - 1);
    }
    QCOMPARE(log.mid(kFiles, 2), (QStringList{"WaitThreads.", "Finish."}));
    QVERIFY2(log.last().startsWith(QStringLiteral("Fertig. 3.000 ersetzt ")), qPrintable(log.last()));
    QCOMPARE(w->lstLog->currentRow(), kFiles + 2);
    int replaced = 0;
    // Counts the files below 65537 - 4096 = 61441 bytes. As all of them started at 65537, each one
    // counted has been rewritten.
    QDirIterator it(root, {QStringLiteral("*.jpg")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) replaced += QFileInfo(it.next()).size() < 65537 - 4096 ? 1 : 0;
    QCOMPARE(replaced, kFiles);
}

void TstMainWindow::clipboard_data() {
    QTest::addColumn<QStringList>("lines");
    // With -1 the test selects nothing itself, which leaves the line added last as the selected
    // one.
    QTest::addColumn<int>("select");  // row the user selects afterwards, -1 none
    QTest::addColumn<bool>("oneEnabled");
    QTest::addColumn<bool>("allEnabled");
    QTest::addColumn<QString>("one");
    QTest::addColumn<QString>("all");
    QTest::newRow("empty log") << QStringList{} << -1 << false << false << ""
                               << "";
    QTest::newRow("last line selected")
        << QStringList{"WaitThreads.", "Finish."} << -1 << true << true << "Finish."
        << "WaitThreads.\r\nFinish.\r\n";
    QTest::newRow("user picks a line")
        << QStringList{"F0/1: ./Bäume.jpg", "Finish."} << 0 << true << true << "F0/1: ./Bäume.jpg"
        << "F0/1: ./Bäume.jpg\r\nFinish.\r\n";
}

void TstMainWindow::clipboard() {
    QFETCH(QStringList, lines);
    QFETCH(int, select);
    QFETCH(bool, oneEnabled);
    QFETCH(bool, allEnabled);
    QFETCH(QString, one);
    QFETCH(QString, all);
    const QString before = QStringLiteral("clipboard before");
    // The log is filled and emptied once first, so the empty row tests an emptied log and the
    // others a log that starts again.
    w->AppendLog(QStringLiteral("emptied"));
    w->ClearLog();
    for (const QString &l : lines) w->AppendLog(l);
    if (select >= 0) w->lstLog->setCurrentRow(select);
    w->popCpyPopup();
    QCOMPARE(w->mnCpy1->isEnabled(), oneEnabled);
    QCOMPARE(w->mnCypAll->isEnabled(), allEnabled);

    QGuiApplication::clipboard()->setText(before);
    w->mnCpy1Click();
    // With an empty log the two entries differ: copying one line leaves the clipboard as it was,
    // while copying everything replaces it with an empty text.
    QCOMPARE(QGuiApplication::clipboard()->text(), lines.isEmpty() ? before : one);
    w->mnCypAllClick();
    QCOMPARE(QGuiApplication::clipboard()->text(), all);
}

void TstMainWindow::logContextMenuOpens() {
    showActive();
    QTest::mouseClick(w->spView, Qt::LeftButton);
    w->AppendLog(QStringLiteral("Finish."));
    // In window coordinates, because the click below is sent to the window and not to the log.
    const QPoint at = w->lstLog->mapTo(w.get(), QPoint(20, 20));
    // Goes through the native window's handle, where Qt turns a right click into a context menu
    // event. A click sent straight to the widget would deliver the mouse events only.
    QTest::mouseClick(w->windowHandle(), Qt::RightButton, {}, at);
    QTRY_VERIFY(w->popCpy->isVisible());
    QVERIFY(w->mnCpy1->isEnabled());
    w->popCpy->close();
}

int main(int argc, char *argv[]) {
    // Has to run before the application object exists, as Qt takes its high-dpi settings when that
    // is built.
    PrepareHighDpi();
    QApplication app(argc, argv);
    // Many tests close their only window. With the default setting that would ask the application
    // to quit and could end the event loops that later waits depend on.
    QApplication::setQuitOnLastWindowClosed(false);
    // Declared after the application, so it is destroyed before it, as Qt requires of anything
    // that owns widgets.
    TstMainWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow.moc"
