/*
 * Gives the sandbox an empty saved state, so creating and destroying it change nothing.
 */
#include "user_settings_sandbox.h"

namespace pixtrim::testsupport {

struct UserSettingsSandbox::Saved {};

UserSettingsSandbox::UserSettingsSandbox() = default;
UserSettingsSandbox::~UserSettingsSandbox() = default;

}  // namespace pixtrim::testsupport
