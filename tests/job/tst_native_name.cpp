// Native names and job paths: every byte string comes back byte for byte,
// valid UTF-8 reads as text, and the readable form escapes what cannot be
// shown.

#include <QTest>

#include "job/native_name.h"

using namespace pixtrim;

namespace {

QString Units(std::initializer_list<char16_t> units) {
    QString s;
    for (char16_t u : units) s += QChar(u);
    return s;
}

}  // namespace

class TestNativeName : public QObject {
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void everyByteRoundTrips();
    void foreignSurrogates();
    void readable_data();
    void readable();
};

void TestNativeName::decode_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");

    QTest::newRow("ascii") << QByteArray("dir/photo.jpg") << QStringLiteral("dir/photo.jpg");
    QTest::newRow("two, three and four bytes")
        << QByteArray("\xC3\x84rger \xE2\x82\xAC \xF0\x9F\x93\xB7.jpg")
        << QString::fromUtf8("\xC3\x84rger \xE2\x82\xAC \xF0\x9F\x93\xB7.jpg");
    QTest::newRow("replacement character is text")
        << QByteArray("\xEF\xBF\xBD") << Units({0xFFFD});
    QTest::newRow("invalid bytes") << QByteArray("bad\xFF\xFE.jpg")
                                   << QStringLiteral("bad") + Units({0xDCFF, 0xDCFE}) + ".jpg";
    QTest::newRow("latin-1 name") << QByteArray("Gr\xFC\xDF") << QStringLiteral("Gr") +
                                                                       Units({0xDCFC, 0xDCDF});
    QTest::newRow("lone continuation byte") << QByteArray("a\x80z") << "a" + Units({0xDC80}) + "z";
    QTest::newRow("cut sequence, then ascii")
        << QByteArray("\xE2\x82.") << Units({0xDCE2, 0xDC82}) + ".";
    QTest::newRow("cut sequence at the end") << QByteArray("x\xF0\x9F\x93") << "x" +
                                                    Units({0xDCF0, 0xDC9F, 0xDC93});
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << Units({0xDCC0, 0xDCAF});
    QTest::newRow("overlong three bytes")
        << QByteArray("\xE0\x80\xAF") << Units({0xDCE0, 0xDC80, 0xDCAF});
    // The bytes of an encoded U+DCFF must not decode to the escape of 0xFF.
    QTest::newRow("encoded surrogate")
        << QByteArray("\xED\xB3\xBF") << Units({0xDCED, 0xDCB3, 0xDCBF});
    QTest::newRow("above U+10FFFF")
        << QByteArray("\xF4\x90\x80\x80") << Units({0xDCF4, 0xDC90, 0xDC80, 0xDC80});
    QTest::newRow("largest code point")
        << QByteArray("\xF4\x8F\xBF\xBF") << Units({0xDBFF, 0xDFFF});
}

void TestNativeName::decode() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    const std::string native = bytes.toStdString();
    QCOMPARE(DecodeUtf8Escaped(native), name);
    QCOMPARE(EncodeUtf8Escaped(name), native);
    QCOMPARE(NameFromNative(native), name);
    QCOMPARE(NativeFromName(name), native);
}

// Every byte value, alone and in front of every other, and every pair of
// leading bytes before a continuation: whatever the system hands over comes
// back unchanged.
void TestNativeName::everyByteRoundTrips() {
    for (int a = 1; a < 256; ++a) {
        for (int b = 1; b < 256; ++b) {
            for (const std::string &s :
                 {std::string{char(a), char(b)}, std::string{char(a), char(b), '\x80', '\xBF'}}) {
                const std::string back = EncodeUtf8Escaped(DecodeUtf8Escaped(s));
                if (back != s) QFAIL(qPrintable(QString("%1 %2").arg(a).arg(b)));
            }
        }
    }
}

// Lone surrogates that are no escaped byte have no bytes: they become U+FFFD.
void TestNativeName::foreignSurrogates() {
    QCOMPARE(EncodeUtf8Escaped(Units({'a', 0xD800, 'b', 0xDC7F})),
             std::string("a\xEF\xBF\xBD" "b\xEF\xBF\xBD"));
}

