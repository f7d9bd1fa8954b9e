// The registry store under HKCU: the shared case table of every settings
// store, then what only the registry has: the value types and byte forms
// (REG_DWORD, the double as 8-byte REG_BINARY, REG_SZ and REG_EXPAND_SZ as
// UTF-8 bytes, unexpanded), values of another type or size, a first run
// that must not create the key, and folders with umlauts byte for byte.
// Every case works below HKCU\Software\Velmora\PixtrimTest, which it
// removes afterwards; the program's own key is never touched.

#include <windows.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "runner.h"
#include "settings/registry_store.h"
#include "settings/settings_io.h"
#include "settings_case_table.h"

using namespace pixtrim;
using namespace pixtrimtest;
using Bytes = std::vector<uint8_t>;

namespace pixtrim {
std::ostream &operator<<(std::ostream &out, const SettingsValues &v) {
    return out << "{WithSubDir " << v.WithSubDir << ", WithBMP " << v.WithBMP << ", WithPNG "
               << v.WithPNG << ", MakeSmall " << v.MakeSmall << ", Compress " << v.Compress
               << ", Dir [" << v.Dir << "], MaxPixel " << v.MaxPixel << ", Optimize " << v.Optimize
               << "}";
}
}  // namespace pixtrim

namespace {

constexpr const char *kTestKey = "Software\\Velmora\\PixtrimTest";

std::string Hex(const Bytes &bytes) {
    std::string text;
    char cell[4];
    for (const uint8_t b : bytes) {
        std::snprintf(cell, sizeof cell, "%02x ", b);
        text += cell;
    }
    return text;
}

Bytes TextBytes(const std::string &text, bool terminated = true) {
    Bytes bytes(text.begin(), text.end());
    if (terminated) bytes.push_back(0);
    return bytes;
}

template <class T>
Bytes LittleEndian(T value) {
    auto bits = std::bit_cast<std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>>(value);
    Bytes bytes(sizeof(T));
    for (uint8_t &b : bytes) {
        b = static_cast<uint8_t>(bits & 0xFF);
        bits >>= 8;
    }
    return bytes;
}

// A registry key handle closed when it goes.
class Key {
public:
    Key() = default;
    explicit Key(HKEY key) : FKey(key) {}
    ~Key() {
        if (FKey) ::RegCloseKey(FKey);
    }
    Key(const Key &) = delete;
    Key &operator=(const Key &) = delete;
    HKEY get() const { return FKey; }
    void reset(HKEY key) {
        if (FKey) ::RegCloseKey(FKey);
        FKey = key;
    }

private:
    HKEY FKey = nullptr;
};

LONG OpenKey(const char *path, REGSAM access, Key &out) {
    HKEY key = nullptr;
    const LONG rc = ::RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, access, &key);
    if (rc == ERROR_SUCCESS) out.reset(key);
    return rc;
}

bool KeyExists(const char *path) {
    Key key;
    return OpenKey(path, KEY_READ, key) == ERROR_SUCCESS;
}

struct RawValue {
    DWORD type = REG_NONE;
    Bytes bytes;
    friend bool operator==(const RawValue &, const RawValue &) = default;
    friend std::ostream &operator<<(std::ostream &out, const RawValue &v) {
        return out << "type " << v.type << ", bytes " << Hex(v.bytes);
    }
};

std::ostream &operator<<(std::ostream &out, const std::optional<RawValue> &v) {
    if (!v) return out << "(no value)";
    return out << *v;
}

RawValue Dword(uint32_t n) { return {REG_DWORD, LittleEndian(n)}; }
RawValue Binary(double rate) { return {REG_BINARY, LittleEndian(rate)}; }
RawValue Sz(const std::string &utf8) { return {REG_SZ, TextBytes(utf8)}; }

