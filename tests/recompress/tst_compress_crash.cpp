// A job killed at any moment never loses the photo: the job runs in a child
// process that is stopped and killed (SIGKILL) at every step it writes and at
// random moments. While it is stopped and after it is killed, the source's
// name or the replacement name holds either the original bytes or the
// complete new JPEG, and neither name ever holds anything else.

#include <QtTest>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <vector>

#include "bmp_writer.h"
#include "fixture_file.h"
#include "image/jpeg_codec.h"
#include "synthetic_photo.h"

extern char **environ;

using namespace pixtrim;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes readBytes(const QString &path) { return testsupport::readBytesFile(path.toStdString()); }

bool writeBytes(const QString &path, const Bytes &bytes) {
    return testsupport::tryWriteBytesFile(path.toStdString(), bytes);
}

// Starts the child on `path`; with stopAt > 0 it stops itself at that step.
pid_t startChild(const QString &path, int stopAt) {
    const QByteArray program = PIXTRIM_CRASH_CHILD;
    const QByteArray file = path.toLocal8Bit();
    const QByteArray stop = QByteArray::number(stopAt);
    char *argv[] = {const_cast<char *>(program.constData()), const_cast<char *>(file.constData()),
                    const_cast<char *>("25"),
                    stopAt > 0 ? const_cast<char *>(stop.constData()) : nullptr, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

enum class End { Exited, Stopped, Killed, Failed };

End waitChild(pid_t pid, bool untraced) {
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, untraced ? WUNTRACED : 0);
    } while (r < 0 && errno == EINTR);
    if (r != pid) return End::Failed;
    if (WIFSTOPPED(status)) return End::Stopped;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return End::Killed;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return End::Exited;
    return End::Failed;
}

struct Case {
    QString dir;
    QString jobPath;      // what the job is given: the source, or a link to it
    QString source;       // full path
    QString replacement;  // full path; may equal source
    Bytes original;
    Bytes replaced;  // the complete new file, from an uninterrupted run
};

// A kill leaves the page cache intact, so the disk's own flushes add nothing
// here but time: the sandbox lives in memory where there is such a place.
QString sandboxTemplate() {
    const QFileInfo shm("/dev/shm");
    const QString base = shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
    return base + "/tst_compress_crash-XXXXXX";
}

void resetFolder(const Case &c) {
    QDir dir(c.dir);
    for (const QString &entry : dir.entryList(QDir::Files | QDir::Hidden)) dir.remove(entry);
    QVERIFY(writeBytes(c.source, c.original));
}

// Empty when the photo is safe, otherwise what is wrong.
QString checkDisk(const Case &c) {
    bool whole = false;
    QStringList names{c.source};
    if (c.replacement != c.source) names << c.replacement;
    for (const QString &name : names) {
        if (!QFile::exists(name)) continue;
        const Bytes bytes = readBytes(name);
        if (bytes != c.original && bytes != c.replaced)
            return QString("%1 holds %2 bytes that are neither the original nor the new file")
                .arg(QFileInfo(name).fileName())
                .arg(bytes.size());
        whole = true;
    }
    if (!whole) return "neither the source's name nor the replacement name holds the photo";
    if (c.jobPath != c.source && QFileInfo(c.jobPath).symLinkTarget() != c.source)
        return "the link no longer leads to the photo";
    return {};
}

}  // namespace

class TestCompressCrash : public QObject {
    Q_OBJECT

private slots:
    void killedAtEveryStep_data() { cases_data(); }
    void killedAtEveryStep();
    void killedAtRandomMoments_data() { cases_data(); }
    void killedAtRandomMoments();

private:
    static void cases_data();
    // Builds the case in `sandbox` and learns the new file from one
    // uninterrupted run; returns the run's duration in microseconds.
    qint64 prepare(const QTemporaryDir &sandbox, Case &c);
};

void TestCompressCrash::cases_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("bmp");
    QTest::addColumn<bool>("throughLink");  // the job is given a link from another folder
    QTest::newRow("jpeg, same name") << "photo.jpg" << false << false;
    QTest::newRow("bmp converted") << "scan.bmp" << true << false;
    QTest::newRow("uppercase JPG") << "Photo.JPG" << false << false;
    QTest::newRow("jpeg through a link") << "photo.jpg" << false << true;
}

