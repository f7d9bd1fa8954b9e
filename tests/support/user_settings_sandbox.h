#pragma once
// Keeps a test's windows away from the user's stored choices where they are
// not redirected by the environment. On Windows the registry key
// HKCU\Software\Velmora\Pixtrim is set aside while the sandbox lives (every
// window starts at a first run) and put back as it was afterwards; elsewhere
// the settings file follows XDG_CONFIG_HOME and this does nothing.

#include <memory>

namespace pixtrim::testsupport {

class UserSettingsSandbox {
public:
    UserSettingsSandbox();
    ~UserSettingsSandbox();
    UserSettingsSandbox(const UserSettingsSandbox &) = delete;
    UserSettingsSandbox &operator=(const UserSettingsSandbox &) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> FSaved;
};

}  // namespace pixtrim::testsupport