// The test key's values as the A functions give them.
std::optional<RawValue> ReadRaw(const std::string &name) {
    Key key;
    if (OpenKey(kTestKey, KEY_READ, key) != ERROR_SUCCESS) return std::nullopt;
    DWORD type = REG_NONE, size = 0;
    if (::RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    RawValue raw{type, Bytes(size)};
    if (::RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, raw.bytes.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    raw.type = type;
    raw.bytes.resize(size);
    return raw;
}

void WriteRaw(const std::string &name, const RawValue &raw) {
    HKEY created = nullptr;
    WCOMPARE(::RegCreateKeyExA(HKEY_CURRENT_USER, kTestKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                               nullptr, &created, nullptr),
             ERROR_SUCCESS);
    const Key key(created);
    WCOMPARE(::RegSetValueExA(key.get(), name.c_str(), 0, raw.type, raw.bytes.data(),
                              static_cast<DWORD>(raw.bytes.size())),
             ERROR_SUCCESS);
}

// Lets everyone do everything with the key again (a NULL access list), or
// nothing at all (an empty one; the owner may still change the list).
LONG SetKeyAccess(bool open) {
    Key key;
    if (const LONG rc = OpenKey(kTestKey, WRITE_DAC, key); rc != ERROR_SUCCESS) return rc;
    SECURITY_DESCRIPTOR sd{};
    ACL empty{};
    ::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    ::InitializeAcl(&empty, sizeof empty, ACL_REVISION);
    ::SetSecurityDescriptorDacl(&sd, TRUE, open ? nullptr : &empty, FALSE);
    return ::RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, &sd);
}

void RemoveTestKey() {
    SetKeyAccess(true);
    ::RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey);
    ::RegDeleteKeyA(HKEY_CURRENT_USER, kTestKey);
}

// The test key, absent at the start of a case and removed at its end.
class RegistryFixture final : public StoreFixture {
public:
    RegistryFixture() {
        RemoveTestKey();
        WCHECK_MSG(!KeyExists(kTestKey), "the test key from an earlier run cannot be removed");
    }
    ~RegistryFixture() override { RemoveTestKey(); }

    std::unique_ptr<SettingsStore> Store() override { return std::make_unique<RegistrySettingsStore>(kTestKey); }

    void Put(const Plant &p) override {
        switch (p.kind) {
        case Plant::Number: WriteRaw(p.name, Dword(static_cast<uint32_t>(p.number))); break;
        case Plant::Rate: WriteRaw(p.name, Binary(p.rate)); break;
        case Plant::Text: WriteRaw(p.name, Sz(p.text)); break;
        // The folder is the one string: a number is its wrong type.
        case Plant::WrongType: WriteRaw(p.name, p.name == "Dir" ? Dword(1) : Sz("1")); break;
        }
    }

    void MakeUnreadable() override {
        WriteRaw("WithBMP", Dword(1));  // the key exists, also when nothing was planted
        WCOMPARE(SetKeyAccess(false), ERROR_SUCCESS);
        Key probe;
        WCOMPARE(OpenKey(kTestKey, KEY_READ, probe), ERROR_ACCESS_DENIED);
    }

    std::optional<int64_t> StoredNumber(const std::string &name) override {
        const auto raw = ReadRaw(name);
        if (!raw || raw->type != REG_DWORD || raw->bytes.size() != 4) return std::nullopt;
        uint32_t bits = 0;
        std::memcpy(&bits, raw->bytes.data(), 4);
        return std::bit_cast<int32_t>(bits);
    }

    std::optional<double> StoredRate(const std::string &name) override {
        const auto raw = ReadRaw(name);
        if (!raw || raw->type != REG_BINARY || raw->bytes.size() != 8) return std::nullopt;
        uint64_t bits = 0;
        for (int i = 7; i >= 0; --i) bits = (bits << 8) | raw->bytes[static_cast<size_t>(i)];
        return std::bit_cast<double>(bits);
    }
};

DWORD ValueCount() {
    Key key;
    DWORD count = 0;
    if (OpenKey(kTestKey, KEY_READ, key) != ERROR_SUCCESS) return 0;
    ::RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                       nullptr, nullptr);
    return count;
}

}  // namespace

// The table every store passes.
WTABLE(cases, SettingsCases(), [](const SettingsCase &row) {
    RegistryFixture fixture;
    const std::string failures = CheckSettingsCase(fixture, row);
    WCHECK_MSG(failures.empty(), "\n" + failures);
});

