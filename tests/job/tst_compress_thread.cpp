// The eight workers: hand-over through the busy flag, synchronous reports on
// the user-interface thread, the idle loop and the stop sequence. Every job
// runs on real files in a temporary folder.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#ifdef __linux__
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "recompress/compress_job_probe.h"
#include "image/file_bytes.h"
#include "image/jpeg_codec.h"
#include "job/compress_thread.h"
#include "job/worker_pool.h"
#include "photo_files.h"

using namespace pixtrim;

namespace {

struct Report {
    char kind;  // 'E' error, 'F' finished
    int32_t index;
    int32_t step;  // finished: the step argument; error: the step cell at that moment
    QString message;
    bool onUiThread;
};

// A pool whose handlers record every report and, like the dispatcher's
// ThreadFinished, clear the worker's busy flag. Hooks run inside the
// handlers, after the flag is cleared, and may throw.
class Harness {
public:
    explicit Harness(int32_t maxPixel = 3840) {
        pool = std::make_unique<WorkerPool>(
            &ui,
            [this](int32_t index, int32_t step) {
                reports.push_back({'F', index, step, {}, QThread::currentThread() == ui.thread()});
                pool->tables().WorkerBusy[index].store(0);
                if (finishedHook) finishedHook(index, step);
            },
            [this](int32_t index, const QString &message) {
                reports.push_back({'E', index, pool->tables().WorkerStep[index].load(), message,
                                   QThread::currentThread() == ui.thread()});
                if (errorHook) errorHook(index, message);
            },
            maxPixel);
    }

    WorkerTables &tables() { return pool->tables(); }
    TCompressThread *worker(int i) { return tables().Workers[i].data(); }

    int finishedCount() const {
        int n = 0;
        for (const Report &r : reports) n += r.kind == 'F';
        return n;
    }

    QObject ui;  // declared first: outlives the pool
    std::vector<Report> reports;
    std::function<void(int32_t, int32_t)> finishedHook;
    std::function<void(int32_t, const QString &)> errorHook;
    std::unique_ptr<WorkerPool> pool;
};

// A photo-like JPEG at high quality, so quality 75 saves far more than 4 KiB.
void writePhoto(const QString &path, int32_t width, int32_t height, uint32_t seed = 1) {
    testsupport::writePhotoJpeg(path.toStdString(), width, height, seed, 95);
}

QByteArray fileBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QSize jpegSize(const QString &path) {
    const Raster r = decodeJpeg(readWholeFile(path.toStdString())).raster;
    return {r.width, r.height};
}

// A read-only view of a folder through a bind mount (tests run as root, so
// permission bits would not stop a write). Done with mount(2) itself rather
// than a child process, so that no fork happens while workers run.
class ReadOnlyMount {
public:
    explicit ReadOnlyMount(const QString &dir) : dir_(QFile::encodeName(dir)) {
#ifdef __linux__
        if (::mount(dir_.constData(), dir_.constData(), nullptr, MS_BIND, nullptr) != 0) return;
        mounted_ = true;
        readOnly_ = ::mount(nullptr, dir_.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                            nullptr) == 0;
#endif
    }
    ~ReadOnlyMount() {
#ifdef __linux__
        if (mounted_) ::umount2(dir_.constData(), MNT_DETACH);
#endif
    }
    bool ok() const { return readOnly_; }

private:
    QByteArray dir_;
    bool mounted_ = false;
    bool readOnly_ = false;
};

}  // namespace

class TestCompressThread : public QObject {
    Q_OBJECT

private slots:
    void handOver_data();
    void handOver();
    void busyWorkerRefusesSecondJob();
    void sameWorkerTakesNextFileAfterReport();
    void stopFinishesTheFileInHand();
    void idleWorkersEndPromptly();
    void idleStepCellShowsIdlePasses();
    void errorReportComesBeforeFinished_data();
    void errorReportComesBeforeFinished();
    void failingHandlerEndsWorker_data();
    void failingHandlerEndsWorker();
    void maxPixelChangeAppliesFromNextJob();
    void workersRunOneStepBelowNormal();
};

void TestCompressThread::handOver_data() {
    QTest::addColumn<int>("worker");
    QTest::newRow("first worker") << 0;
    QTest::newRow("last worker") << kWorkerCount - 1;
}

