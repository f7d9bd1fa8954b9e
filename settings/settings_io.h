#pragma once
// Loading and saving the eight choices over any store, value by value.

#include <memory>
#include <string>

#include "settings_store.h"
#include "settings_table.h"

namespace pixtrim {

// Every value on its own: a missing one, or one not in its form, keeps its
// default while the others are still read. A stored limit of 100 or less is
// not taken. Never fails.
SettingsValues LoadSettingsValues(SettingsStore &store);

struct SaveResult {
    bool ok = true;
    std::string failedAt;  // the value whose write failed, or "" when opening or finishing failed
};

// Writes all eight, changed or not, in table order; a failed write ends the
// saving at that value.
SaveResult SaveSettingsValues(SettingsStore &store, const SettingsValues &values);

// The store of the user who runs the program: the registry key
// HKCU\Software\Velmora\Pixtrim on Windows, the INI file
// $XDG_CONFIG_HOME/Velmora/Pixtrim.conf (default ~/.config) elsewhere.
std::unique_ptr<SettingsStore> UserSettingsStore();

}  // namespace pixtrim
