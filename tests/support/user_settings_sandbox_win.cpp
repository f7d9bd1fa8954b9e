/*
 * Copies the values of one key under HKEY_CURRENT_USER into memory and deletes the key, so code
 * run during the sandbox's life finds none. The destructor deletes what was stored meanwhile and
 * writes the copied values back with their types.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <vector>

#include "user_settings_sandbox.h"

namespace pixtrim::testsupport {

namespace {

constexpr wchar_t kKey[] = L"Software\\Velmora\\Pixtrim";

struct Value {
    std::wstring name;
    DWORD type = 0;
    std::vector<BYTE> data;
};

}  // namespace

// The key's values as they were; `present` false when there was no key.
struct UserSettingsSandbox::Saved {
    bool present = false;
    std::vector<Value> values;
};

UserSettingsSandbox::UserSettingsSandbox() : FSaved(std::make_unique<Saved>()) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        FSaved->present = true;
        for (DWORD i = 0;; ++i) {
            wchar_t name[16384];
            // Registry value names have at most 16383 characters, so the buffer holds the longest
            // with its null.
            DWORD nameLength = 16384, type = 0, size = 0;
            // The first call asks only for name, type and data size; the second fetches the data.
            // The name length is reset in between because the call overwrites it with the length
            // found.
            if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, nullptr, &size) !=
                ERROR_SUCCESS)
                break;
            Value v{std::wstring(name, nameLength), type, std::vector<BYTE>(size)};
            nameLength = 16384;
            if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, v.data.data(), &size) ==
                ERROR_SUCCESS) {
                v.data.resize(size);
                FSaved->values.push_back(std::move(v));
            }
        }
        RegCloseKey(key);
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
}

UserSettingsSandbox::~UserSettingsSandbox() {
    RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
    // Without a key at the start, none is created, so the next start is again a first run.
    if (!FSaved->present) return;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    for (const Value &v : FSaved->values)
        RegSetValueExW(key, v.name.c_str(), 0, v.type, v.data.data(),
                       static_cast<DWORD>(v.data.size()));
    RegCloseKey(key);
}

}  // namespace pixtrim::testsupport