void TestCompressThread::handOver() {
    QFETCH(int, worker);
    QTemporaryDir dir;
    const QString photo = dir.filePath("photo.jpg");
    writePhoto(photo, 640, 480);
    const qint64 before = QFileInfo(photo).size();
    QVERIFY(before > 65536);

    Harness h;
    QVERIFY(h.pool->isAvailable(worker));
    QVERIFY(h.worker(worker)->StartJob(photo, 25, false));
    QCOMPARE(h.tables().WorkerBusy[worker].load(), uint8_t(1));
    QTRY_COMPARE_WITH_TIMEOUT(h.finishedCount(), 1, 5000);

    QCOMPARE(h.reports.size(), size_t(1));
    const Report &r = h.reports.front();
    QCOMPARE(r.index, worker);
    QCOMPARE(r.step, 25);
    QVERIFY(r.onUiThread);
    QCOMPARE(h.tables().WorkerBusy[worker].load(), uint8_t(0));
    QVERIFY(QFileInfo(photo).size() + 4096 <= before);
    QCOMPARE(jpegSize(photo), QSize(640, 480));
    QVERIFY(!QFile::exists(photo + "_n"));
}

void TestCompressThread::busyWorkerRefusesSecondJob() {
    QTemporaryDir dir;
    const QString first = dir.filePath("first.jpg");
    const QString second = dir.filePath("second.jpg");
    writePhoto(first, 640, 480, 1);
    writePhoto(second, 640, 480, 2);
    const QByteArray secondBytes = fileBytes(second);

    Harness h;
    QVERIFY(h.worker(0)->StartJob(first, 25, false));
    // The flag stays 1 until the finished report has been handled.
    QVERIFY(!h.worker(0)->StartJob(second, 25, false));
    QTRY_COMPARE_WITH_TIMEOUT(h.finishedCount(), 1, 5000);
    QTest::qWait(100);  // room for a wrongly taken second job to show up

    QCOMPARE(h.finishedCount(), 1);
    QCOMPARE(fileBytes(second), secondBytes);
    QVERIFY(fileBytes(first).size() < secondBytes.size());
}

void TestCompressThread::sameWorkerTakesNextFileAfterReport() {
    QTemporaryDir dir;
    const QString first = dir.filePath("first.jpg");
    const QString second = dir.filePath("second.jpg");
    writePhoto(first, 640, 480, 1);
    writePhoto(second, 800, 600, 2);

    Harness h;
    // Like the dispatcher, hand the next file over as soon as the report has
    // freed the worker, while the worker is still winding up its job.
    h.finishedHook = [&](int32_t index, int32_t) {
        if (h.finishedCount() == 1) {
            QVERIFY(h.worker(index)->StartJob(second, 25, false));
        }
    };
    QVERIFY(h.worker(3)->StartJob(first, 25, false));
    QTRY_COMPARE_WITH_TIMEOUT(h.finishedCount(), 2, 5000);

    for (const Report &r : h.reports) {
        QCOMPARE(r.kind, 'F');
        QCOMPARE(r.index, 3);
        QCOMPARE(r.step, 25);
    }
    QCOMPARE(jpegSize(first), QSize(640, 480));
    QCOMPARE(jpegSize(second), QSize(800, 600));
    QVERIFY(!QFile::exists(second + "_n"));
}

void TestCompressThread::stopFinishesTheFileInHand() {
    QTemporaryDir dir;
    const QString photo = dir.filePath("big.jpg");
    writePhoto(photo, 2400, 1600);
    const qint64 before = QFileInfo(photo).size();

    Harness h;
    qint64 sizeWhenReported = -1;
    h.finishedHook = [&](int32_t, int32_t) { sizeWhenReported = QFileInfo(photo).size(); };
    QVERIFY(h.worker(0)->StartJob(photo, 25, false));
    // Wait, without processing events, until the worker is inside the job.
    // Its finished report cannot be handled before stop() runs events.
    const QDeadlineTimer deadline(5000);
    while (h.tables().WorkerStep[0].load() < 1 || h.tables().WorkerStep[0].load() > 25) {
        QVERIFY2(!deadline.hasExpired(), "the job did not start");
        QThread::yieldCurrentThread();
    }
    QCOMPARE(h.finishedCount(), 0);

    h.pool->stop();

    QCOMPARE(h.finishedCount(), 1);
    QCOMPARE(h.reports.front().step, 25);
    QVERIFY(sizeWhenReported > 0);
    QVERIFY(sizeWhenReported + 4096 <= before);  // replaced before the report
    QCOMPARE(jpegSize(photo), QSize(2400, 1600));
    QVERIFY(!QFile::exists(photo + "_n"));
    for (int i = 0; i < kWorkerCount; ++i) {
        QCOMPARE(h.tables().WorkerStep[i].load(), 101);
        QVERIFY(h.tables().Workers[i].isNull());
    }
}

