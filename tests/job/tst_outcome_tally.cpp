// The one tally of file outcomes both front-ends count with: an error report
// belongs to the file its worker holds and to no later one, a report that
// comes with no file counts nothing, a worker gone without an outcome is a
// failure, and missing sources add no bytes.

#include <functional>

#include <QTest>

#include "job/outcome_tally.h"

using namespace pixtrim;

namespace {

using Script = std::function<void(OutcomeTally &)>;

JobOutcome Outcome(JobOutcome::Kind kind, int64_t before, int64_t after, bool own = false) {
    JobOutcome o;
    o.kind = kind;
    o.sizeBefore = before;
    o.sizeAfter = after;
    o.ownOutput = own;
    return o;
}

// Every hand-over uses this same path, so the rows tell files apart by worker index and call order
// alone.
const QString kPath = QStringLiteral("/photos/a.jpg");

// "handed replaced kept done unchanged unreadable failed; before after"
QString Summary(const JobTotals &t) {
    // Chained arg() calls fill the lowest remaining marker first, so the order here fixes the
    // columns. Only numbers go in, so no inserted text can bring a new marker.
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7; %8 %9")
        .arg(t.handedOver)
        .arg(t.replaced)
        .arg(t.kept)
        .arg(t.alreadyDone)
        .arg(t.unchanged)
        .arg(t.unreadable)
        .arg(t.failed)
        .arg(t.bytesBefore)
        .arg(t.bytesAfter);
}

}  // namespace

// Lets addColumn and QFETCH carry the callable through QVariant. The macro has to stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Script)

