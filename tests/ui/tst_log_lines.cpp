// The log's packed line store: every line back as it went in, in order,
// across block ends, for lines longer than a block, for text beyond Latin-1,
// and after emptying.

#include <QStringList>
#include <QTest>

#include "log_lines.h"

using pixtrim::TLogLines;

class TstLogLines : public QObject {
    Q_OBJECT

private slots:
    void linesComeBackInOrder_data();
    void linesComeBackInOrder();
    void joinedEndsEveryLine();
    void clearedStoreStartsAgain();
};

namespace {

QStringList Stored(const TLogLines &store) {
    QStringList lines;
    for (std::size_t i = 0; i < store.Size(); ++i) lines << store.Line(i);
    return lines;
}

}  // namespace

void TstLogLines::linesComeBackInOrder_data() {
    QTest::addColumn<QStringList>("lines");
    QStringList many;  // about 50 bytes each: several blocks of 64 KiB
    for (int i = 0; i < 5000; ++i)
        many << QStringLiteral("F%1/%2: .\\Urlaub 2015\\IMG_%2.jpg").arg(i % 8).arg(i);
    QTest::newRow("thousands across block ends") << many;
    QTest::newRow("empty lines") << QStringList{"", "WaitThreads.", "", "Finish."};
    QTest::newRow("beyond Latin-1") << QStringList{
        "F0/1: .\\Bäume\\Straße.jpg", "E3: Datei \u00AB\u2013\u00BB", "F1/2: .\\\U0001F4F7.jpg"};
    const QString longLine(70000, QLatin1Char('x'));  // longer than a block
    QTest::newRow("a line longer than a block between short ones")
        << QStringList{"before", longLine, "after", longLine + "y", "end"};
    QStringList nearEnd;  // lines that end exactly at, and just over, a block's end
    nearEnd << QString(65536 - 10, QLatin1Char('a')) << QString(10, QLatin1Char('b'))
            << QString(11, QLatin1Char('c')) << QStringLiteral("d");
    QTest::newRow("a block filled exactly") << nearEnd;
}

void TstLogLines::linesComeBackInOrder() {
    QFETCH(QStringList, lines);
    TLogLines store;
    for (const QString &line : lines) store.Append(line);
    QCOMPARE(store.Size(), static_cast<std::size_t>(lines.size()));
    QCOMPARE(Stored(store), lines);
}

void TstLogLines::joinedEndsEveryLine() {
    TLogLines store;
    QCOMPARE(store.Joined(u"\r\n"), QString());
    for (const char *line : {"F0/1: .\\ä.jpg", "WaitThreads.", "Finish."})
        store.Append(QString::fromUtf8(line));
    QCOMPARE(store.Joined(u"\r\n"),
             QStringLiteral("F0/1: .\\ä.jpg\r\nWaitThreads.\r\nFinish.\r\n"));
}

void TstLogLines::clearedStoreStartsAgain() {
    TLogLines store;
    for (int i = 0; i < 3000; ++i) store.Append(QStringLiteral("line %1").arg(i));
    store.Clear();
    QCOMPARE(store.Size(), std::size_t{0});
    store.Append(QStringLiteral("Finish."));
    QCOMPARE(Stored(store), QStringList{"Finish."});
}

QTEST_APPLESS_MAIN(TstLogLines)
#include "tst_log_lines.moc"
