#pragma once
// The Windows store: one registry key under HKEY_CURRENT_USER, through the
// Win32 A functions. Windows only (registry_store_win.cpp); no Qt.
//
// Forms: switches and the limit REG_DWORD (the limit's bits as signed
// 32-bit); the rate an 8-byte little-endian IEEE double as REG_BINARY; the
// folder REG_SZ written as its UTF-8 bytes with a terminating NUL, read from
// REG_SZ or REG_EXPAND_SZ unexpanded, up to the first NUL. A value of
// another type or size reads as missing. The key is opened with full access
// for loading and saving; it is closed when the store is destroyed.

#include <string>

#include "settings_store.h"

namespace pixtrim {

class RegistrySettingsStore final : public SettingsStore {
public:
    // `keyPath` below HKEY_CURRENT_USER; tests may use a key of their own.
    explicit RegistrySettingsStore(std::string keyPath = "Software\\Velmora\\Pixtrim");
    ~RegistrySettingsStore() override;
    RegistrySettingsStore(const RegistrySettingsStore &) = delete;
    RegistrySettingsStore &operator=(const RegistrySettingsStore &) = delete;

    bool OpenForLoading() override;
    std::optional<uint32_t> ReadSwitch(std::string_view name) override;
    std::optional<double> ReadRate(std::string_view name) override;
    std::optional<std::string> ReadText(std::string_view name) override;
    std::optional<int32_t> ReadInteger(std::string_view name) override;

    bool OpenForSaving() override;
    bool WriteSwitch(std::string_view name, bool on) override;
    bool WriteRate(std::string_view name, double rate) override;
    bool WriteText(std::string_view name, std::string_view utf8) override;
    bool WriteInteger(std::string_view name, int32_t value) override;
    bool FinishSaving() override;

    std::string Location() const override;

private:
    std::optional<uint32_t> ReadDword(std::string_view name);
    bool WriteValue(std::string_view name, unsigned long type, const void *data, unsigned long size);
    long Close();  // ERROR_SUCCESS when nothing was open

    std::string FKeyPath;
    void *FKey = nullptr;  // HKEY while open
};

}  // namespace pixtrim
