/*
 * Keeps the settings as values of one per-user registry key, reached through a single handle that
 * loading and saving share. Either open call first drops the previous handle, and a failed open
 * leaves none, so reads then give nullopt and writes give false. The value name is copied into a
 * std::string before each call because the API needs a terminating NUL, which a string_view does
 * not promise. A write goes to the registry at once: values set before a later failure stay, and
 * FinishSaving only closes the key.
 */
#include "registry_store.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

namespace pixtrim {

namespace {

HKEY AsKey(void *key) { return static_cast<HKEY>(key); }

}  // namespace

RegistrySettingsStore::RegistrySettingsStore(std::string keyPath) : FKeyPath(std::move(keyPath)) {}

RegistrySettingsStore::~RegistrySettingsStore() { Close(); }

// Forgets the handle even when RegCloseKey fails, so it is never closed twice. With nothing open
// it reports success, which lets the destructor and both open calls use it unconditionally.
long RegistrySettingsStore::Close() {
    if (FKey == nullptr) return ERROR_SUCCESS;
    const LONG rc = RegCloseKey(AsKey(FKey));
    FKey = nullptr;
    return rc;
}

bool RegistrySettingsStore::OpenForLoading() {
    Close();
    HKEY key = nullptr;
    // Opens but does not create: when the key is missing, loading fails and leaves the registry
    // unchanged. Full access is requested, so a key the user may only read fails here too.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, FKeyPath.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return false;
    FKey = key;
    return true;
}

std::optional<uint32_t> RegistrySettingsStore::ReadDword(std::string_view name) {
    if (FKey == nullptr) return std::nullopt;
    const std::string valueName(name);
    DWORD type = REG_NONE;
    DWORD value = 0;
    // In: the room in `value`; out: the bytes stored.
    DWORD size = sizeof value;
    // Longer data of any type fails with ERROR_MORE_DATA and reads as missing.
    if (RegQueryValueExA(AsKey(FKey), valueName.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE *>(&value), &size) != ERROR_SUCCESS)
        return std::nullopt;
    // The registry does not tie a type to a length, so a REG_DWORD of two bytes can exist; the
    // size check rejects it.
    if (type != REG_DWORD || size != sizeof value) return std::nullopt;
    return static_cast<uint32_t>(value);
}

std::optional<uint32_t> RegistrySettingsStore::ReadSwitch(std::string_view name) {
    return ReadDword(name);
}

std::optional<int32_t> RegistrySettingsStore::ReadInteger(std::string_view name) {
    const auto bits = ReadDword(name);
    if (!bits) return std::nullopt;
    // Same bits, read as signed: 0xFFFFFFFF comes back as -1.
    return std::bit_cast<int32_t>(*bits);
}

std::optional<double> RegistrySettingsStore::ReadRate(std::string_view name) {
    if (FKey == nullptr) return std::nullopt;
    const std::string valueName(name);
    DWORD type = REG_NONE;
    BYTE bytes[8] = {};
    DWORD size = sizeof bytes;
    if (RegQueryValueExA(AsKey(FKey), valueName.c_str(), nullptr, &type, bytes, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    if (type != REG_BINARY || size != sizeof bytes) return std::nullopt;
    uint64_t bits = 0;
    // Starts at bytes[7], the most significant, so the result does not depend on the host's byte
    // order: 00 00 00 00 00 C0 52 40 gives 0x4052C00000000000, which is 75.0.
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | bytes[i];  // little-endian
    return std::bit_cast<double>(bits);
}

std::optional<std::string> RegistrySettingsStore::ReadText(std::string_view name) {
    if (FKey == nullptr) return std::nullopt;
    const std::string valueName(name);
    // The size asked first may be an upper bound for the A function; the
    // value may also change between the two calls, so retry a few times.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD type = REG_NONE;
        DWORD size = 0;
        if (RegQueryValueExA(AsKey(FKey), valueName.c_str(), nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS)
            return std::nullopt;
        if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
        // The extra zero byte keeps the buffer non-empty even for a value of size 0.
        std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
        DWORD got = size;
        const LONG rc = RegQueryValueExA(AsKey(FKey), valueName.c_str(), nullptr, &type,
                                         reinterpret_cast<BYTE *>(buffer.data()), &got);
        // The value grew after its size was asked; the next attempt asks again.
        if (rc == ERROR_MORE_DATA) continue;
        if (rc != ERROR_SUCCESS) return std::nullopt;
        // Checked again because the value may have been replaced by one of another type between
        // the calls.
        if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
        const size_t length = std::min<size_t>(got, buffer.size() - 1);
        // Stored with or without its terminating NUL: the text ends at the first NUL.
        return std::string(buffer.data(), std::find(buffer.data(), buffer.data() + length, '\0'));
    }
    return std::nullopt;
}

bool RegistrySettingsStore::OpenForSaving() {
    Close();
    HKEY key = nullptr;
    // Creates the key when missing, otherwise opens it with its values intact; values that are not
    // written again therefore survive a save. Non-volatile keys outlast a restart.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, FKeyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    FKey = key;
    return true;
}

bool RegistrySettingsStore::WriteValue(std::string_view name, unsigned long type, const void *data,
                                       unsigned long size) {
    if (FKey == nullptr) return false;
    const std::string valueName(name);
    return RegSetValueExA(AsKey(FKey), valueName.c_str(), 0, static_cast<DWORD>(type),
                          static_cast<const BYTE *>(data), static_cast<DWORD>(size)) == ERROR_SUCCESS;
}

bool RegistrySettingsStore::WriteSwitch(std::string_view name, bool on) {
    const DWORD value = on ? 1 : 0;
    return WriteValue(name, REG_DWORD, &value, sizeof value);
}

bool RegistrySettingsStore::WriteInteger(std::string_view name, int32_t value) {
    const DWORD bits = std::bit_cast<uint32_t>(value);
    return WriteValue(name, REG_DWORD, &bits, sizeof bits);
}

bool RegistrySettingsStore::WriteRate(std::string_view name, double rate) {
    uint64_t bits = std::bit_cast<uint64_t>(rate);
    BYTE bytes[8];
    for (BYTE &b : bytes) {  // little-endian
        b = static_cast<BYTE>(bits & 0xFF);
        bits >>= 8;
    }
    return WriteValue(name, REG_BINARY, bytes, sizeof bytes);
}

bool RegistrySettingsStore::WriteText(std::string_view name, std::string_view utf8) {
    // Up to the first NUL (a registry string ends there), then the terminator.
    std::string text(utf8.substr(0, utf8.find('\0')));
    // The size passed on counts the NUL and must fit a DWORD; at MAXDWORD characters, adding one
    // would wrap to 0.
    if (text.size() >= MAXDWORD) return false;
    return WriteValue(name, REG_SZ, text.c_str(), static_cast<unsigned long>(text.size() + 1));
}

// Ends the save, so a second call without a new open returns false.
bool RegistrySettingsStore::FinishSaving() {
    if (FKey == nullptr) return false;
    return Close() == ERROR_SUCCESS;
}

std::string RegistrySettingsStore::Location() const { return "HKEY_CURRENT_USER\\" + FKeyPath; }

}  // namespace pixtrim
