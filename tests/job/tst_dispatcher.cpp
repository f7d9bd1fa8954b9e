// The job dispatcher over the real eight workers and real files: the log
// sequences, the lowest idle worker, the stop request, reports after
// "Finish.", settings read at each hand-over, duplicate paths and the two
// kinds of error lines. A step gate holds jobs at a chosen step so that
// "all workers busy" is a fact, not a timing guess.

#include <array>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <sys/mount.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "image/file_bytes.h"
#include "image/jpeg_codec.h"
#include "job/dispatcher.h"
#include "job/worker_pool.h"
#include "photo_files.h"
#include "recompress/compress_job_probe.h"
#include "step_gate.h"
#include "synthetic_photo.h"

using namespace pixtrim;

namespace {

using testsupport::g_gate;
using testsupport::GateProbe;

// Records everything the dispatcher tells its front-end. Hooks may change the
// settings or the stop request; like an event handler in the window they run
// inside the dispatcher's calls.
class FakeHost : public DispatcherHost {
public:
    void appendLog(const QString &line) override {
        log << line;
        if (onLog) onLog(line);
    }
    void setStatus(const QString &text) override {
        status = text;
        if (onStatus) onStatus(text);
    }
    void advanceProgress() override { ++progress; }
    void givenUp(const QString &path, const QString &reason) override {
        givenUpFiles << path + QStringLiteral(": ") + reason;
    }
    bool makeSmall() override { return small; }
    int32_t rate() override { return rateValue; }
    bool stopRequested() override { return stop; }
    void processEvents() override { ProcessPendingEvents(); }
    void waitForEvents() override {
        ++waits;
        if (onWait) onWait();
        if (stop) return;  // the hook played the end button: nothing else to wait for
        WaitForNextEvents();
    }

    QStringList log;
    QStringList givenUpFiles;  // "<path>: <reason>"
    QString status;
    int progress = 0;
    int waits = 0;
    int32_t rateValue = 25;
    bool small = false;
    bool stop = false;
    std::function<void(const QString &)> onLog;
    std::function<void(const QString &)> onStatus;
    std::function<void()> onWait;
};

// The window's side of a job: the pool, the list, the base folder and the
// dispatcher bound to the workers' reports.
struct Harness {
    explicit Harness(const QString &base) : baseDir(base + QLatin1Char('/')) {
        pool = std::make_unique<WorkerPool>(
            &ui, [this](int32_t i, int32_t step) { dispatcher->ThreadFinished(i, step); },
            [this](int32_t i, const QString &msg) { dispatcher->ThreadError(i, msg); }, 3840);
        dispatcher = std::make_unique<Dispatcher>(pool->tables(), host, list, baseDir);
    }
    ~Harness() {
        g_gate.release();
        pool->stop();  // the last reports still reach the dispatcher
    }

    // Lets every worker hand in its file.
    bool drain() {
        g_gate.release();
        return QTest::qWaitFor([this] { return !dispatcher->anyBusy(); }, 20000);
    }

    QObject ui;
    FakeHost host;
    FileList list;
    QString baseDir;
    std::unique_ptr<Dispatcher> dispatcher;
    std::unique_ptr<WorkerPool> pool;  // declared last: stopped first
};

// A photo-like JPEG at quality 95: recompression saves far more than 4 KiB.
void writePhoto(const QString &path, int32_t width = 320, int32_t height = 240, uint32_t seed = 1) {
    testsupport::writePhotoJpeg(path.toStdString(), width, height, seed, 95);
}

QStringList photos(const QTemporaryDir &dir, int count) {
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path =
            dir.filePath(QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
        writePhoto(path, 320, 240, static_cast<uint32_t>(i + 1));
        paths << path;
    }
    return paths;
}

struct JpegErrorJump {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

extern "C" void JumpOnJpegError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegErrorJump *>(info->err)->jump, 1);
}