qint64 TestCompressCrash::prepare(const QTemporaryDir &sandbox, Case &c) {
    QFETCH(QString, name);
    QFETCH(bool, bmp);
    QFETCH(bool, throughLink);
    const Raster photo = testsupport::makePhotoLike(320, 240, 3);
    c.dir = sandbox.path();
    if (throughLink) {
        // The photo in store/, the job given album/link.jpg.
        QDir(c.dir).mkpath("album");
        QDir(c.dir).mkpath("store");
        if (!QFile::link("../store/" + name, c.dir + "/album/link.jpg")) return -1;
        c.jobPath = c.dir + "/album/link.jpg";
        c.dir += "/store";
    }
    c.source = c.dir + '/' + name;
    if (!throughLink) c.jobPath = c.source;
    c.replacement = c.dir + '/' + QFileInfo(name).completeBaseName() + ".jpg";
    c.original = bmp ? testsupport::makeBmp(photo, testsupport::BmpFormat::Rgb24)
                     : encodeJpeg(photo, 95, false);
    resetFolder(c);

    QElapsedTimer timer;
    timer.start();
    const pid_t pid = startChild(c.jobPath, 0);
    if (pid < 0) return -1;
    if (waitChild(pid, false) != End::Exited) return -1;
    const qint64 micros = timer.nsecsElapsed() / 1000;
    c.replaced = readBytes(c.replacement);
    if (c.replaced.empty() || c.replaced == c.original ||
        QFile::exists(c.source) != (c.source == c.replacement))
        return -1;
    const DecodedJpeg out = decodeJpeg(c.replaced);
    if (out.raster.width != 320 || out.raster.height != 240) return -1;
    return micros;
}

void TestCompressCrash::killedAtEveryStep() {
    QTemporaryDir sandbox(sandboxTemplate());
    QVERIFY(sandbox.isValid());
    Case c;
    QVERIFY2(prepare(sandbox, c) >= 0, "the uninterrupted run did not replace the source");

    std::set<int> stoppedAt;
    for (int step = 1; step <= 25; ++step) {
        resetFolder(c);
        const pid_t pid = startChild(c.jobPath, step);
        QVERIFY(pid > 0);
        const End end = waitChild(pid, true);
        if (end == End::Exited) continue;  // the job never writes this step
        QCOMPARE(end, End::Stopped);
        stoppedAt.insert(step);
        QString problem = checkDisk(c);
        ::kill(pid, SIGKILL);
        QCOMPARE(waitChild(pid, false), End::Killed);
        if (problem.isEmpty()) problem = checkDisk(c);
        QVERIFY2(problem.isEmpty(), qPrintable(QString("step %1: %2").arg(step).arg(problem)));
    }
    // Every step of a replacing job was reached, so none was skipped unseen.
    const std::set<int> replacing{1, 2, 4, 5, 6, 14, 15, 16, 17, 18, 19, 20, 21, 23, 25};
    QStringList seen;
    for (int s : stoppedAt) seen << QString::number(s);
    QVERIFY2(stoppedAt == replacing, qPrintable("stopped at " + seen.join(' ')));
}

void TestCompressCrash::killedAtRandomMoments() {
    QTemporaryDir sandbox(sandboxTemplate());
    QVERIFY(sandbox.isValid());
    Case c;
    const qint64 runMicros = prepare(sandbox, c);
    QVERIFY2(runMicros >= 0, "the uninterrupted run did not replace the source");

    const quint32 seed = qEnvironmentVariableIsSet("PIXTRIM_CRASH_SEED")
                             ? quint32(qEnvironmentVariableIntValue("PIXTRIM_CRASH_SEED"))
                             : QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    int interrupted = 0;
    const int runs = 60;
    for (int i = 0; i < runs; ++i) {
        resetFolder(c);
        const pid_t pid = startChild(c.jobPath, 0);
        QVERIFY(pid > 0);
        const auto delay = random.bounded(qint64(runMicros * 11 / 10) + 1);
        QThread::usleep(static_cast<unsigned long>(delay));
        ::kill(pid, SIGKILL);
        const End end = waitChild(pid, false);
        QVERIFY(end == End::Killed || end == End::Exited);
        if (end == End::Killed) ++interrupted;
        const QString problem = checkDisk(c);
        QVERIFY2(problem.isEmpty(), qPrintable(QString("seed %1, run %2, killed after %3 us: %4")
                                                   .arg(seed)
                                                   .arg(i)
                                                   .arg(delay)
                                                   .arg(problem)));
    }
    qInfo("seed %u: %d of %d runs killed before their end", seed, interrupted, runs);
}

QTEST_GUILESS_MAIN(TestCompressCrash)
#include "tst_compress_crash.moc"
