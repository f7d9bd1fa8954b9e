/*
 * Carries the window's choices between a SettingsValues and a store by walking kSettingsTable,
 * where each entry's kind selects the typed read or write and the field. Loading lays stored
 * values over the table's defaults, so the result is complete even when the store does not open.
 * Saving makes the same walk between OpenForSaving and FinishSaving and stops at the first
 * failure.
 */
#include "settings_io.h"

#include <cmath>

namespace pixtrim {

namespace {

// The field of one of the five switches of the table.
template <class Values>
auto &SwitchField(Values &v, std::string_view name) {
    if (name == "WithSubDir") return v.WithSubDir;
    if (name == "WithBMP") return v.WithBMP;
    if (name == "WithPNG") return v.WithPNG;
    if (name == "Optimize") return v.Optimize;
    // Every name not matched above lands here, so a switch added to the table needs its own line
    // or it would share MakeSmall.
    return v.MakeSmall;
}

}  // namespace

SettingsValues SettingsValues::Defaults() {
    SettingsValues v;
    for (const SettingDef &def : kSettingsTable) {
        switch (def.kind) {
        case SettingKind::Switch: SwitchField(v, def.name) = def.defaultNumber != 0; break;
        case SettingKind::Rate: v.Compress = def.defaultNumber; break;
        case SettingKind::Folder: v.Dir.clear(); break;
        case SettingKind::PixelLimit: v.MaxPixel = def.defaultNumber; break;
        }
    }
    return v;
}

int32_t RateFromStored(double stored, int32_t current) {
    // Must precede the clamp: fmax ignores a NaN operand, so NaN would come out as rate 0.
    if (std::isnan(stored)) return current;
    // Clamping before rounding keeps infinities and huge values within lround's range: 250.7 gives
    // 100, 24.5 gives 25.
    const double limited = std::fmin(std::fmax(stored, 0.0), 100.0);
    return static_cast<int32_t>(std::lround(limited));
}

SettingsValues LoadSettingsValues(SettingsStore &store) {
    SettingsValues v = SettingsValues::Defaults();
    if (!store.OpenForLoading()) return v;
    for (const SettingDef &def : kSettingsTable) {
        switch (def.kind) {
        case SettingKind::Switch:
            // The condition tests presence, not value: a stored 0 still turns the switch off.
            if (const auto n = store.ReadSwitch(def.name)) SwitchField(v, def.name) = *n != 0;
            break;
        case SettingKind::Rate:
            if (const auto r = store.ReadRate(def.name)) v.Compress = RateFromStored(*r, v.Compress);
            break;
        case SettingKind::Folder:
            if (auto t = store.ReadText(def.name)) v.Dir = std::move(*t);
            break;
        case SettingKind::PixelLimit:
            // Strictly above: 100 leaves 3840 in place, 101 is taken.
            if (const auto n = store.ReadInteger(def.name); n && *n > kSmallestPixelLimit)
                v.MaxPixel = *n;
            break;
        }
    }
    return v;
}

SaveResult SaveSettingsValues(SettingsStore &store, const SettingsValues &values) {
    if (!store.OpenForSaving()) return {false, {}};
    for (const SettingDef &def : kSettingsTable) {
        bool written = false;
        switch (def.kind) {
        case SettingKind::Switch: written = store.WriteSwitch(def.name, SwitchField(values, def.name)); break;
        case SettingKind::Rate: written = store.WriteRate(def.name, static_cast<double>(values.Compress)); break;
        case SettingKind::Folder: written = store.WriteText(def.name, values.Dir); break;
        case SettingKind::PixelLimit: written = store.WriteInteger(def.name, values.MaxPixel); break;
        }
        // FinishSaving is skipped; the INI store has only collected lines in memory by then, so
        // its old file stays untouched.
        if (!written) return {false, std::string(def.name)};
    }
    if (!store.FinishSaving()) return {false, {}};
    return {};
}

}  // namespace pixtrim
