#pragma once
// Where the window's choices live between runs: the registry on Windows, an
// INI file elsewhere. A store only moves single values; what they mean and
// which defaults apply is settings_io's business.
//
// Contract for every back-end:
// - Loading: OpenForLoading, then any reads. A read gives nullopt when the
//   value is missing or not in its form (another type, another size, text
//   that is no number); the other values are still readable.
// - Saving: OpenForSaving (creates what is missing), writes, FinishSaving.
//   Every write, and FinishSaving, returns false when it failed.
// - Names are those of kSettingsTable. Text is UTF-8 bytes, unconverted.
// - The store releases what it holds (key, file) when destroyed, also after
//   a failure part way.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pixtrim {

class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    // False when nothing is stored yet (first run) or the store cannot be
    // read; loading then keeps every default.
    virtual bool OpenForLoading() = 0;
    virtual std::optional<uint32_t> ReadSwitch(std::string_view name) = 0;  // 0 off, else on
    virtual std::optional<double> ReadRate(std::string_view name) = 0;
    virtual std::optional<std::string> ReadText(std::string_view name) = 0;
    virtual std::optional<int32_t> ReadInteger(std::string_view name) = 0;

    // False when the store can be neither opened nor created; nothing is written.
    virtual bool OpenForSaving() = 0;
    virtual bool WriteSwitch(std::string_view name, bool on) = 0;
    virtual bool WriteRate(std::string_view name, double rate) = 0;
    virtual bool WriteText(std::string_view name, std::string_view utf8) = 0;
    virtual bool WriteInteger(std::string_view name, int32_t value) = 0;
    // Makes the written values durable; false when that failed.
    virtual bool FinishSaving() = 0;

    // Where the values live, for messages: the key or the file.
    virtual std::string Location() const = 0;

    // Why the last OpenForLoading, OpenForSaving or FinishSaving failed or
    // left something out, for messages; "" when nothing went wrong (also on
    // a first run) or the store cannot tell.
    virtual std::string Problem() const { return {}; }
};

}  // namespace pixtrim
