#pragma once
// The portable store: an INI file, read through QSettings. The eight keys
// sit in the file's default section under the names of kSettingsTable:
// switches as true/false (a number reads as on when not 0), the rate as a
// number, the folder as text, the limit as a decimal integer.
//
// Only a regular file is used: the path itself or the regular file a link
// there points to (dotfiles kept as links). Anything else at the path (a
// folder, FIFO, socket, device, a link to one of those, a dangling link) is
// neither opened nor replaced; loading keeps the defaults, saving fails, and
// Problem() says why. A file above kSettingsFileCap is not read.
//
// Saving writes a fresh file of the eight values (nothing else of the old
// file is kept) through a temporary file renamed over the old one. No lock
// file is taken: nothing of the old file is merged, so two programs saving
// at once need no turns (the last rename wins, the file is always whole),
// and a stale or foreign ".lock" can never make the save wait.

#include <map>
#include <memory>

#include <QByteArray>

#include <QString>

#include "settings_store.h"

class QSettings;

namespace pixtrim {

// Far above any file of the eight values; a larger one is no settings file
// of ours, and parsing it would stall start-up.
inline constexpr qint64 kSettingsFileCap = 64 * 1024;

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
    std::string Problem() const override { return FProblem; }

private:
    // The value as text; nullopt when missing or not a single value (a
    // list, a byte array, another @-form). ReadPlain also drops blanks.
    std::optional<QString> ReadText(const QString &key);
    std::optional<QString> ReadPlain(std::string_view name);
    bool Write(std::string_view name, QByteArray value);

    QString FFilePath;
    std::unique_ptr<QSettings> FSettings;
    QString FTarget;                         // the file saving replaces; "" when not saving
    std::map<QByteArray, QByteArray> FLines;  // key -> value as written, in key order
    std::string FProblem;
};

// $XDG_CONFIG_HOME/Velmora/Pixtrim.conf, ~/.config/Velmora/Pixtrim.conf when unset.
QString UserSettingsFilePath();

}  // namespace pixtrim
