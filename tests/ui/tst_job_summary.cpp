// What a job did, as the window says it when the job ends: the status line
// and the log's last line against pixtrim-batch's summary over a copy of the
// same folder, a job ended by "Ende", the line's fit at the screen's dpi
// (the suite runs at 96 and 120 dpi), the tool tip, and the log opening on
// the first file that failed or was not readable.

#include <cmath>
#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLabel>
#include "log_list.h"
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "batch_run.h"
#include "bmp_writer.h"
#include "deep_folders.h"
#include "directory_edit.h"
#include "fMain.h"
#include "fixture_file.h"
#include "image/jpeg_codec.h"
#include "job/native_name.h"
#include "job_summary.h"
#include "photo_files.h"
#include "png_writer.h"
#include "progress_bar.h"
#include "recompress/compress_job_probe.h"
#include "scale_dpi.h"
#include "step_gate.h"
#include "synthetic_photo.h"
#include "window_test_support.h"

using namespace pixtrim;

namespace {

constexpr int kJobTimeoutMs = 60000;
constexpr qint64 kMiB = 1024 * 1024;

using testsupport::g_gate;
using testsupport::GateProbe;

QStringList LogLines(const TfrmMain &w) {
    QStringList lines;
    for (int i = 0; i < w.lstLog->count(); ++i) lines << w.lstLog->line(i);
    return lines;
}

bool JobDone(const TfrmMain &w) {
    return !w.JobRunning() && w.btnStart->isEnabled() &&
           w.lbMsg->text().startsWith(QLatin1String("Fertig."));
}

void WritePhoto(const QString &path, uint32_t seed, int quality = 95, int width = 640,
                int height = 480) {
    testsupport::writePhotoJpeg(path.toStdString(), width, height, seed, quality);
}

// A folder with a file of every outcome: replaced JPEGs, a kept one, one
// that is our own output already, a PNG and a BMP converted, a JPEG that is
// no picture, one whose temporary name is taken (its output phase fails),
// and a bitmap without pixels.
void WriteMixedFolder(const QString &dir) {
    for (int i = 0; i < 4; ++i)
        WritePhoto(dir + QStringLiteral("/a%1.jpg").arg(i), uint32_t(i + 1), 95, 1024, 768);
    WritePhoto(dir + QStringLiteral("/k.jpg"), 2, 70, 1280, 960);  // quality 75 saves too little
    const auto own = encodeJpeg(testsupport::makePhotoLike(1600, 1200, 4), 75, false);
    QVERIFY(testsupport::tryWriteBytesFile((dir + QStringLiteral("/done.jpg")).toStdString(), own));
    testsupport::writePngFile((dir + QStringLiteral("/c.png")).toStdString(),
                              testsupport::makePhotoLike(320, 240, 3),
                              testsupport::PngFormat::Rgb8);
    testsupport::writeBmpFile((dir + QStringLiteral("/d.bmp")).toStdString(),
                              testsupport::makePhotoLike(320, 240, 5),
                              testsupport::BmpFormat::Rgb24);
    QFile garbage(dir + QStringLiteral("/bad.jpg"));
    QVERIFY(garbage.open(QIODevice::WriteOnly) && garbage.write(QByteArray(70000, 'x')) == 70000);
    garbage.close();
    WritePhoto(dir + QStringLiteral("/blocked.jpg"), 6);
    QVERIFY(QDir().mkpath(dir + QStringLiteral("/blocked.jpg_n/blocker")));
    std::vector<uint8_t> empty =
        testsupport::makeBmp(Raster::allocate(1, 1), testsupport::BmpFormat::Rgb24);
    empty[18] = empty[19] = empty[20] = empty[21] = 0;  // width 0
    empty.resize(70000);
    QVERIFY(
        testsupport::tryWriteBytesFile((dir + QStringLiteral("/empty.bmp")).toStdString(), empty));
}

void CopyTree(const QString &from, const QString &to) {
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(path);
        if (it.fileInfo().isDir())
            QVERIFY(QDir().mkpath(target));
        else
            QVERIFY(QFile::copy(path, target));
    }
}

// The batch's counts, from its summary line.
struct BatchCounts {
    qint64 replaced = 0, kept = 0, alreadyDone = 0, unchanged = 0, unreadable = 0, failed = 0;
    qint64 before = 0, after = 0;
};

