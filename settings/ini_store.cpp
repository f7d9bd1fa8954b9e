#include "ini_store.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace pixtrim {

namespace {

QString Key(std::string_view name) {
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

}  // namespace

IniSettingsStore::IniSettingsStore(QString filePath) : FFilePath(std::move(filePath)) {}

IniSettingsStore::~IniSettingsStore() = default;

bool IniSettingsStore::OpenForLoading() {
    FSettings.reset();
    const QFileInfo info(FFilePath);
    if (!info.isFile() || !info.isReadable()) return false;
    auto settings = std::make_unique<QSettings>(FFilePath, QSettings::IniFormat);
    // A format error still leaves the lines that could be parsed readable.
    if (settings->status() == QSettings::AccessError) return false;
    FSettings = std::move(settings);
    return true;
}

std::optional<QString> IniSettingsStore::ReadText(const QString &key) {
    if (!FSettings) return std::nullopt;
    const QVariant v = FSettings->value(key);
    // A list ("a, b"), a byte array or another @-form is no single value.
    // Values this process wrote itself come back with their own types.
    switch (v.typeId()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double: return v.toString();
    default: return std::nullopt;
    }
}

std::optional<QString> IniSettingsStore::ReadPlain(std::string_view name) {
    auto text = ReadText(Key(name));
    if (text) *text = text->trimmed();
    return text;
}

std::optional<uint32_t> IniSettingsStore::ReadSwitch(std::string_view name) {
    const auto text = ReadPlain(name);
    if (!text) return std::nullopt;
    if (text->compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return 1;
    if (text->compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return 0;
    bool ok = false;
    const qlonglong n = text->toLongLong(&ok);
    if (!ok) return std::nullopt;
    return n != 0 ? 1u : 0u;
}

std::optional<double> IniSettingsStore::ReadRate(std::string_view name) {
    const auto text = ReadPlain(name);
    if (!text) return std::nullopt;
    bool ok = false;
    const double rate = text->toDouble(&ok);
    if (!ok) return std::nullopt;
    return rate;
}

std::optional<std::string> IniSettingsStore::ReadText(std::string_view name) {
    // Text as written, surrounding blanks included (a folder may have them).
    const auto text = ReadText(Key(name));
    if (!text) return std::nullopt;
    return text->toStdString();
}

std::optional<int32_t> IniSettingsStore::ReadInteger(std::string_view name) {
    const auto text = ReadPlain(name);
    if (!text) return std::nullopt;
    bool ok = false;
    const int n = text->toInt(&ok);  // beyond 32 bits: not a number here
    if (!ok) return std::nullopt;
    return n;
}

bool IniSettingsStore::OpenForSaving() {
    FSettings = std::make_unique<QSettings>(FFilePath, QSettings::IniFormat);
    return FSettings->status() == QSettings::NoError || FSettings->status() == QSettings::FormatError;
}

bool IniSettingsStore::Write(std::string_view name, const QVariant &value) {
    if (!FSettings) return false;
    FSettings->setValue(Key(name), value);
    return true;
}

bool IniSettingsStore::WriteSwitch(std::string_view name, bool on) { return Write(name, on); }

bool IniSettingsStore::WriteRate(std::string_view name, double rate) { return Write(name, rate); }

bool IniSettingsStore::WriteText(std::string_view name, std::string_view utf8) {
    return Write(name, QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

bool IniSettingsStore::WriteInteger(std::string_view name, int32_t value) {
    return Write(name, static_cast<int>(value));
}

bool IniSettingsStore::FinishSaving() {
    if (!FSettings) return false;
    FSettings->sync();
    const bool ok = FSettings->status() == QSettings::NoError;
    FSettings.reset();
    return ok;
}

std::string IniSettingsStore::Location() const { return FFilePath.toStdString(); }

QString UserSettingsFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Velmora/Pixtrim.conf");
}

}  // namespace pixtrim