// The luminance quantisation table of a JPEG file: it tells the quality the
// file was encoded with. No destructors in here: libjpeg's errors longjmp.
bool lumaTable(const std::vector<uint8_t> &bytes, std::array<uint16_t, 64> &table) {
    jpeg_decompress_struct info{};
    JpegErrorJump err{};
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JumpOnJpegError;
    if (setjmp(err.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    const JQUANT_TBL *q = info.quant_tbl_ptrs[0];
    const bool ok = q != nullptr;
    if (ok) {
        for (int i = 0; i < 64; ++i) table[i] = q->quantval[i];
    }
    jpeg_destroy_decompress(&info);
    return ok;
}

std::array<uint16_t, 64> tableOfFile(const QString &path) {
    std::array<uint16_t, 64> t{};
    if (!lumaTable(readWholeFile(path.toStdString()), t)) t.fill(0);
    return t;
}

std::array<uint16_t, 64> tableOfQuality(int quality) {
    std::array<uint16_t, 64> t{};
    lumaTable(encodeJpeg(testsupport::makePhotoLike(16, 16), quality, false), t);
    return t;
}

QSize jpegSize(const QString &path) {
    const Raster r = decodeJpeg(readWholeFile(path.toStdString())).raster;
    return {r.width, r.height};
}

bool isHandOverLine(const QString &line) {
    static const QRegularExpression pattern(QStringLiteral("^F[0-7]/[0-9]+: "));
    return pattern.match(line).hasMatch();
}

QStringList fLines(const QStringList &log) {
    QStringList out;
    for (const QString &line : log)
        if (isHandOverLine(line)) out << line;
    return out;
}

}  // namespace

class TestDispatcher : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { setCompressStepProbe(GateProbe); }
    void cleanupTestCase() { setCompressStepProbe(nullptr); }
    void init() { g_gate.reset(); }
    void cleanup() { g_gate.release(); }

    void threeFilesOnThreeWorkers();
    void idleWorkerZeroTakesNextFile();
    void emptyList();
    void stopWhileFilesWait();
    void finalWaitEndsAtStep25();
    void settingsReadAtEachHandOver();
    void duplicatePath_data();
    void duplicatePath();
    void pathStillOnWorkerOfEarlierJobWaits();
    void errorLines_data();
    void errorLines();
    void nestedRunJobDoesNothing();
    void noWorkerLeft_data();
    void noWorkerLeft();
};

void TestDispatcher::threeFilesOnThreeWorkers() {
    QTemporaryDir dir;
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"}) writePhoto(dir.filePath(name));
    Harness h(dir.path());
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"}) h.list.push_back(dir.filePath(name));

    g_gate.hold(1);  // all three stay on their workers until the final wait
    QStringList statusAtHandOver;
    bool allDoneAtFinish = false;
    h.host.onLog = [&](const QString &line) {
        if (isHandOverLine(line)) statusAtHandOver << h.host.status;
        if (line == QLatin1String("WaitThreads.")) g_gate.release();
        if (line == QLatin1String("Finish.")) {
            allDoneAtFinish = true;
            for (int w = 0; w < kWorkerCount; ++w) {
                allDoneAtFinish &= h.pool->tables().WorkerBusy[w].load() == 0 ||
                                   h.pool->tables().WorkerStep[w].load() == 25;
            }
        }
    };
    h.dispatcher->RunJob();

    const QStringList expected{"F0/1: ./a.jpg", "F1/2: ./b.jpg", "F2/3: ./c.jpg", "WaitThreads.",
                               "Finish."};
    QCOMPARE(h.host.log, expected);
    QCOMPARE(statusAtHandOver,
             QStringList({"Komprimiere Bild: ./a.jpg", "Komprimiere Bild: ./b.jpg",
                          "Komprimiere Bild: ./c.jpg"}));
    QVERIFY(allDoneAtFinish);
    QVERIFY(h.list.empty());
    QVERIFY(h.drain());
    QCOMPARE(h.host.progress, 3);
    QCOMPARE(h.host.log, expected);  // nothing failed, so no E lines came later
}

void TestDispatcher::idleWorkerZeroTakesNextFile() {
    QTemporaryDir dir;
    writePhoto(dir.filePath("a.jpg"));
    writePhoto(dir.filePath("b.jpg"));
    Harness h(dir.path());
    h.list = {dir.filePath("a.jpg"), dir.filePath("b.jpg")};
    // Before b is handed over, worker 0 finishes a.
    h.host.onStatus = [&](const QString &text) {
        if (text.endsWith(QLatin1String("b.jpg"))) {
            QVERIFY(
                QTest::qWaitFor([&] { return h.pool->tables().WorkerBusy[0].load() == 0; }, 10000));
        }
    };
    h.dispatcher->RunJob();
    QCOMPARE(fLines(h.host.log), QStringList({"F0/1: ./a.jpg", "F0/2: ./b.jpg"}));
    QVERIFY(h.drain());
    QCOMPARE(h.host.progress, 2);
}