bool ParseBatchSummary(const QString &line, BatchCounts &c) {
    static const QRegularExpression pattern(QStringLiteral(
        "^\\d+ handed over, (\\d+) replaced, (\\d+) kept, (\\d+) already done, (\\d+) unchanged, "
        "(\\d+) not readable, (\\d+) failed, \\d+ folders not readable; (\\d+) -> (\\d+) bytes"));
    const QRegularExpressionMatch m = pattern.match(line);
    if (!m.hasMatch()) return false;
    c = {m.captured(1).toLongLong(), m.captured(2).toLongLong(), m.captured(3).toLongLong(),
         m.captured(4).toLongLong(), m.captured(5).toLongLong(), m.captured(6).toLongLong(),
         m.captured(7).toLongLong(), m.captured(8).toLongLong()};
    return true;
}

QString Mb(qint64 bytes) {
    return QLocale(QLocale::German).toString(double(bytes) / kMiB, 'f', 1) + QStringLiteral(" MB");
}

QString Percent(qint64 before, qint64 after) {
    return QString::number(std::llround(100.0 * double(before - after) / double(before)));
}

// Room for the status text: the label's contents after its indent.
int StatusWidth(const QLabel &l) { return l.contentsRect().width() - std::max(0, l.indent()); }

void VerifyFits(const QLabel &l) {
    QVERIFY2(l.fontMetrics().horizontalAdvance(l.text()) <= StatusWidth(l), qPrintable(l.text()));
}

JobTotals Totals(qint64 replaced, qint64 kept, qint64 alreadyDone, qint64 unchanged,
                 qint64 unreadable, qint64 failed, qint64 before, qint64 after) {
    JobTotals t;
    t.replaced = replaced;
    t.kept = kept;
    t.alreadyDone = alreadyDone;
    t.unchanged = unchanged;
    t.unreadable = unreadable;
    t.failed = failed;
    t.handedOver = replaced + kept + alreadyDone + unchanged + unreadable + failed;
    t.bytesBefore = before;
    t.bytesAfter = after;
    return t;
}

}  // namespace

Q_DECLARE_METATYPE(pixtrim::JobTotals)

class TstJobSummary : public QObject {
    Q_OBJECT

    std::unique_ptr<TfrmMain> w;
    std::unique_ptr<QTemporaryDir> sandbox;
    std::unique_ptr<windowtest::ConfigSandbox> config;

private slots:
    void initTestCase() {
        setCompressStepProbe(GateProbe);
        QVERIFY2(QFileInfo::exists(testsupport::batchProgram()),
                 qPrintable(testsupport::batchProgram()));
    }
    void cleanupTestCase() { setCompressStepProbe(nullptr); }
    void init() {
        config = std::make_unique<windowtest::ConfigSandbox>();
        sandbox = std::make_unique<QTemporaryDir>();
        QVERIFY(sandbox->isValid());
        w = std::make_unique<TfrmMain>();
    }
    void cleanup() {
        g_gate.reset();
        w.reset();
        sandbox.reset();
        config.reset();
    }

    void sameCountsAsBatch();
    void jobEndedByEnde();
    void foldersNotReadable_data();
    void foldersNotReadable();
    void text_data();
    void text();
    void fitsStatusLine_data();
    void fitsStatusLine();
    void windowFontHasTheGlyphs();
    void toolTipOnlyWithItsSummary();
};

