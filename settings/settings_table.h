#pragma once
// The eight stored choices of the window: one table of their names, kinds and
// defaults, read and written in this order by every store. No Qt here, so the
// registry side builds for Windows on its own.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pixtrim {

// How a value is kept. Each store maps the kinds to its own forms (registry:
// REG_DWORD, 8-byte REG_BINARY double, REG_SZ; INI: bool, number, text, integer).
enum class SettingKind : uint8_t {
    Switch,      // on or off; stored as 1 or 0, any non-zero number reads as on
    Rate,        // the target rate in percent, kept as a double
    Folder,      // a folder path, UTF-8 bytes, taken as they are
    PixelLimit,  // signed 32-bit pixel count
};

struct SettingDef {
    std::string_view name;
    SettingKind kind;
    int32_t defaultNumber;  // switches 0 or 1, the rate, the limit; unused for the folder
};

inline constexpr std::array<SettingDef, 8> kSettingsTable{{
    {"WithSubDir", SettingKind::Switch, 0},
    {"WithBMP", SettingKind::Switch, 0},
    {"WithPNG", SettingKind::Switch, 0},
    {"MakeSmall", SettingKind::Switch, 0},
    {"Compress", SettingKind::Rate, 25},
    {"Dir", SettingKind::Folder, 0},  // empty: the window puts the current folder there
    {"MaxPixel", SettingKind::PixelLimit, 3840},
    {"Optimize", SettingKind::Switch, 0},  // optimized, progressive coding for the window's jobs
}};

// A limit is taken only above this; smaller stored values keep the default.
inline constexpr int32_t kSmallestPixelLimit = 100;

// The choices as the window shows them.
struct SettingsValues {
    bool WithSubDir{};
    bool WithBMP{};
    bool WithPNG{};
    bool MakeSmall{};
    int32_t Compress{};  // whole percent, 0..100
    std::string Dir;     // UTF-8
    int32_t MaxPixel{};
    bool Optimize{};

    // The values of kSettingsTable: what holds when nothing is stored.
    static SettingsValues Defaults();

    friend bool operator==(const SettingsValues &, const SettingsValues &) = default;
};

// A stored rate as the rate field takes it: limited to 0..100 and rounded to
// the nearest whole number (halves away from zero); not a number keeps
// `current`.
int32_t RateFromStored(double stored, int32_t current);

}  // namespace pixtrim