void TestDispatcher::emptyList() {
    QTemporaryDir dir;
    Harness h(dir.path());
    h.dispatcher->RunJob();
    QCOMPARE(h.host.log, QStringList({"WaitThreads.", "Finish."}));
    QCOMPARE(h.host.progress, 0);
    QVERIFY(h.host.status.isEmpty());
}

// Eight files held on the eight workers, more waiting: the end button is
// pressed while the ninth waits. One held file fails, so its E lines and all
// eight progress steps arrive after "Finish.".
void TestDispatcher::stopWhileFilesWait() {
    QTemporaryDir dir;
    const QStringList paths = photos(dir, 11);
    QVERIFY(QDir().mkpath(paths[2] + "_n/blocker"));  // worker 2 cannot write its temporary file
    Harness h(dir.path());
    for (const QString &p : paths) h.list.push_back(p);
    QList<qint64> sizes;
    for (const QString &p : paths) sizes << QFileInfo(p).size();

    g_gate.hold(1);
    h.host.onWait = [&] { h.host.stop = true; };
    h.dispatcher->RunJob();

    QStringList expected;
    for (int i = 0; i < kWorkerCount; ++i)
        expected << QStringLiteral("F%1/%2: ./p%3.jpg").arg(i).arg(i + 1).arg(i, 2, 10, QChar('0'));
    expected << "WaitThreads."
             << "Finish.";
    QCOMPARE(h.host.log, expected);
    QCOMPARE(h.host.status, QStringLiteral("Komprimiere Bild: ./p08.jpg"));
    QVERIFY(h.list.empty());
    QCOMPARE(h.host.progress, 0);

    QVERIFY(h.drain());
    QCOMPARE(h.host.progress, kWorkerCount);
    QCOMPARE(h.host.log.mid(0, expected.size()), expected);
    const QStringList late = h.host.log.mid(expected.size());
    QCOMPARE(late.size(), 2);
    QVERIFY2(late[0].startsWith("E2: ") && late[0].size() > 4, qPrintable(late[0]));
    QCOMPARE(late[1], QStringLiteral("E2 EC: 24"));
    QCOMPARE(h.host.status, late[0].mid(1));

    for (int i = 0; i < paths.size(); ++i) {
        const qint64 now = QFileInfo(paths[i]).size();
        if (i < kWorkerCount && i != 2)
            QVERIFY2(now + 4096 <= sizes[i], qPrintable(paths[i]));
        else
            QCOMPARE(now, sizes[i]);  // failed, or never handed over
    }
}

// The final wait ends once every busy worker has reached step 25, even
// before its finished report has been handled; that report comes later.
void TestDispatcher::finalWaitEndsAtStep25() {
    QTemporaryDir dir;
    writePhoto(dir.filePath("a.jpg"));
    Harness h(dir.path());
    h.list = {dir.filePath("a.jpg")};
    g_gate.hold(25);
    QTimer tick;  // something to wake the blocked dispatcher, like a repaint would
    tick.start(5);
    h.dispatcher->RunJob();
    tick.stop();

    QCOMPARE(h.host.log, QStringList({"F0/1: ./a.jpg", "WaitThreads.", "Finish."}));
    QCOMPARE(h.pool->tables().WorkerStep[0].load(), 25);
    QCOMPARE(h.host.progress, 0);
    QVERIFY(h.drain());
    QCOMPARE(h.host.progress, 1);
}

// Rate and halving switch are read at every hand-over: a change made while a
// job runs applies to the files handed over afterwards only.
void TestDispatcher::settingsReadAtEachHandOver() {
    QTemporaryDir dir;
    const QStringList paths = photos(dir, 3);
    Harness h(dir.path());
    h.pool->setMaxPixel(300);
    for (const QString &p : paths) h.list.push_back(p);
    h.host.onStatus = [&](const QString &text) {
        if (text.endsWith(QLatin1String("p01.jpg"))) {
            h.host.rateValue = 40;
            h.host.small = true;
        }
    };
    h.dispatcher->RunJob();
    QVERIFY(h.drain());

    QCOMPARE(h.host.log.size(), 5);
    QCOMPARE(tableOfFile(paths[0]), tableOfQuality(75));
    QCOMPARE(jpegSize(paths[0]), QSize(320, 240));
    for (int i = 1; i < 3; ++i) {
        QCOMPARE(tableOfFile(paths[i]), tableOfQuality(60));
        QCOMPARE(jpegSize(paths[i]), QSize(160, 120));
    }
}

