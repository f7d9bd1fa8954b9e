#pragma once
// The portable store: an INI file through QSettings. The seven keys sit in
// the file's default section under the names of kSettingsTable: switches as
// true/false (a number reads as on when not 0), the rate as a number, the
// folder as text, the limit as a decimal integer.

#include <memory>

#include <QString>

#include "settings_store.h"

class QSettings;

namespace pixtrim {

class IniSettingsStore final : public SettingsStore {
public:
    explicit IniSettingsStore(QString filePath);
    ~IniSettingsStore() override;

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
    // The value as text; nullopt when missing or not a single value (a
    // list, a byte array, another @-form). ReadPlain also drops blanks.
    std::optional<QString> ReadText(const QString &key);
    std::optional<QString> ReadPlain(std::string_view name);
    bool Write(std::string_view name, const QVariant &value);

    QString FFilePath;
    std::unique_ptr<QSettings> FSettings;
};

// $XDG_CONFIG_HOME/Velmora/Pixtrim.conf, ~/.config/Velmora/Pixtrim.conf when unset.
QString UserSettingsFilePath();

}  // namespace pixtrim
