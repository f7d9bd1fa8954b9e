#pragma once
// One table of cases for every settings store. A back-end's test supplies a
// StoreFixture that plants values in the store's own raw form; the rows and
// the checks are the same for the INI file and the registry.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QMetaType>
#include <QTest>

#include "settings/settings_io.h"

namespace pixtrimtest {

struct Plant {
    enum Kind { Number, Rate, Text, WrongType };
    Kind kind;
    std::string name;
    int64_t number = 0;
    double rate = 0;
    std::string text;
};

using Plants = std::vector<Plant>;

inline Plant Number(std::string name, int64_t n) { return {Plant::Number, std::move(name), n, 0, {}}; }
inline Plant Rate(std::string name, double r) { return {Plant::Rate, std::move(name), 0, r, {}}; }
inline Plant Text(std::string name, std::string t) { return {Plant::Text, std::move(name), 0, 0, std::move(t)}; }
// A value in a form its kind never has (a registry string for a number, a list in an INI file).
inline Plant WrongType(std::string name) { return {Plant::WrongType, std::move(name), 0, 0, {}}; }

// A store of one back-end, empty at construction, in a sandbox of its own.
class StoreFixture {
public:
    virtual ~StoreFixture() = default;
    virtual std::unique_ptr<pixtrim::SettingsStore> Store() = 0;
    virtual void Put(const Plant &plant) = 0;
    // Makes the whole store unreadable and unwritable.
    virtual void MakeUnreadable() = 0;
    // What saving left in the store, in raw form: a switch or the limit as
    // its number, the rate as its double; nullopt when missing or of another form.
    virtual std::optional<int64_t> StoredNumber(const std::string &name) = 0;
    virtual std::optional<double> StoredRate(const std::string &name) = 0;
};

}  // namespace pixtrimtest

Q_DECLARE_METATYPE(pixtrimtest::Plants)
Q_DECLARE_METATYPE(pixtrim::SettingsValues)

namespace pixtrimtest {

// The case table: planted values, whether the store is unreadable, and the
// values the window gets.
inline void AddSettingsCaseRows() {
    using pixtrim::SettingsValues;
    QTest::addColumn<Plants>("plants");
    QTest::addColumn<bool>("unreadable");
    QTest::addColumn<SettingsValues>("expected");

    const SettingsValues d = SettingsValues::Defaults();
    auto with = [&d](auto change) {
        SettingsValues v = d;
        change(v);
        return v;
    };
    const std::string gone = "/no/such/folder/Urlaub 2019";
    const Plants all{Number("WithSubDir", 1), Number("WithBMP", 1), Number("WithPNG", 1),
                     Number("MakeSmall", 1), Rate("Compress", 40.0),
                     Text("Dir", "/home/anna/Bilder/Grüße ➭"), Number("MaxPixel", 5120)};

    QTest::newRow("first run") << Plants{} << false << d;
    QTest::newRow("all seven") << all << false << SettingsValues{true, true, true, true, 40, "/home/anna/Bilder/Grüße ➭", 5120};
    QTest::newRow("MaxPixel 100") << Plants{Number("MaxPixel", 100)} << false << d;
    QTest::newRow("MaxPixel 0") << Plants{Number("MaxPixel", 0)} << false << d;
    QTest::newRow("MaxPixel -1") << Plants{Number("MaxPixel", -1)} << false << d;
    QTest::newRow("MaxPixel 101") << Plants{Number("MaxPixel", 101)} << false << with([](auto &v) { v.MaxPixel = 101; });
    QTest::newRow("MaxPixel 100000") << Plants{Number("MaxPixel", 100000)} << false << with([](auto &v) { v.MaxPixel = 100000; });
    QTest::newRow("Compress 250.0") << Plants{Rate("Compress", 250.0)} << false << with([](auto &v) { v.Compress = 100; });
    QTest::newRow("Compress -5.0") << Plants{Rate("Compress", -5.0)} << false << with([](auto &v) { v.Compress = 0; });
    QTest::newRow("Compress 33.0") << Plants{Rate("Compress", 33.0)} << false << with([](auto &v) { v.Compress = 33; });
    QTest::newRow("Compress 33.6") << Plants{Rate("Compress", 33.6)} << false << with([](auto &v) { v.Compress = 34; });
    QTest::newRow("WithBMP 7") << Plants{Number("WithBMP", 7)} << false << with([](auto &v) { v.WithBMP = true; });
    QTest::newRow("WithBMP 0 over the default") << Plants{Number("WithBMP", 0)} << false << d;
    QTest::newRow("folder gone") << Plants{Text("Dir", gone)} << false << with([&](auto &v) { v.Dir = gone; });
    QTest::newRow("only Compress") << Plants{Rate("Compress", 60.0)} << false << with([](auto &v) { v.Compress = 60; });
    QTest::newRow("wrong type first, rest still read")
        << Plants{WrongType("WithSubDir"), Number("WithPNG", 1), Number("MaxPixel", 2000)} << false
        << with([](auto &v) { v.WithPNG = true; v.MaxPixel = 2000; });
    QTest::newRow("wrong type Compress") << Plants{WrongType("Compress"), Number("MakeSmall", 1)} << false
                                         << with([](auto &v) { v.MakeSmall = true; });
    QTest::newRow("wrong type Dir") << Plants{WrongType("Dir"), Number("MaxPixel", 1280)} << false
                                    << with([](auto &v) { v.MaxPixel = 1280; });
    QTest::newRow("MaxPixel as text") << Plants{Text("MaxPixel", "viel"), Rate("Compress", 10.0)} << false
                                      << with([](auto &v) { v.Compress = 10; });
    QTest::newRow("unreadable") << all << true << d;
}

// Loads from the planted store, saves what was loaded, and loads again.
inline void RunSettingsCase(StoreFixture &fixture) {
    using pixtrim::SettingsValues;
    QFETCH(Plants, plants);
    QFETCH(bool, unreadable);
    QFETCH(SettingsValues, expected);
    for (const Plant &p : plants) fixture.Put(p);
    if (unreadable) fixture.MakeUnreadable();

    const SettingsValues loaded = pixtrim::LoadSettingsValues(*fixture.Store());
    QCOMPARE(loaded.WithSubDir, expected.WithSubDir);
    QCOMPARE(loaded.WithBMP, expected.WithBMP);
    QCOMPARE(loaded.WithPNG, expected.WithPNG);
    QCOMPARE(loaded.MakeSmall, expected.MakeSmall);
    QCOMPARE(loaded.Compress, expected.Compress);
    QCOMPARE(QString::fromStdString(loaded.Dir), QString::fromStdString(expected.Dir));
    QCOMPARE(loaded.MaxPixel, expected.MaxPixel);

    const pixtrim::SaveResult saved = pixtrim::SaveSettingsValues(*fixture.Store(), loaded);
    QCOMPARE(saved.ok, !unreadable);
    if (unreadable) return;
    // All seven are written, in their own forms, and read back the same.
    for (const char *name : {"WithSubDir", "WithBMP", "WithPNG", "MakeSmall", "MaxPixel"})
        QVERIFY2(fixture.StoredNumber(name).has_value(), name);
    QCOMPARE(*fixture.StoredNumber("WithBMP"), expected.WithBMP ? 1 : 0);
    QCOMPARE(*fixture.StoredNumber("MaxPixel"), expected.MaxPixel);
    QCOMPARE(fixture.StoredRate("Compress"), std::optional<double>(expected.Compress));
    QVERIFY(pixtrim::LoadSettingsValues(*fixture.Store()) == loaded);
}

}  // namespace pixtrimtest
