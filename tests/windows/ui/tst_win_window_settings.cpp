// The window's stored choices in the registry, on the windows platform: the
// first run, a round trip through closing and starting again, stored values
// of each form the window corrects or ignores, a stored folder that is gone.
// The user's key is set aside for each case (ConfigSandbox) and put back.

#include <windows.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include "directory_edit.h"
#include "fMain.h"
#include "job/worker_tables.h"
#include "scale_dpi.h"
#include "window_test_support.h"

using namespace pixtrim;
using namespace windowtest;
using Bytes = std::vector<uint8_t>;

namespace {

// Relative to HKEY_CURRENT_USER. Read and Plant share it, so a planted value lands where the
// window looks and a written one is found again.
constexpr wchar_t kKey[] = L"Software\\Velmora\\Pixtrim";

// Only %1 is a place marker for arg; the percent sign after 50 is followed by a blank and stays as
// it is.
QString Caption(int limit) {
    return QStringLiteral("Verkleinere Bilder auf 50% Größe wenn >= %1 Pixel").arg(limit);
}

QString Native(const QString &path) { return QDir::toNativeSeparators(path); }

// A value as the registry holds it, with type and raw bytes kept apart so that a case can check
// the form as well as the content.
struct Stored {
    DWORD type = REG_NONE;
    Bytes data;
};

// Through the A functions, as the store itself: text values as their bytes.
std::optional<Stored> Read(const wchar_t *name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    const QByteArray ansiName = QString::fromWCharArray(name).toLatin1();
    Stored s;
    DWORD size = 0;
    // The first query, without a buffer, gives the type and the byte count; the second fills a
    // buffer of that size. For a stored 3840 that is REG_DWORD and 4 bytes.
    LSTATUS rc = RegQueryValueExA(key, ansiName.constData(), nullptr, &s.type, nullptr, &size);
    if (rc == ERROR_SUCCESS) {
        s.data.resize(size);
        rc = RegQueryValueExA(key, ansiName.constData(), nullptr, &s.type, s.data.data(), &size);
    }
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return std::nullopt;
    return s;
}

// Must run before the window is built, since stored values already show once its constructor is
// done. The key is created when absent. A failed QCOMPARE here records the failure and returns
// from this helper only, not from the calling case.
void Plant(const wchar_t *name, DWORD type, const Bytes &data) {
    HKEY key = nullptr;
    QCOMPARE(
        RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    const QByteArray ansiName = QString::fromWCharArray(name).toLatin1();
    QCOMPARE(RegSetValueExA(key, ansiName.constData(), 0, type, data.data(),
                            static_cast<DWORD>(data.size())),
             ERROR_SUCCESS);
    RegCloseKey(key);
}

template <class T>
Bytes LittleEndian(T value) {
    // The bits go unchanged into an unsigned integer of the same size and are then taken off from
    // the low end: int32_t(100) gives 64 00 00 00, int32_t(-1) gives FF FF FF FF. bit_cast needs
    // equal sizes, so T must have 4 or 8 bytes.
    auto bits = std::bit_cast<std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>>(value);
    Bytes bytes(sizeof(T));
    for (uint8_t &b : bytes) {
        b = static_cast<uint8_t>(bits & 0xFF);
        bits >>= 8;
    }
    return bytes;
}

// REG_SZ data includes its terminating NUL, so the NUL belongs to the bytes planted and compared:
// "ab" becomes 61 62 00.
Bytes Text(const QByteArray &utf8) {
    Bytes b(utf8.begin(), utf8.end());
    b.push_back(0);
    return b;
}

std::optional<int32_t> Dword(const wchar_t *name) {
    const auto s = Read(name);
    // A value of another type or length counts as absent, so a comparison with a number also fails
    // when the window wrote the wrong form.
    if (!s || s->type != REG_DWORD || s->data.size() != 4) return std::nullopt;
    // The lowest byte comes first: 00 0F 00 00 is 0x0F00, or 3840. The top byte is made unsigned
    // before the shift, as its bit 7 would otherwise move into the sign bit of an int.
    return static_cast<int32_t>(s->data[0] | s->data[1] << 8 | s->data[2] << 16 |
                                uint32_t(s->data[3]) << 24);
}

std::optional<double> Rate() {
    const auto s = Read(L"Compress");
    if (!s || s->type != REG_BINARY || s->data.size() != 8) return std::nullopt;
    uint64_t bits = 0;
    // Runs from the last byte down so that byte 7 ends up highest: 25.0 is stored as 00 00 00 00
    // 00 00 39 40 and read as 0x4039000000000000.
    for (int i = 7; i >= 0; --i) bits = bits << 8 | s->data[i];
    return std::bit_cast<double>(bits);
}

// The folder value's text: UTF-8 bytes up to the NUL.
std::optional<QString> Folder() {
    const auto s = Read(L"Dir");
    // The closing NUL is checked first because fromUtf8 gets a bare pointer and stops only at a
    // NUL.
    if (!s || s->type != REG_SZ || s->data.empty() || s->data.back() != 0) return std::nullopt;
    return QString::fromUtf8(reinterpret_cast<const char *>(s->data.data()));
}

}  // namespace

class TstWinWindowSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<ConfigSandbox> config;

private slots:
    // Qt Test calls this before each case and each data row, so no row sees values planted or
    // written by another.
    void init() { config = std::make_unique<ConfigSandbox>(); }
    void cleanup() { config.reset(); }