// One folder, two copies: the window over one, pixtrim-batch over the
// other, the same choices. Both count the same files the same way.
void TstJobSummary::sameCountsAsBatch() {
    const QString dir = sandbox->filePath(QStringLiteral("window"));
    const QString copy = sandbox->filePath(QStringLiteral("batch"));
    QVERIFY(QDir().mkpath(dir) && QDir().mkpath(copy));
    WriteMixedFolder(dir);
    CopyTree(dir, copy);

    const testsupport::BatchRun r = testsupport::runBatch({"--bmp", "--png", "--rate", "25", copy});
    QCOMPARE(r.exitCode, 1);  // a file failed, one was not readable
    BatchCounts b;
    QVERIFY2(ParseBatchSummary(r.out.value(r.out.size() - 1), b), qPrintable(r.out.join('\n')));
    // Every kind is there, so every part of the summary is named.
    QCOMPARE(b.replaced, 6);
    for (qint64 n : {b.kept, b.alreadyDone, b.unchanged, b.unreadable, b.failed}) QCOMPARE(n, 1);
    QVERIFY(b.before >= kMiB);

    w->show();
    w->chkBMP->setChecked(true);
    w->chkPNG->setChecked(true);
    w->edDir->setText(dir);
    QTest::mouseClick(w->btnStart, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(JobDone(*w), kJobTimeoutMs);

    const QString expected =
        QStringLiteral(
            "Fertig. %1 Fehler, %2 nicht lesbar, %3 ersetzt, %4 behalten, "
            "%5 schon komprimiert, %6 unverändert \u2013 %7 \u2192 %8 (%9 % gespart)")
            .arg(b.failed)
            .arg(b.unreadable)
            .arg(b.replaced)
            .arg(b.kept)
            .arg(b.alreadyDone)
            .arg(b.unchanged)
            .arg(Mb(b.before), Mb(b.after), Percent(b.before, b.after));
    const QStringList log = LogLines(*w);
    QCOMPARE(log.last(), expected);
    QVERIFY(log.indexOf(QStringLiteral("Finish.")) >= 0);
    QVERIFY(log.indexOf(QStringLiteral("Finish.")) < log.size() - 1);
    QCOMPARE(w->lbMsg->toolTip(), expected);
    // Shortened to fit, failures first.
    VerifyFits(*w->lbMsg);
    QVERIFY2(w->lbMsg->text().startsWith(QLatin1String("Fertig. 1 Fehler, 1 nicht lesbar")),
             qPrintable(w->lbMsg->text()));

    // Copying the whole log takes the summary with it.
    w->mnCypAllClick();
    QVERIFY(QGuiApplication::clipboard()->text().endsWith(expected + QStringLiteral("\r\n")));

    // Opening the log selects the first file that failed or was not read.
    int first = -1;
    const QRegularExpression problem(QStringLiteral("^F[0-7]/\\d+: \\./(bad|blocked)\\.jpg$"));
    for (int i = 0; i < log.size() && first < 0; ++i)
        if (problem.match(log[i]).hasMatch()) first = i;
    QVERIFY(first >= 0);
    QCOMPARE(w->lstLog->currentRow(), log.size() - 1);  // closed: the last line as always
    QTest::mouseClick(w->spView, Qt::LeftButton);
    QCOMPARE(w->lstLog->currentRow(), first);
}

// "Ende" during a job: the files in hand finish, and the summary counts
// exactly them, with the bytes they had and have.
void TstJobSummary::jobEndedByEnde() {
    QStringList photos;
    for (int i = 0; i < 12; ++i) {
        photos << sandbox->filePath(QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
        WritePhoto(photos.last(), uint32_t(i + 3), 95, 1024, 768);
    }
    QHash<QString, qint64> before;
    for (const QString &p : photos) before.insert(p, QFileInfo(p).size());

    w->show();
    w->edDir->setText(sandbox->path());
    g_gate.hold(1);
    windowtest::When(
        [&] {
            int handed = 0;
            for (const QString &l : LogLines(*w)) handed += l.startsWith('F') ? 1 : 0;
            return handed == 8;
        },
        [&] {
            QTest::mouseClick(w->btnEnde, Qt::LeftButton);
            g_gate.release();
        });
    QTest::mouseClick(w->btnStart, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(JobDone(*w), kJobTimeoutMs);

    qint64 was = 0, now = 0;
    int changed = 0;
    for (const QString &p : photos) {
        const qint64 size = QFileInfo(p).size();
        if (size == before[p]) continue;
        ++changed;
        was += before[p];
        now += size;
    }
    QCOMPARE(changed, 8);
    QVERIFY(was >= kMiB);
    const QString expected = QStringLiteral("Fertig. 8 ersetzt \u2013 %1 \u2192 %2 (%3 % gespart)")
                                 .arg(Mb(was), Mb(now), Percent(was, now));
    QCOMPARE(w->lbMsg->text(), expected);
    const QStringList log = LogLines(*w);
    QCOMPARE(log.last(), expected);
    QVERIFY(log.contains(QStringLiteral("Abbruch")));
}

void TstJobSummary::foldersNotReadable_data() {
    QTest::addColumn<bool>("dropped");
    QTest::newRow("start button") << false;
    QTest::newRow("dropped folder") << true;
}

// A folder the collection cannot enter (a path too long for the system,
// which binds root too): its photos were not looked at, and the window says
// so as the batch does, whichever way the job was started.
void TstJobSummary::foldersNotReadable() {
    QFETCH(bool, dropped);
    const QString dir = sandbox->filePath(QStringLiteral("window"));
    const QString copy = sandbox->filePath(QStringLiteral("batch"));
    QVERIFY(QDir().mkpath(dir) && QDir().mkpath(copy));
    const auto cleanup = qScopeGuard([&] {
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), dir, copy});
    });
    for (const QString &d : {dir, copy}) {
        WritePhoto(d + QStringLiteral("/a.jpg"), 1);
        QVERIFY(
            !testsupport::makeDeepFolders(NativeFromName(d), std::string(200, 'd'), 30).empty());
    }
    const testsupport::BatchRun r = testsupport::runBatch({"--subdirs", copy});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.out.value(r.out.size() - 1).contains(QLatin1String(", 1 folders not readable;")),
             qPrintable(r.out.join('\n')));

    w->show();
    w->chkWithSubDir->setChecked(true);
    if (dropped) {
        w->FormDropFiles({dir});
    } else {
        w->edDir->setText(dir);
        QTest::mouseClick(w->btnStart, Qt::LeftButton);
    }
    // A drop shows "Fertig." at once; its job starts from the timer.
    QTRY_VERIFY_WITH_TIMEOUT(LogLines(*w).contains(QStringLiteral("Finish.")) && JobDone(*w),
                             kJobTimeoutMs);
    const QString summary = LogLines(*w).last();
    QVERIFY2(summary.startsWith(QLatin1String("Fertig. 1 Ordner nicht lesbar, 1 ersetzt")),
             qPrintable(summary));
    QCOMPARE(w->lbMsg->toolTip(), summary);

    // The next job counts its own folders only.
    for (const QFileInfo &sub : QDir(dir).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), sub.filePath()});
    WritePhoto(dir + QStringLiteral("/b.jpg"), 2);
    w->edDir->setText(dir);
    QTest::mouseClick(w->btnStart, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(JobDone(*w), kJobTimeoutMs);
    QVERIFY2(LogLines(*w).last().startsWith(QStringLiteral("Fertig. 1 ersetzt \u2013")),
             qPrintable(LogLines(*w).last()));
}

