#pragma once
// One table of cases for every settings store, as plain data without Qt: the
// Qt Test of the INI store turns it into rows (settings_cases.h), the Windows
// test of the registry store loops over it. A back-end's test supplies a
// StoreFixture that plants each value in the store's own raw form; the rows
// and the checks are the same for every back-end.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "settings/settings_io.h"

namespace pixtrimtest {

// A value as stored, typed but not yet in a back-end's form: a number is a
// REG_DWORD or an INI integer, a rate a REG_BINARY double or an INI number,
// text REG_SZ or INI text.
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

// One row: the values planted, whether the store is then made unreadable,
// and the values the window gets.
struct SettingsCase {
    std::string name;
    Plants plants;
    bool unreadable = false;
    pixtrim::SettingsValues expected;
};

inline const std::vector<SettingsCase> &SettingsCases() {
    using pixtrim::SettingsValues;
    static const std::vector<SettingsCase> cases = [] {
        const SettingsValues d = SettingsValues::Defaults();
        auto with = [&d](auto change) {
            SettingsValues v = d;
            change(v);
            return v;
        };
        const std::string gone = "/no/such/folder/Urlaub 2019";
        const std::string bilder = "/media/anna/Bilder/Grüße ➭";
        const Plants all{Number("WithSubDir", 1),  Number("WithBMP", 1),   Number("WithPNG", 1),
                         Number("MakeSmall", 1),   Rate("Compress", 40.0), Text("Dir", bilder),
                         Number("MaxPixel", 5120), Number("Optimize", 1)};
        return std::vector<SettingsCase>{
            {"first run", {}, false, d},
            {"all eight", all, false,
             SettingsValues{true, true, true, true, 40, bilder, 5120, true}},
            {"Optimize 0 over the default", {Number("Optimize", 0)}, false, d},
            {"Optimize 2", {Number("Optimize", 2)}, false, with([](auto &v) {
                 v.Optimize = true;
             })},
            {"MaxPixel 100", {Number("MaxPixel", 100)}, false, d},
            {"MaxPixel 0", {Number("MaxPixel", 0)}, false, d},
            {"MaxPixel -1", {Number("MaxPixel", -1)}, false, d},
            {"MaxPixel 101", {Number("MaxPixel", 101)}, false, with([](auto &v) {
                 v.MaxPixel = 101;
             })},
            {"MaxPixel 100000", {Number("MaxPixel", 100000)}, false, with([](auto &v) {
                 v.MaxPixel = 100000;
             })},
            {"Compress 250.0", {Rate("Compress", 250.0)}, false, with([](auto &v) {
                 v.Compress = 100;
             })},
            {"Compress -5.0", {Rate("Compress", -5.0)}, false, with([](auto &v) {
                 v.Compress = 0;
             })},
            {"Compress 33.0", {Rate("Compress", 33.0)}, false, with([](auto &v) {
                 v.Compress = 33;
             })},
            {"Compress 33.6", {Rate("Compress", 33.6)}, false, with([](auto &v) {
                 v.Compress = 34;
             })},
            {"WithBMP 7", {Number("WithBMP", 7)}, false, with([](auto &v) { v.WithBMP = true; })},
            {"WithBMP 0 over the default", {Number("WithBMP", 0)}, false, d},
            {"folder gone", {Text("Dir", gone)}, false, with([&](auto &v) { v.Dir = gone; })},
            {"only Compress", {Rate("Compress", 60.0)}, false, with([](auto &v) {
                 v.Compress = 60;
             })},
            {"wrong type first, rest still read",
             {WrongType("WithSubDir"), Number("WithPNG", 1), Number("MaxPixel", 2000)},
             false,
             with([](auto &v) {
                 v.WithPNG = true;
                 v.MaxPixel = 2000;
             })},
            {"wrong type Compress",
             {WrongType("Compress"), Number("MakeSmall", 1)},
             false,
             with([](auto &v) { v.MakeSmall = true; })},
            {"wrong type Dir",
             {WrongType("Dir"), Number("MaxPixel", 1280)},
             false,
             with([](auto &v) { v.MaxPixel = 1280; })},
            {"MaxPixel as text",
             {Text("MaxPixel", "viel"), Rate("Compress", 10.0)},
             false,
             with([](auto &v) { v.Compress = 10; })},
            {"unreadable", all, true, d},
        };
    }();
    return cases;
}

namespace detail {

template <class A, class B>
void Expect(std::ostringstream &out, const char *what, const A &actual, const B &expected) {
    if (actual == expected) return;
    out << what << ": got " << actual << ", expected " << expected << "\n";
}

}  // namespace detail

// Plants the row's values, loads, saves what was loaded and loads again.
// Returns what did not hold, one line each; "" when the row holds.
inline std::string CheckSettingsCase(StoreFixture &fixture, const SettingsCase &row) {
    using pixtrim::SettingsValues;
    using detail::Expect;
    for (const Plant &p : row.plants) fixture.Put(p);
    if (row.unreadable) fixture.MakeUnreadable();

    std::ostringstream out;
    const SettingsValues &expected = row.expected;
    const SettingsValues loaded = pixtrim::LoadSettingsValues(*fixture.Store());
    Expect(out, "loaded WithSubDir", loaded.WithSubDir, expected.WithSubDir);
    Expect(out, "loaded WithBMP", loaded.WithBMP, expected.WithBMP);
    Expect(out, "loaded WithPNG", loaded.WithPNG, expected.WithPNG);
    Expect(out, "loaded MakeSmall", loaded.MakeSmall, expected.MakeSmall);
    Expect(out, "loaded Compress", loaded.Compress, expected.Compress);
    Expect(out, "loaded Dir", "[" + loaded.Dir + "]", "[" + expected.Dir + "]");
    Expect(out, "loaded MaxPixel", loaded.MaxPixel, expected.MaxPixel);
    Expect(out, "loaded Optimize", loaded.Optimize, expected.Optimize);

    const pixtrim::SaveResult saved = pixtrim::SaveSettingsValues(*fixture.Store(), loaded);
    Expect(out, "saved", saved.ok, !row.unreadable);
    if (row.unreadable || !saved.ok) return out.str();
    // All eight are written, in their own forms, and read back the same.
    for (const char *name :
         {"WithSubDir", "WithBMP", "WithPNG", "MakeSmall", "MaxPixel", "Optimize"})
        if (!fixture.StoredNumber(name)) out << "stored " << name << ": missing or not a number\n";
    if (const auto bmp = fixture.StoredNumber("WithBMP"))
        Expect(out, "stored WithBMP", *bmp, expected.WithBMP ? 1 : 0);
    if (const auto optimize = fixture.StoredNumber("Optimize"))
        Expect(out, "stored Optimize", *optimize, expected.Optimize ? 1 : 0);
    if (const auto limit = fixture.StoredNumber("MaxPixel"))
        Expect(out, "stored MaxPixel", *limit, expected.MaxPixel);
    if (const auto rate = fixture.StoredRate("Compress"))
        Expect(out, "stored Compress", *rate, static_cast<double>(expected.Compress));
    else
        out << "stored Compress: missing or not a rate\n";
    if (!(pixtrim::LoadSettingsValues(*fixture.Store()) == loaded)) out << "loaded again: not what was saved\n";
    return out.str();
}

}  // namespace pixtrimtest