    // No key: the defaults; closing writes all seven values in their forms.
    void firstRun() {
        QVERIFY(!Read(L"MaxPixel"));
        {
            TfrmMain w;
            QVERIFY(!w.chkWithSubDir->isChecked() && !w.chkBMP->isChecked() &&
                    !w.chkPNG->isChecked() && !w.chkSmall->isChecked());
            QCOMPARE(w.edCompress->value(), 25);
            QCOMPARE(w.edDir->text(), Native(QDir::currentPath()));
            QCOMPARE(w.MaxPixelLimit(), 3840);
            QCOMPARE(w.chkSmall->text(), Caption(3840));
            w.show();
            QVERIFY(w.close());
        }
        for (const wchar_t *name : {L"WithSubDir", L"WithBMP", L"WithPNG", L"MakeSmall"})
            QCOMPARE(Dword(name), std::optional<int32_t>(0));
        QCOMPARE(Rate(), std::optional<double>(25.0));
        QCOMPARE(Folder(), std::optional<QString>(Native(QDir::currentPath())));
        QCOMPARE(Dword(L"MaxPixel"), std::optional<int32_t>(3840));
    }

    // Changed choices survive closing and starting again; a folder with
    // umlauts and a symbol comes back as it was.
    void roundTrip() {
        QTemporaryDir folder;
        const QString dir = Native(folder.filePath(QStringLiteral("Grüße ➭ 2024")));
        QVERIFY(QDir().mkpath(dir));
        {
            TfrmMain w;
            w.show();
            QTest::mouseClick(w.chkWithSubDir, Qt::LeftButton);
            // BMP is left alone: with its neighbours switched on, its unchecked state later shows
            // that the boxes' values are not mixed up.
            QTest::mouseClick(w.chkPNG, Qt::LeftButton);
            QTest::mouseClick(w.chkSmall, Qt::LeftButton);
            w.edCompress->setValue(40);
            w.edDir->setText(dir);
            w.mnPix1920->trigger();
            QVERIFY(w.close());
        }
        QCOMPARE(Dword(L"WithSubDir"), std::optional<int32_t>(1));
        // Compared as raw bytes and not through Folder, which pins down the exact UTF-8 form with
        // its NUL.
        QCOMPARE(Read(L"Dir")->data, Text(dir.toUtf8()));
        TfrmMain again;
        QVERIFY(again.chkWithSubDir->isChecked());
        QVERIFY(!again.chkBMP->isChecked());
        QVERIFY(again.chkPNG->isChecked());
        QVERIFY(again.chkSmall->isChecked());
        QCOMPARE(again.edCompress->value(), 40);
        QCOMPARE(again.edDir->text(), dir);
        QCOMPARE(again.MaxPixelLimit(), 1920);
        QCOMPARE(again.chkSmall->text(), Caption(1920));
        // The restored limit must reach the workers too, not just the caption.
        for (int i = 0; i < kWorkerCount; ++i) QCOMPARE(again.WorkerMaxPixel(i), 1920);
    }