namespace {

// Values in forms only the registry has, planted raw, and what loading gives.
struct RawRow {
    std::string name;
    std::vector<std::pair<std::string, RawValue>> values;
    SettingsValues expected;
};

std::vector<RawRow> rawRows() {
    const SettingsValues d = SettingsValues::Defaults();
    auto with = [&d](auto change) {
        SettingsValues v = d;
        change(v);
        return v;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Bytes rate33 = LittleEndian(33.0);
    Bytes nineBytes = rate33;
    nineBytes.push_back(0);
    // UTF-8 bytes that are unassigned in code page 1252 (81 8d 8f 90 9d).
    const std::string unassigned = "C:\\Fotos\\\xc3\x81\xc3\x8d\xc3\x8f\xc3\x90\xc3\x9d";
    const std::string expand = "%USERPROFILE%\\Bilder\\Grüße";
    const std::string longDir = "C:\\" + std::string(3000, 'a') + "\\Grüße";
    return {
        {"Compress 8-byte REG_BINARY 12.5 rounds away from zero",
         {{"Compress", Binary(12.5)}},
         with([](auto &v) { v.Compress = 13; })},
        // 33.0 in big-endian order reads as a number near 0.
        {"Compress bytes in big-endian order",
         {{"Compress", {REG_BINARY, {0x40, 0x40, 0x80, 0, 0, 0, 0, 0}}}},
         with([](auto &v) { v.Compress = 0; })},
        {"Compress REG_BINARY NaN", {{"Compress", Binary(nan)}}, d},
        {"Compress REG_BINARY 4 bytes", {{"Compress", {REG_BINARY, LittleEndian(33.0f)}}}, d},
        {"Compress REG_BINARY 9 bytes", {{"Compress", {REG_BINARY, nineBytes}}}, d},
        {"Compress REG_QWORD with a double's bytes", {{"Compress", {REG_QWORD, rate33}}}, d},
        {"Compress REG_DWORD 40", {{"Compress", Dword(40)}}, d},
        {"Compress REG_SZ 40", {{"Compress", Sz("40")}}, d},
        {"WithBMP REG_BINARY 4 bytes", {{"WithBMP", {REG_BINARY, {1, 0, 0, 0}}}}, d},
        {"WithPNG REG_DWORD of 2 bytes", {{"WithPNG", {REG_DWORD, {1, 0}}}}, d},
        {"WithSubDir REG_DWORD of 8 bytes",
         {{"WithSubDir", {REG_DWORD, {1, 0, 0, 0, 0, 0, 0, 0}}}},
         d},
        {"MakeSmall REG_DWORD_BIG_ENDIAN",
         {{"MakeSmall", {REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1}}}},
         d},
        {"MakeSmall REG_DWORD 0x100", {{"MakeSmall", Dword(0x100)}}, with([](auto &v) {
             v.MakeSmall = true;
         })},
        {"MaxPixel REG_DWORD 0x80000000 is negative", {{"MaxPixel", Dword(0x80000000u)}}, d},
        {"MaxPixel REG_DWORD 0xFFFFFFFF is -1", {{"MaxPixel", Dword(0xFFFFFFFFu)}}, d},
        {"MaxPixel REG_DWORD 0x7FFFFFFF", {{"MaxPixel", Dword(0x7FFFFFFF)}}, with([](auto &v) {
             v.MaxPixel = 0x7FFFFFFF;
         })},
        {"MaxPixel REG_QWORD 5000", {{"MaxPixel", {REG_QWORD, LittleEndian(uint64_t{5000})}}}, d},
        {"Optimize REG_DWORD 1", {{"Optimize", Dword(1)}}, with([](auto &v) {
             v.Optimize = true;
         })},
        {"Optimize REG_SZ 1", {{"Optimize", Sz("1")}}, d},
        {"Dir REG_EXPAND_SZ unexpanded",
         {{"Dir", {REG_EXPAND_SZ, TextBytes(expand)}}},
         with([&](auto &v) { v.Dir = expand; })},
        {"Dir REG_SZ without its NUL",
         {{"Dir", {REG_SZ, TextBytes("C:\\Fotos", false)}}},
         with([](auto &v) { v.Dir = "C:\\Fotos"; })},
        {"Dir REG_SZ ends at its first NUL",
         {{"Dir", {REG_SZ, TextBytes(std::string("C:\\A\0C:\\B", 9))}}},
         with([](auto &v) { v.Dir = "C:\\A"; })},
        {"Dir REG_SZ of 3000 bytes and more", {{"Dir", Sz(longDir)}}, with([&](auto &v) {
             v.Dir = longDir;
         })},
        {"Dir REG_SZ with bytes code page 1252 lacks",
         {{"Dir", Sz(unassigned)}},
         with([&](auto &v) { v.Dir = unassigned; })},
        {"Dir REG_MULTI_SZ", {{"Dir", {REG_MULTI_SZ, TextBytes(std::string("C:\\A\0", 5))}}}, d},
        {"Dir REG_BINARY with text bytes", {{"Dir", {REG_BINARY, TextBytes("C:\\Fotos")}}}, d},
        {"wrong forms cost only themselves",
         {{"WithSubDir", Sz("1")},
          {"WithBMP", Dword(1)},
          {"Compress", Dword(50)},
          {"Dir", Sz("D:\\x")},
          {"MaxPixel", {REG_BINARY, LittleEndian(uint32_t{2000})}},
          {"WithPNG", Dword(1)}},
         with([](auto &v) {
             v.WithBMP = true;
             v.WithPNG = true;
             v.Dir = "D:\\x";
         })},
    };
}

}  // namespace