class TestOutcomeTally : public QObject {
    Q_OBJECT

private slots:
    // The rows only store the scripts; counts() runs them later. The lambdas need no captures,
    // since the path is a namespace-scope constant.
    void counts_data() {
        QTest::addColumn<Script>("script");
        QTest::addColumn<QString>("expected");
        using K = JobOutcome::Kind;
        // The same worker reports Unchanged twice. The pending error turns the first into a
        // failure and is used up, so the second counts as unchanged. Both add their bytes: 100 +
        // 100 = 200.
        QTest::newRow("an error counts for its own file only") << Script([](OutcomeTally &t) {
            t.handedOver(0, kPath);
            t.errorReported(0, QStringLiteral("no"));
            t.finished(0, kPath, Outcome(K::Unchanged, 100, 100));
            t.handedOver(0, kPath);
            t.finished(0, kPath, Outcome(K::Unchanged, 100, 100));
        }) << "2 0 0 0 1 0 1; 200 200";
        QTest::newRow("an error on one worker leaves another's file alone")
            << Script([](OutcomeTally &t) {
                   t.handedOver(0, kPath);
                   t.handedOver(1, kPath);
                   t.errorReported(1, QStringLiteral("no"));
                   t.finished(0, kPath, Outcome(K::Unchanged, 100, 100));
                   t.finished(1, kPath, Outcome(K::Unchanged, 100, 100));
               })
            << "2 0 0 0 1 0 1; 200 200";
        // A replaced file wins over a pending error, unlike an unchanged one: the failed column
        // stays 0.
        QTest::newRow("replaced after a failed halving stays replaced")
            << Script([](OutcomeTally &t) {
                   t.handedOver(2, kPath);
                   t.errorReported(2, QStringLiteral("Image too small to halve"));
                   t.finished(2, kPath, Outcome(K::Replaced, 100000, 40000));
               })
            << "1 1 0 0 0 0 0; 100000 40000";
        // Both outcomes are Kept; the own-output flag alone moves the first into the already-done
        // column. Sizes add up either way: 500 + 700 = 1200.
        QTest::newRow("our own output is already done, too little saved is kept")
            << Script([](OutcomeTally &t) {
                   t.handedOver(0, kPath);
                   t.finished(0, kPath, Outcome(K::Kept, 500, 500, true));
                   t.handedOver(0, kPath);
                   t.finished(0, kPath, Outcome(K::Kept, 700, 700));
               })
            << "2 0 1 1 0 0 0; 1200 1200";
        // An empty path on a valid worker counts nothing, and neither does a real path with an
        // index just outside 0 to kWorkerCount - 1.
        QTest::newRow("a report with no file in hand counts nothing")
            << Script([](OutcomeTally &t) {
                   t.finished(3, QString(), Outcome(K::Replaced, 100, 50));
                   t.finished(-1, kPath, Outcome(K::Replaced, 100, 50));
                   t.finished(kWorkerCount, kPath, Outcome(K::Replaced, 100, 50));
                   t.errorReported(kWorkerCount, QStringLiteral("ignored"));
               })
            << "0 0 0 0 0 0 0; 0 0";
        QTest::newRow("a worker gone without an outcome failed; no bytes")
            << Script([](OutcomeTally &t) {
                   t.handedOver(4, kPath);
                   t.finished(4, kPath, JobOutcome{});
               })
            << "1 0 0 0 0 0 1; 0 0";
        // kNoFile marks a missing size and is left out of the sums, so only the unreadable file's
        // 70000 shows.
        QTest::newRow("unreadable and failed, a source gone before the decision")
            << Script([](OutcomeTally &t) {
                   t.handedOver(0, kPath);
                   t.finished(0, kPath, Outcome(K::Unreadable, 70000, 70000));
                   t.handedOver(1, kPath);
                   t.finished(1, kPath,
                              Outcome(K::Failed, JobOutcome::kNoFile, JobOutcome::kNoFile));
               })
            << "2 0 0 0 0 1 1; 70000 70000";
        // The second file is both handed over and given up, yet the first column ends at 2, so it
        // is not counted twice.
        QTest::newRow("a file no worker took or reported fails with its size")
            << Script([](OutcomeTally &t) {
                   t.givenUp(Outcome(K::Failed, 3000, 3000));
                   t.handedOver(5, kPath);
                   // If held() did not return the path, this file would go uncounted and the bytes
                   // would stop at 3000 instead of 3100.
                   if (t.held(5) == kPath) t.givenUp(Outcome(K::Failed, 100, 100));
                   // Without this, held(5) would still return the path below, and the Replaced
                   // outcome would add a third file.
                   t.forget(5);
                   t.finished(5, t.held(5), Outcome(K::Replaced, 100, 50));  // nothing held
               })
            << "2 0 0 0 0 0 2; 3100 3100";
        QTest::newRow("reset forgets the last job and its pending errors")
            << Script([](OutcomeTally &t) {
                   t.handedOver(0, kPath);
                   t.finished(0, kPath, Outcome(K::Replaced, 100, 50));
                   t.errorReported(1, QStringLiteral("late"));
                   t.reset();
                   // No hand-over follows the reset, yet the path given here is enough to count
                   // the file. Had the late error survived, the result would be failed instead of
                   // unchanged.
                   t.finished(1, kPath, Outcome(K::Unchanged, 10, 10));
               })
            << "1 0 0 0 1 0 0; 10 10";
    }
    void counts() {
        QFETCH(Script, script);
        QFETCH(QString, expected);
        // A new tally for each row keeps pending errors and totals from leaking between rows.
        OutcomeTally tally;
        script(tally);
        QCOMPARE(Summary(tally.totals()), expected);
    }

    // The caller learns the result and the message that decided it.
    void countedCarriesTheError() {
        OutcomeTally tally;
        tally.handedOver(5, kPath);
        tally.errorReported(5, QStringLiteral("first"));
        // The second report overwrites the first; the message checked below is the last one.
        tally.errorReported(5, QStringLiteral("last"));
        const auto counted = tally.finished(5, kPath, Outcome(JobOutcome::Kind::Failed, 100, 100));
        // QVERIFY returns from the test on failure, so the lines below never dereference an empty
        // result.
        QVERIFY(counted.has_value());
        QCOMPARE(counted->result, FileResult::Failed);
        // Checked apart from the result, because a Failed outcome counts as failed even with no
        // error reported.
        QVERIFY(counted->errorReported);
        QCOMPARE(counted->message, QStringLiteral("last"));
    }
};

QTEST_GUILESS_MAIN(TestOutcomeTally)
#include "tst_outcome_tally.moc"