    // Stored values in the registry's forms: what the window makes of them
    // and writes back.
    void storedValues_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("bmp");
        // The length is passed because the data holds zero bytes; 64 00 00 00 would otherwise end
        // after its first byte.
        const auto bytes = [](const Bytes &b) {
            return QByteArray(reinterpret_cast<const char *>(b.data()), b.size());
        };
        // 100 and 101 mark the border: 100 gives the default 3840, while 101 is kept.
        QTest::newRow("MaxPixel 100") << "MaxPixel" << int(REG_DWORD)
                                      << bytes(LittleEndian(int32_t(100))) << 25 << 3840 << false;
        QTest::newRow("MaxPixel 101") << "MaxPixel" << int(REG_DWORD)
                                      << bytes(LittleEndian(int32_t(101))) << 25 << 101 << false;
        QTest::newRow("MaxPixel -1") << "MaxPixel" << int(REG_DWORD)
                                     << bytes(LittleEndian(int32_t(-1))) << 25 << 3840 << false;
        // 5120 would be above that border, so getting 3840 shows that the type decides. The length
        // 5 takes in the NUL.
        QTest::newRow("MaxPixel as text")
            << "MaxPixel" << int(REG_SZ) << QByteArray("5120", 5) << 25 << 3840 << false;
        // Unlike the limit, a rate out of range goes to the nearest end and not to the default:
        // 250 becomes 100, -5 becomes 0.
        QTest::newRow("Compress 250")
            << "Compress" << int(REG_BINARY) << bytes(LittleEndian(250.0)) << 100 << 3840 << false;
        QTest::newRow("Compress -5")
            << "Compress" << int(REG_BINARY) << bytes(LittleEndian(-5.0)) << 0 << 3840 << false;
        // 40.0f fills 4 bytes where a rate has 8, so it is ignored and the default 25 remains.
        QTest::newRow("Compress 4 bytes")
            << "Compress" << int(REG_BINARY) << bytes(LittleEndian(40.0f)) << 25 << 3840 << false;
        QTest::newRow("WithBMP 7") << "WithBMP" << int(REG_DWORD)
                                   << bytes(LittleEndian(uint32_t(7))) << 25 << 3840 << true;
    }
    void storedValues() {
        QFETCH(QString, name);
        QFETCH(int, type);
        QFETCH(QByteArray, data);
        QFETCH(int, rate);
        QFETCH(int, limit);
        QFETCH(bool, bmp);
        Plant(reinterpret_cast<const wchar_t *>(name.utf16()), DWORD(type),
              Bytes(data.begin(), data.end()));
        {
            TfrmMain w;
            QCOMPARE(w.edCompress->value(), rate);
            QCOMPARE(w.MaxPixelLimit(), limit);
            QCOMPARE(w.chkSmall->text(), Caption(limit));
            QCOMPARE(w.chkBMP->isChecked(), bmp);
            // The window was never shown; closing it must write the settings all the same.
            QVERIFY(w.close());
        }
        // The corrected value replaces the planted one: after Compress 250 the registry holds
        // 100.0.
        QCOMPARE(Rate(), std::optional<double>(rate));
        QCOMPARE(Dword(L"MaxPixel"), std::optional<int32_t>(limit));
        QCOMPARE(Dword(L"WithBMP"), std::optional<int32_t>(bmp ? 1 : 0));
    }

    // A stored folder that is gone: the current folder shows, and is stored next.
    void folderGone() {
        Plant(L"Dir", REG_SZ, Text("C:\\no\\such\\folder"));
        {
            TfrmMain w;
            QCOMPARE(w.edDir->text(), Native(QDir::currentPath()));
            QVERIFY(w.close());
        }
        QCOMPARE(Folder(), std::optional<QString>(Native(QDir::currentPath())));
    }
};

int main(int argc, char *argv[]) {
    PrepareHighDpi();
    QApplication app(argc, argv);
    // The cases close windows while the tests still run; by default, closing the last one would
    // ask the application to quit.
    QApplication::setQuitOnLastWindowClosed(false);
    TstWinWindowSettings test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_win_window_settings.moc"