// A path that comes again in the same job (a file dropped with its folder,
// or named once relative and once absolute) is not handed out again; it is
// still counted as a file of the job, so N and the progress bar include it.
// The same file is never on two workers, however it is reached: the file's
// identity decides, not the spelling of its path.
void TestDispatcher::duplicatePath_data() {
    QTest::addColumn<QString>("second");  // how a.jpg is named the second time
    QTest::newRow("same text") << "%1/a.jpg";
    QTest::newRow("dot folder") << "%1/./a.jpg";
    QTest::newRow("up and back") << "%1/sub/../a.jpg";
    QTest::newRow("through a folder link") << "%1/sub/album-link/a.jpg";
    QTest::newRow("through a file link") << "%1/sub/alias.jpg";
    QTest::newRow("through a bind of the folder") << "%1/bound/a.jpg";
}

void TestDispatcher::duplicatePath() {
    QFETCH(QString, second);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    QVERIFY(QDir(dir.path()).mkdir("bound"));
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"}) writePhoto(dir.filePath(name));
    QVERIFY(QFile::link(dir.path(), dir.filePath("sub/album-link")));
    QVERIFY(QFile::link(dir.filePath("a.jpg"), dir.filePath("sub/alias.jpg")));
    struct Unmount {
        QString target;
        ~Unmount() {
            if (!target.isEmpty()) ::umount2(target.toLocal8Bit().constData(), MNT_DETACH);
        }
    } unmount;
    if (second.contains("/bound/")) {
        const QByteArray from = dir.path().toLocal8Bit(), to = dir.filePath("bound").toLocal8Bit();
        if (::mount(from.constData(), to.constData(), nullptr, MS_BIND, nullptr) != 0)
            QSKIP("cannot bind-mount a folder here");
        unmount.target = dir.filePath("bound");
    }
    Harness h(dir.path());
    h.list = {dir.filePath("a.jpg"), dir.filePath("b.jpg"), second.arg(dir.path()),
              dir.filePath("c.jpg")};

    g_gate.hold(1);
    h.host.onLog = [&](const QString &line) {
        if (line == QLatin1String("WaitThreads.")) g_gate.release();
    };
    h.host.onWait = [] { g_gate.release(); };  // never needed unless a is handed out twice
    h.dispatcher->RunJob();
    QCOMPARE(h.host.log, QStringList({"F0/1: ./a.jpg", "F1/2: ./b.jpg", "F2/4: ./c.jpg",
                                      "WaitThreads.", "Finish."}));
    QVERIFY(h.drain());
    QCOMPARE(h.host.progress, 4);
    QCOMPARE(tableOfFile(dir.filePath("a.jpg")), tableOfQuality(75));
}

// A stopped job leaves a file on a worker; a new job naming it again waits
// until that worker is done instead of putting a second worker on it.
void TestDispatcher::pathStillOnWorkerOfEarlierJobWaits() {
    QTemporaryDir dir;
    writePhoto(dir.filePath("a.jpg"));
    Harness h(dir.path());
    g_gate.hold(1);
    h.list = {dir.filePath("a.jpg")};
    h.host.onLog = [&](const QString &line) {
        if (line == QLatin1String("WaitThreads.")) h.host.stop = true;
    };
    h.dispatcher->RunJob();
    QCOMPARE(h.host.log, QStringList({"F0/1: ./a.jpg", "WaitThreads.", "Finish."}));
    QVERIFY(h.dispatcher->anyBusy());

    h.host.log.clear();
    h.host.stop = false;
    h.host.onLog = nullptr;
    h.host.onWait = [&] { g_gate.release(); };
    h.list = {dir.filePath("a.jpg")};
    h.dispatcher->RunJob();
    QVERIFY(h.host.waits > 0);
    QCOMPARE(h.host.log.first(), QStringLiteral("F0/1: ./a.jpg"));
    QVERIFY(h.drain());
    QCOMPARE(h.host.progress, 2);
}

void TestDispatcher::errorLines_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("withMessage");
    QTest::addColumn<int>("step");
    QTest::newRow("image without pixels") << "empty" << false << 2;
    QTest::newRow("output phase failed") << "blocked" << true << 24;
}

