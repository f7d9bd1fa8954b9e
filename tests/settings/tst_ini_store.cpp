// The INI store (the settings outside Windows): the shared case table, the
// file's place and form, and what a damaged file still gives.

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "settings/ini_store.h"
#include "settings_cases.h"

using namespace pixtrim;
using namespace pixtrimtest;

namespace {

class IniFixture final : public StoreFixture {
public:
    explicit IniFixture(const QString &dir) : FPath(dir + QStringLiteral("/Velmora/Pixtrim.conf")) {}

    const QString &path() const { return FPath; }

    std::unique_ptr<SettingsStore> Store() override { return std::make_unique<IniSettingsStore>(FPath); }

    void Put(const Plant &p) override {
        QSettings s(FPath, QSettings::IniFormat);
        const QString key = QString::fromStdString(p.name);
        switch (p.kind) {
        case Plant::Number: s.setValue(key, static_cast<qlonglong>(p.number)); break;
        case Plant::Rate: s.setValue(key, p.rate); break;
        case Plant::Text: s.setValue(key, QString::fromStdString(p.text)); break;
        case Plant::WrongType: s.setValue(key, QStringList{QStringLiteral("1"), QStringLiteral("2")}); break;
        }
    }

    // A folder where the file should be: neither readable nor writable, also for root.
    void MakeUnreadable() override {
        QFile::remove(FPath);
        QVERIFY(QDir().mkpath(FPath));
    }

    std::optional<int64_t> StoredNumber(const std::string &name) override {
        const QString text = Raw(name);
        if (text == QLatin1String("true")) return 1;
        if (text == QLatin1String("false")) return 0;
        bool ok = false;
        const qlonglong n = text.toLongLong(&ok);
        return ok ? std::optional<int64_t>(n) : std::nullopt;
    }

    std::optional<double> StoredRate(const std::string &name) override {
        bool ok = false;
        const double r = Raw(name).toDouble(&ok);
        return ok ? std::optional<double>(r) : std::nullopt;
    }

private:
    QString Raw(const std::string &name) {
        return QSettings(FPath, QSettings::IniFormat).value(QString::fromStdString(name)).toString();
    }

    QString FPath;
};

void WriteFile(const QString &path, const QByteArray &bytes) {
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

}  // namespace

class TstIniStore : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> sandbox;

private slots:
    void init() {
        sandbox = std::make_unique<QTemporaryDir>();
        QVERIFY(sandbox->isValid());
    }

    void cases_data() { AddSettingsCaseRows(); }
    void cases() {
        IniFixture fixture(sandbox->path());
        RunSettingsCase(fixture);
    }

    // The seven keys in the default section, in the forms a user can read.
    void fileForm() {
        IniFixture fixture(sandbox->path());
        SettingsValues v = SettingsValues::Defaults();
        v.WithBMP = true;
        v.Compress = 33;
        v.Dir = "/home/anna/Fotos, alt";
        QVERIFY(SaveSettingsValues(*fixture.Store(), v).ok);
        QFile f(fixture.path());
        QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines, (QStringList{"[General]", "Compress=33", "Dir=\"/home/anna/Fotos, alt\"", "MakeSmall=false",
                                     "MaxPixel=3840", "WithBMP=true", "WithPNG=false", "WithSubDir=false"}));
        QCOMPARE(LoadSettingsValues(*fixture.Store()).Dir, v.Dir);
    }

    void userFileFollowsXdgConfigHome_data() {
        QTest::addColumn<bool>("set");
        QTest::newRow("XDG_CONFIG_HOME set") << true;
        QTest::newRow("unset: ~/.config") << false;
    }
    void userFileFollowsXdgConfigHome() {
        QFETCH(bool, set);
        const QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
        const QByteArray oldHome = qgetenv("HOME");
        if (set) {
            qputenv("XDG_CONFIG_HOME", sandbox->path().toUtf8());
        } else {
            qunsetenv("XDG_CONFIG_HOME");
            qputenv("HOME", sandbox->path().toUtf8());
        }
        const QString path = UserSettingsFilePath();
        qputenv("XDG_CONFIG_HOME", oldXdg);
        if (oldXdg.isEmpty()) qunsetenv("XDG_CONFIG_HOME");
        qputenv("HOME", oldHome);
        QCOMPARE(path, sandbox->path() + (set ? "" : "/.config") + QStringLiteral("/Velmora/Pixtrim.conf"));
    }

    // Lines the parser cannot use cost only themselves.
    void damagedFile() {
        IniFixture fixture(sandbox->path());
        QByteArray bytes("\x00\xff\xfe garbage\n[General\nWithPNG=true\n=\nMaxPixel\n", 40);
        bytes += QByteArray("\x01\x02\x03\n[General]\nCompress=abc\nMaxPixel=1920\nWithBMP=1\n");
        WriteFile(fixture.path(), bytes);
        const SettingsValues v = LoadSettingsValues(*fixture.Store());
        QCOMPARE(v.Compress, 25);
        QCOMPARE(v.MaxPixel, 1920);
        QVERIFY(v.WithBMP);
        QVERIFY(SaveSettingsValues(*fixture.Store(), v).ok);
        QVERIFY(LoadSettingsValues(*fixture.Store()) == v);
    }

    void textForms_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("withBmp");
        QTest::addColumn<int>("maxPixel");
        QTest::newRow("switch TRUE") << "WithBMP=TRUE" << true << 3840;
        QTest::newRow("switch -1") << "WithBMP=-1" << true << 3840;
        QTest::newRow("switch word") << "WithBMP=ja" << false << 3840;
        QTest::newRow("limit with blanks") << "MaxPixel=  2048  " << false << 2048;
        QTest::newRow("limit beyond 32 bits") << "MaxPixel=4294967297" << false << 3840;
        QTest::newRow("limit hex") << "MaxPixel=0x1000" << false << 3840;
        QTest::newRow("limit empty") << "MaxPixel=" << false << 3840;
        QTest::newRow("limit as byte array") << "MaxPixel=@ByteArray(5000)" << false << 3840;
    }
    void textForms() {
        QFETCH(QString, line);
        QFETCH(bool, withBmp);
        QFETCH(int, maxPixel);
        IniFixture fixture(sandbox->path());
        WriteFile(fixture.path(), "[General]\n" + line.toUtf8() + "\n");
        const SettingsValues v = LoadSettingsValues(*fixture.Store());
        QCOMPARE(v.WithBMP, withBmp);
        QCOMPARE(v.MaxPixel, maxPixel);
    }

    void rateFromStored_data() {
        QTest::addColumn<double>("stored");
        QTest::addColumn<int>("rate");
        QTest::newRow("nan keeps the rate") << qQNaN() << 25;
        QTest::newRow("+inf") << qInf() << 100;
        QTest::newRow("-inf") << -qInf() << 0;
        QTest::newRow("half rounds up") << 32.5 << 33;
        QTest::newRow("just below 100") << 99.4 << 99;
    }
    void rateFromStored() {
        QFETCH(double, stored);
        QFETCH(int, rate);
        QCOMPARE(RateFromStored(stored, 25), rate);
    }
};

QTEST_GUILESS_MAIN(TstIniStore)
#include "tst_ini_store.moc"
