// The user's store on Windows: the registry key HKCU\Software\Velmora\Pixtrim.

#include "registry_store.h"
#include "settings_io.h"

namespace pixtrim {

std::unique_ptr<SettingsStore> UserSettingsStore() {
    return std::make_unique<RegistrySettingsStore>();
}

}  // namespace pixtrim