void TestCompressThread::idleWorkersEndPromptly() {
    QTemporaryDir dir;
    const QString photo = dir.filePath("photo.jpg");
    writePhoto(photo, 320, 240);

    Harness h;
    for (int i = 0; i < kWorkerCount; ++i) h.worker(i)->Terminate();
    // No object can be released before events are processed, so these calls
    // are safe: a worker asked to end takes no job.
    for (int i = 0; i < kWorkerCount; ++i) {
        QVERIFY(!h.pool->isAvailable(i));
        QVERIFY(!h.worker(i)->StartJob(photo, 25, false));
        QCOMPARE(h.tables().WorkerBusy[i].load(), uint8_t(0));
    }
    auto allEnded = [&] {
        for (int i = 0; i < kWorkerCount; ++i)
            if (h.tables().WorkerStep[i].load() != 101) return false;
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allEnded(), 5000);
    auto allReleased = [&] {
        for (int i = 0; i < kWorkerCount; ++i)
            if (!h.tables().Workers[i].isNull()) return false;
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allReleased(), 5000);
    h.pool->stop();  // nothing left to wait for
    QVERIFY(h.reports.empty());
}

void TestCompressThread::idleStepCellShowsIdlePasses() {
    QTemporaryDir dir;
    const QString photo = dir.filePath("photo.jpg");
    writePhoto(photo, 320, 240);

    Harness h;
    QVERIFY(h.worker(5)->StartJob(photo, 25, false));
    QTRY_COMPARE_WITH_TIMEOUT(h.finishedCount(), 1, 5000);
    // After its job the worker goes back to idle passes: its cell leaves 25
    // and from then on reads only 0 (waiting) or 100 (pass done), like every
    // other idle worker's.
    QTRY_VERIFY_WITH_TIMEOUT(h.tables().WorkerStep[5].load() != 25, 5000);
    std::set<int32_t> seen;
    const QDeadlineTimer window(200);
    while (!window.hasExpired())
        for (int i = 0; i < kWorkerCount; ++i) seen.insert(h.tables().WorkerStep[i].load());
    QVERIFY(seen.count(0) == 1);
    seen.erase(0);
    seen.erase(100);
    QVERIFY2(seen.empty(), "an idle worker's step cell read something other than 0 or 100");
}

void TestCompressThread::errorReportComesBeforeFinished_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("finishedStep");
    QTest::addColumn<bool>("sourceUnchanged");
    // A one-pixel-high image over the limit cannot be halved: the error is
    // reported, the full-size image is encoded and the job ends normally.
    QTest::newRow("halving fails") << "thin" << 25 << false;
    // Photo.JPG becomes Photo.jpg, but another file already has that name.
    QTest::newRow("replacement name taken") << "taken" << 25 << true;
    // The temporary file cannot be created.
    QTest::newRow("read-only folder") << "readonly" << 24 << true;
}

void TestCompressThread::errorReportComesBeforeFinished() {
    QFETCH(QString, setup);
    QFETCH(int, finishedStep);
    QFETCH(bool, sourceUnchanged);
    QTemporaryDir dir;
    QString source = dir.filePath("photo.jpg");
    bool makeSmall = false;
    if (setup == "thin") {
        writePhoto(source, 4000, 1);
        makeSmall = true;
    } else if (setup == "taken") {
        source = dir.filePath("Photo.JPG");
        writePhoto(source, 640, 480, 1);
        writePhoto(dir.filePath("Photo.jpg"), 320, 240, 2);
    } else {
        writePhoto(source, 640, 480);
    }
    const QByteArray original = fileBytes(source);
    std::unique_ptr<ReadOnlyMount> mount;
    if (setup == "readonly") {
        mount = std::make_unique<ReadOnlyMount>(dir.path());
        if (!mount->ok()) QSKIP("mounting a read-only bind mount was refused here");
    }

    Harness h(3840);
    QVERIFY(h.worker(1)->StartJob(source, 25, makeSmall));
    QTRY_COMPARE_WITH_TIMEOUT(h.finishedCount(), 1, 5000);

    QCOMPARE(h.reports.size(), size_t(2));
    QCOMPARE(h.reports[0].kind, 'E');
    QCOMPARE(h.reports[0].index, 1);
    QVERIFY(!h.reports[0].message.isEmpty());
    QVERIFY(h.reports[0].onUiThread);
    QCOMPARE(h.reports[1].kind, 'F');
    QCOMPARE(h.reports[1].index, 1);
    QCOMPARE(h.reports[1].step, finishedStep);
    if (sourceUnchanged) QCOMPARE(fileBytes(source), original);
    if (setup == "thin") QCOMPARE(jpegSize(source), QSize(4000, 1));
}