void TestNativeName::readable_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain") << QByteArray("./a b.jpg") << QStringLiteral("./a b.jpg");
    QTest::newRow("valid utf-8 stays")
        << QByteArray("./\xC3\x84rger \xF0\x9F\x93\xB7.jpg")
        << QString::fromUtf8("./\xC3\x84rger \xF0\x9F\x93\xB7.jpg");
    QTest::newRow("invalid bytes") << QByteArray("./bad\xFF\xFE.jpg")
                                   << QStringLiteral("./bad\\xFF\\xFE.jpg");
    QTest::newRow("cut sequence") << QByteArray("\xE2\x82") << QStringLiteral("\\xE2\\x82");
    // A line break in a name must not start a new log line.
    QTest::newRow("control characters")
        << QByteArray("a\nE0 EC: 24\t\x7F.jpg") << QStringLiteral("a\\x0AE0 EC: 24\\x09\\x7F.jpg");
    // C1 controls: NEL breaks the row in some viewers, CSI starts a
    // terminal's escape sequence. Shown apart from an invalid byte of the
    // same value.
    QTest::newRow("C1 controls") << QByteArray(
                                        "nel\xC2\x85x \xC2\x9B"
                                        "31mred \xC2\x80\xC2\x9F \x85.jpg")
                                 << QStringLiteral(
                                        "nel\\u0085x \\u009B31mred \\u0080\\u009F \\x85.jpg");
    QTest::newRow("no-break space after the C1 range stays")
        << QByteArray("a\xC2\xA0z.jpg") << QString::fromUtf8("a\xC2\xA0z.jpg");
    // Line and paragraph separators would break the row in a viewer that
    // honours them; bidirectional controls would show the name in another
    // order ("gpj.exe" read as "exe.jpg").
    QTest::newRow("line separator") << QByteArray(
                                           "a\xE2\x80\xA8"
                                           "b.jpg")
                                    << QStringLiteral("a\\u2028b.jpg");
    QTest::newRow("paragraph separator") << QByteArray(
                                                "a\xE2\x80\xA9"
                                                "b.jpg")
                                         << QStringLiteral("a\\u2029b.jpg");
    QTest::newRow("left-to-right embedding") << QByteArray(
                                                    "\xE2\x80\xAA"
                                                    "a.jpg")
                                             << QStringLiteral("\\u202Aa.jpg");
    QTest::newRow("right-to-left override")
        << QByteArray("photo\xE2\x80\xAEgpj.exe") << QStringLiteral("photo\\u202Egpj.exe");
    QTest::newRow("left-to-right isolate") << QByteArray(
                                                  "\xE2\x81\xA6"
                                                  "a.jpg")
                                           << QStringLiteral("\\u2066a.jpg");
    QTest::newRow("pop directional isolate")
        << QByteArray("a\xE2\x81\xA9.jpg") << QStringLiteral("a\\u2069.jpg");
    // A mark turns the direction of its neighbours: "x\u200Fgpj.exe" can
    // read as if it ended in ".jpg".
    QTest::newRow("right-to-left mark")
        << QByteArray("x\xE2\x80\x8Fgpj.exe") << QStringLiteral("x\\u200Fgpj.exe");
    QTest::newRow("left-to-right mark")
        << QByteArray("a\xE2\x80\x8E.jpg") << QStringLiteral("a\\u200E.jpg");
    QTest::newRow("Arabic letter mark")
        << QByteArray("a\xD8\x9C.jpg") << QStringLiteral("a\\u061C.jpg");
    QTest::newRow("zero-width joiner stays")
        << QByteArray("a\xE2\x80\x8D.jpg") << QString::fromUtf8("a\xE2\x80\x8D.jpg");
    // Neighbours of the ranges stay as they are.
    QTest::newRow("narrow no-break space stays") << QByteArray(
                                                        "a\xE2\x80\xAF"
                                                        "b.jpg")
                                                 << QString::fromUtf8(
                                                        "a\xE2\x80\xAF"
                                                        "b.jpg");
    QTest::newRow("word joiner stays") << QByteArray(
                                              "a\xE2\x81\xA0"
                                              "b.jpg")
                                       << QString::fromUtf8(
                                              "a\xE2\x81\xA0"
                                              "b.jpg");
}

void TestNativeName::readable() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QCOMPARE(ReadableName(NameFromNative(bytes.toStdString())), shown);
    QCOMPARE(ReadableText(bytes.toStdString()), shown);
}

QTEST_GUILESS_MAIN(TestNativeName)
#include "tst_native_name.moc"