void TestDispatcher::errorLines() {
    QFETCH(QString, kind);
    QFETCH(bool, withMessage);
    QFETCH(int, step);
    QTemporaryDir dir;
    const QString path = dir.filePath("x.jpg");
    if (kind == QLatin1String("empty")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else {
        writePhoto(path);
        QVERIFY(QDir().mkpath(path + "_n/blocker"));
    }
    Harness h(dir.path());
    h.list = {path};
    h.dispatcher->RunJob();
    QVERIFY(h.drain());

    QStringList errors;
    for (const QString &line : h.host.log)
        if (line.startsWith(QLatin1Char('E'))) errors << line;
    QCOMPARE(errors.size(), withMessage ? 2 : 1);
    QCOMPARE(errors.last(), QStringLiteral("E0 EC: %1").arg(step));
    if (withMessage) {
        QVERIFY2(errors[0].startsWith("E0: ") && errors[0].size() > 4, qPrintable(errors[0]));
        QCOMPARE(h.host.status, errors[0].mid(1));  // "0: <message>"
    } else {
        QCOMPARE(h.host.status, QStringLiteral("Komprimiere Bild: ./x.jpg"));
    }
    QCOMPARE(h.host.progress, 1);
}

// Event processing inside a job can reach a second start (a drop, the start
// timer); the dispatcher refuses to run twice at once.
void TestDispatcher::nestedRunJobDoesNothing() {
    QTemporaryDir dir;
    writePhoto(dir.filePath("a.jpg"));
    writePhoto(dir.filePath("b.jpg"));
    Harness h(dir.path());
    h.list = {dir.filePath("a.jpg"), dir.filePath("b.jpg")};
    int nested = 0;
    h.host.onStatus = [&](const QString &) {
        if (nested++ == 0) h.dispatcher->RunJob();
    };
    h.dispatcher->RunJob();
    QVERIFY(!h.dispatcher->isRunning());
    QCOMPARE(fLines(h.host.log).size(), 2);
    QCOMPARE(h.host.log.count("Finish."), 1);
    QVERIFY(h.drain());
}


void TestDispatcher::noWorkerLeft_data() {
    QTest::addColumn<int>("files");
    QTest::addColumn<bool>("endDuringJob");  // else every worker has ended before the job
    QTest::newRow("no worker from the start") << 3 << false;
    QTest::newRow("the workers end while files wait") << kWorkerCount + 2 << true;
}

// Files that no worker can take any more are logged, counted on the
// progress bar and given up to the host, never dropped unseen; they stay as
// they were.
void TestDispatcher::noWorkerLeft() {
    QFETCH(int, files);
    QFETCH(bool, endDuringJob);
    QTemporaryDir dir;
    const QStringList paths = photos(dir, files);
    QList<QByteArray> before;
    for (const QString &p : paths) {
        QFile f(p);
        QVERIFY(f.open(QIODevice::ReadOnly));
        before << f.readAll();
    }
    Harness h(dir.path());
    for (const QString &p : paths) h.list.push_back(p);
    const int handed = endDuringJob ? kWorkerCount : 0;
    bool ended = false;
    if (endDuringJob) {
        // Every worker holds a file when the next one waits; then they end.
        g_gate.hold(1);
        h.host.onWait = [&] {
            if (std::exchange(ended, true)) return;
            // A worker told to end before it began its file would not report it.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    for (int w = 0; w < kWorkerCount; ++w)
                        if (h.pool->tables().WorkerStep[w].load() != 1) return false;
                    return true;
                },
                20000));
            g_gate.release();
            h.pool->stop();  // the eight files in hand are finished first
            // Their reports came inside stop(): something to wake the wait.
            QTimer::singleShot(0, &h.ui, [] {});
        };
    } else {
        h.pool->stop();
    }
    h.dispatcher->RunJob();

    QStringList expected;
    QStringList givenUp;
    for (int i = 0; i < files; ++i) {
        const QString name = QStringLiteral("./p%1.jpg").arg(i, 2, 10, QChar('0'));
        if (i < handed) {
            expected << QStringLiteral("F%1/%2: ").arg(i).arg(i + 1) + name;
        } else {
            expected << QStringLiteral("E/%1: ").arg(i + 1) + name +
                            QStringLiteral(": no worker could start");
            givenUp << paths[i] + QStringLiteral(": no worker could start");
        }
    }
    expected << "WaitThreads."
             << "Finish.";
    QCOMPARE(h.host.log, expected);
    QCOMPARE(h.host.givenUpFiles, givenUp);
    QCOMPARE(h.host.progress, files);
    for (int i = handed; i < files; ++i) {
        QFile f(paths[i]);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before[i]);
    }
}

QTEST_GUILESS_MAIN(TestDispatcher)
#include "tst_dispatcher.moc"