void TestCompressThread::failingHandlerEndsWorker_data() {
    QTest::addColumn<bool>("throwInError");
    QTest::addColumn<bool>("makeSmall");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QList<int>>("finishedSteps");
    // The job completed; its one finished report fails.
    QTest::newRow("finished handler throws") << false << false << 640 << 480 << QList<int>{25};
    // The halving error report fails at step 11: the pending finished report
    // goes out on the way out, carrying the step the job had reached.
    QTest::newRow("error handler throws") << true << true << 4000 << 1 << QList<int>{11};
}

void TestCompressThread::failingHandlerEndsWorker() {
    QFETCH(bool, throwInError);
    QFETCH(bool, makeSmall);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QList<int>, finishedSteps);
    QTemporaryDir dir;
    const QString first = dir.filePath("first.jpg");
    const QString second = dir.filePath("second.jpg");
    writePhoto(first, width, height, 1);
    writePhoto(second, 640, 480, 2);
    const QByteArray secondBytes = fileBytes(second);

    Harness h;
    int availableAfterFailure = -1;
    auto fail = [&] {
        // Runs on the user-interface thread right after the failing handler,
        // as the dispatcher's next poll would.
        QMetaObject::invokeMethod(
            &h.ui, [&] { availableAfterFailure = h.pool->isAvailable(2); }, Qt::QueuedConnection);
        throw std::runtime_error("handler failed");
    };
    if (throwInError)
        h.errorHook = [&](int32_t, const QString &) { fail(); };
    else
        h.finishedHook = [&](int32_t, int32_t) { fail(); };

    QVERIFY(h.worker(2)->StartJob(first, 25, makeSmall));
    QTRY_COMPARE_WITH_TIMEOUT(h.tables().WorkerStep[2].load(), 101, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(h.tables().Workers[2].isNull(), 5000);

    QCOMPARE(availableAfterFailure, 0);
    QList<int> steps;
    for (const Report &r : h.reports) {
        QCOMPARE(r.index, 2);
        if (r.kind == 'F') steps << r.step;
    }
    QCOMPARE(steps, finishedSteps);
    QVERIFY(!h.pool->isAvailable(2));

    // The others carry on.
    for (int i = 0; i < kWorkerCount; ++i)
        if (i != 2) QVERIFY(h.pool->isAvailable(i));
    h.finishedHook = nullptr;
    h.errorHook = nullptr;
    QVERIFY(h.worker(4)->StartJob(second, 25, false));
    QTRY_COMPARE_WITH_TIMEOUT(h.reports.back().index, 4, 5000);
    QCOMPARE(h.reports.back().step, 25);
    QVERIFY(fileBytes(second).size() < secondBytes.size());
    h.pool->stop();
}

void TestCompressThread::maxPixelChangeAppliesFromNextJob() {
    QTemporaryDir dir;
    const QString first = dir.filePath("first.jpg");
    const QString second = dir.filePath("second.jpg");
    writePhoto(first, 1200, 800, 1);
    writePhoto(second, 1200, 800, 2);

    Harness h(3840);
    QVERIFY(h.worker(0)->StartJob(first, 25, true));
    QTRY_COMPARE_WITH_TIMEOUT(h.finishedCount(), 1, 5000);
    h.pool->setMaxPixel(1200);
    QVERIFY(h.worker(0)->StartJob(second, 25, true));
    QTRY_COMPARE_WITH_TIMEOUT(h.finishedCount(), 2, 5000);

    QCOMPARE(jpegSize(first), QSize(1200, 800));
    QCOMPARE(jpegSize(second), QSize(600, 400));
}

// The nice value of the thread a job runs on, taken at its first step.
std::atomic<int> g_jobThreadNice{-100};

int CurrentThreadNice() {
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
}

void RecordNice(int32_t step) {
    if (step == 1) g_jobThreadNice.store(CurrentThreadNice());
}

// Workers yield to the window: one step below normal priority, which on
// Linux is the thread's nice value plus one.
void TestCompressThread::workersRunOneStepBelowNormal() {
    QTemporaryDir dir;
    const QString photo = dir.filePath("photo.jpg");
    writePhoto(photo, 320, 240);
    const int uiNice = CurrentThreadNice();

    Harness h;
    setCompressStepProbe(RecordNice);
    QVERIFY(h.worker(5)->StartJob(photo, 25, false));
    QTRY_COMPARE_WITH_TIMEOUT(h.finishedCount(), 1, 5000);
    setCompressStepProbe(nullptr);
    QCOMPARE(g_jobThreadNice.load(), uiNice + 1);
    QCOMPARE(CurrentThreadNice(), uiNice);
}

QTEST_GUILESS_MAIN(TestCompressThread)
#include "tst_compress_thread.moc"