WTABLE(rawForms, rawRows(), [](const RawRow &row) {
    RegistryFixture fixture;
    for (const auto &[name, raw] : row.values) WriteRaw(name, raw);
    WCOMPARE(LoadSettingsValues(*fixture.Store()), row.expected);
});

// Saving writes each value in its form: REG_DWORD 1/0 for the switches, the
// rate as the 8 little-endian bytes of a double in REG_BINARY, the folder's
// UTF-8 bytes and a NUL as REG_SZ, the limit's signed bits as REG_DWORD; the
// eight values and no others.
WTEST(savedForms) {
    RegistryFixture fixture;
    const SettingsValues values{true, false, true, false, 33, "C:\\Users\\Jürgen\\Bilder",
                                -1,   true};
    WCHECK(SaveSettingsValues(*fixture.Store(), values).ok);
    WCOMPARE(ReadRaw("WithSubDir"), std::optional(RawValue{REG_DWORD, {1, 0, 0, 0}}));
    WCOMPARE(ReadRaw("WithBMP"), std::optional(RawValue{REG_DWORD, {0, 0, 0, 0}}));
    WCOMPARE(ReadRaw("WithPNG"), std::optional(RawValue{REG_DWORD, {1, 0, 0, 0}}));
    WCOMPARE(ReadRaw("MakeSmall"), std::optional(RawValue{REG_DWORD, {0, 0, 0, 0}}));
    WCOMPARE(ReadRaw("Compress"), std::optional(RawValue{REG_BINARY, {0, 0, 0, 0, 0, 0x80, 0x40, 0x40}}));
    WCOMPARE(ReadRaw("Dir"), std::optional(RawValue{REG_SZ, TextBytes("C:\\Users\\J\xc3\xbcrgen\\Bilder")}));
    WCOMPARE(ReadRaw("MaxPixel"), std::optional(RawValue{REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}}));
    WCOMPARE(ReadRaw("Optimize"), std::optional(RawValue{REG_DWORD, {1, 0, 0, 0}}));
    WCOMPARE(ValueCount(), DWORD{8});

    // Saving again over values of other types replaces them.
    WriteRaw("Compress", Sz("33"));
    WriteRaw("MaxPixel", {REG_QWORD, LittleEndian(uint64_t{5000})});
    WCHECK(SaveSettingsValues(*fixture.Store(), values).ok);
    WCOMPARE(ReadRaw("Compress"), std::optional(Binary(33.0)));
    WCOMPARE(ReadRaw("MaxPixel"), std::optional(Dword(0xFFFFFFFFu)));
}

// A first run finds no key and leaves none: loading gives the defaults
// without creating it or a key above it; only saving does, with the keys
// above it.
WTEST(firstRunCreatesNoKey) {
    RegistryFixture fixture;
    const std::string deep = std::string(kTestKey) + "\\Neu\\Pixtrim";
    RegistrySettingsStore store(deep);
    WCOMPARE(LoadSettingsValues(store), SettingsValues::Defaults());
    WCHECK(!KeyExists(kTestKey));

    SettingsValues values = SettingsValues::Defaults();
    values.MaxPixel = 2000;
    WCHECK(SaveSettingsValues(store, values).ok);
    WCHECK(KeyExists(deep.c_str()));
    WCOMPARE(LoadSettingsValues(*std::make_unique<RegistrySettingsStore>(deep)), values);
    WCOMPARE(store.Location(), "HKEY_CURRENT_USER\\" + deep);
}

namespace {

struct PathRow {
    std::string name;
    std::string dir;
};

std::vector<PathRow> pathRows() {
    return {
        {"umlauts", "C:\\Users\\Jürgen\\Bilder\\Grüße aus Köln"},
        {"umlauts and beyond", "D:\\Fotos\\Ärger über Öl ➭ 😀"},
        {"bytes code page 1252 lacks", "C:\\\xc3\x81rea \xc3\x8d\xc3\x8f\xc3\x90\xc3\x9d"},
        {"long", "\\\\?\\C:\\" + std::string(400, 'x') + "\\Müll"},
    };
}

}  // namespace

// A folder saved is the same bytes in the registry (UTF-8 and a NUL) and
// when loaded again.
WTABLE(folderBytes, pathRows(), [](const PathRow &row) {
    RegistryFixture fixture;
    SettingsValues values = SettingsValues::Defaults();
    values.Dir = row.dir;
    WCHECK(SaveSettingsValues(*fixture.Store(), values).ok);
    WCOMPARE(ReadRaw("Dir"), std::optional(Sz(row.dir)));
    WCOMPARE(Hex(TextBytes(LoadSettingsValues(*fixture.Store()).Dir)), Hex(TextBytes(row.dir)));
});