void TstJobSummary::text_data() {
    QTest::addColumn<JobTotals>("totals");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nothing handed over") << JobTotals{} << "Fertig.";
    QTest::newRow("failures first, sizes in MB") << Totals(160, 5, 0, 0, 0, 2, 126248550, 43201331)
                                                 << "Fertig. 2 Fehler, 160 ersetzt, 5 behalten "
                                                    "\u2013 120,4 MB \u2192 41,2 MB (66 % gespart)";
    QTest::newRow("below 1 MB in KB")
        << Totals(1, 0, 0, 0, 0, 0, 300 * 1024, 100 * 1024)
        << "Fertig. 1 ersetzt \u2013 300 KB \u2192 100 KB (67 % gespart)";
    QTest::newRow("nothing saved")
        << Totals(0, 3, 0, 0, 0, 0, 3 * kMiB, 3 * kMiB)
        << "Fertig. 3 behalten \u2013 3,0 MB \u2192 3,0 MB (0 % gespart)";
    QTest::newRow("every kind, a large library, in GB")
        <<
        [] {
            JobTotals t =
                Totals(98765, 1234, 321, 12, 45, 67, 300 * 1024 * kMiB, 120 * 1024 * kMiB);
            t.foldersNotReadable = 3;
            return t;
        }()
        << "Fertig. 67 Fehler, 45 nicht lesbar, 3 Ordner nicht lesbar, 98.765 ersetzt, "
           "1.234 behalten, 321 schon komprimiert, 12 unverändert \u2013 300,0 GB \u2192 "
           "120,0 GB (60 % gespart)";
    // The share is rounded, but never claims everything while bytes remain,
    // nor more than was saved when it is tiny.
    QTest::newRow("almost everything saved")
        << Totals(1, 0, 0, 0, 0, 0, 10000 * kMiB, 4 * kMiB)
        << "Fertig. 1 ersetzt \u2013 10.000,0 MB \u2192 4,0 MB (99 % gespart)";
    QTest::newRow("almost nothing saved")
        << Totals(1, 9, 0, 0, 0, 0, 100 * kMiB, 100 * kMiB - 5000)
        << "Fertig. 1 ersetzt, 9 behalten \u2013 100,0 MB \u2192 100,0 MB (< 1 % gespart)";
    QTest::newRow("5 TB in GB")
        << Totals(2, 0, 0, 0, 0, 0, 5 * 1024 * 1024 * kMiB, 4 * 1024 * 1024 * kMiB)
        << "Fertig. 2 ersetzt \u2013 5.120,0 GB \u2192 4.096,0 GB (20 % gespart)";
    QTest::newRow("only files that could not be read")
        << Totals(0, 0, 0, 0, 2, 0, 0, 0) << "Fertig. 2 nicht lesbar";
}

