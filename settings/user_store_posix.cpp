// The user's store outside Windows: the INI file in the user's config folder.

#include "ini_store.h"
#include "settings_io.h"

namespace pixtrim {

std::unique_ptr<SettingsStore> UserSettingsStore() {
    return std::make_unique<IniSettingsStore>(UserSettingsFilePath());
}

}  // namespace pixtrim