// German number format whatever the system's locale, counts above zero only.
void TstJobSummary::text() {
    QFETCH(JobTotals, totals);
    QFETCH(QString, expected);
    QCOMPARE(JobSummaryText(totals, SummaryGlyphs{}), expected);
}

void TstJobSummary::fitsStatusLine_data() {
    QTest::addColumn<JobTotals>("totals");
    QTest::addColumn<QString>("start");  // what the shortened line must start with
    QTest::newRow("typical") << Totals(160, 5, 0, 0, 0, 2, 126248550, 43201331)
                             << "Fertig. 2 Fehler, 160 ersetzt";
    QTest::newRow("every kind, large")
        << Totals(98765, 1234, 321, 12, 45, 67, 300 * 1024 * kMiB, 120 * 1024 * kMiB)
        << "Fertig. 67 Fehler, 45 nicht lesbar";
    QTest::newRow("huge counts of failures")
        << Totals(0, 0, 0, 0, 123456789012, 987654321098, 9 * kMiB, 9 * kMiB)
        << "Fertig. 987.654.321.098 Fehler";
    QTest::newRow("replaced only")
        << Totals(3000, 0, 0, 0, 0, 0, 9000 * kMiB, 4000 * kMiB) << "Fertig. 3.000 ersetzt";
}

// The shortened line fits the status label at this dpi, keeps "Fertig."
// and the failures first, and is the whole text whenever that fits.
void TstJobSummary::fitsStatusLine() {
    QFETCH(JobTotals, totals);
    QFETCH(QString, start);
    w->show();
    const QLabel &l = *w->lbMsg;
    const SummaryGlyphs glyphs = SummaryGlyphsFor(l.font());
    const QString full = JobSummaryText(totals, glyphs);
    const QString shown = FittedJobSummary(totals, glyphs, l.fontMetrics(), StatusWidth(l));
    QVERIFY2(l.fontMetrics().horizontalAdvance(shown) <= StatusWidth(l), qPrintable(shown));
    QVERIFY2(shown.startsWith(start), qPrintable(shown));
    if (l.fontMetrics().horizontalAdvance(full) <= StatusWidth(l)) QCOMPARE(shown, full);
}

// The dash and the arrow are drawn by the window's font (or its fallback).
void TstJobSummary::windowFontHasTheGlyphs() {
    const SummaryGlyphs glyphs = SummaryGlyphsFor(w->lbMsg->font());
    QCOMPARE(glyphs.dash, QStringLiteral("\u2013"));
    QCOMPARE(glyphs.arrow, QStringLiteral("\u2192"));
}

// The whole summary is the status line's tool tip while the summary shows,
// and no other status text inherits it.
void TstJobSummary::toolTipOnlyWithItsSummary() {
    WritePhoto(sandbox->filePath(QStringLiteral("a.jpg")), 1);
    w->show();
    w->edDir->setText(sandbox->path());
    QTest::mouseClick(w->btnStart, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(JobDone(*w), kJobTimeoutMs);
    const QString summary = w->lbMsg->toolTip();
    QVERIFY2(summary.startsWith(QLatin1String("Fertig. 1 ersetzt")), qPrintable(summary));
    auto askTip = [&] {
        QHelpEvent tip(QEvent::ToolTip, QPoint(5, 5), w->lbMsg->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(w->lbMsg, &tip);
    };
    askTip();
    QCOMPARE(w->lbMsg->toolTip(), summary);

    w->edDir->setText(sandbox->filePath(QStringLiteral("gone")));
    QTest::mouseClick(w->btnStart, Qt::LeftButton);
    QCOMPARE(w->lbMsg->text(), QStringLiteral("Das Eingegeben Verzeichnis existiert nicht!"));
    askTip();
    QCOMPARE(w->lbMsg->toolTip(), QString());
}

int main(int argc, char *argv[]) {
    PrepareHighDpi();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    TstJobSummary test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_job_summary.moc"
