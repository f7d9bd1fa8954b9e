#include "ini_store.h"

#include <algorithm>

#include <QByteArrayView>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

namespace pixtrim {

namespace {

QString Key(std::string_view name) {
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

// The regular file behind `path`: the path itself, or the file a link there
// points to. Decided from the file's kind alone, nothing is opened.
struct FileBehind {
    QString file;         // "" when there is none to use
    std::string problem;  // why not; "" when nothing is at the path at all
};

FileBehind RegularFileBehind(const QString &path) {
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString target = info.canonicalFilePath();  // "" for a dangling link or a loop
        if (target.isEmpty()) return {{}, "Verknüpfung ins Leere"};
        if (!QFileInfo(target).isFile()) return {{}, "Verknüpfung auf etwas anderes als eine gewöhnliche Datei"};
        return {target, {}};
    }
    if (!info.exists()) return {};
    if (!info.isFile()) return {{}, "keine gewöhnliche Datei"};
    return {path, {}};
}

// A folder's name is bytes that need not be UTF-8 (POSIX). In the file's
// text, valid UTF-8 stands as it is and each byte of an invalid sequence as
// the lone surrogate U+DC00 + byte, which no valid UTF-8 decodes to; it is
// written as a "\x" escape, which QSettings reads back as that code unit.
constexpr char16_t kEscapedByteBase = 0xDC00;

bool IsEscapedByte(char16_t u) {
    return u >= kEscapedByteBase + 0x80 && u <= kEscapedByteBase + 0xFF;
}

// Length of the UTF-8 sequence the lead byte announces (1 for a byte that
// leads none).
qsizetype SequenceLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

QString TextFromBytes(std::string_view bytes) {
    QString text;
    const QByteArrayView all(bytes.data(), static_cast<qsizetype>(bytes.size()));
    qsizetype i = 0;
    while (i < all.size()) {
        const qsizetype length =
            std::min(SequenceLength(static_cast<unsigned char>(all[i])), all.size() - i);
        const QByteArrayView sequence = all.sliced(i, length);
        if (sequence.isValidUtf8()) {
            text += QString::fromUtf8(sequence);
            i += length;
        } else {
            text +=
                QChar(static_cast<char16_t>(kEscapedByteBase + static_cast<unsigned char>(all[i])));
            ++i;
        }
    }
    return text;
}

std::string BytesFromText(const QString &text) {
    std::string bytes;
    qsizetype runStart = 0;
    const auto flushRun = [&](qsizetype end) {
        bytes += text.sliced(runStart, end - runStart).toStdString();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        const bool paired = i > 0 && QChar::isHighSurrogate(text[i - 1].unicode());
        if (IsEscapedByte(u) && !paired) {
            flushRun(i);
            bytes += static_cast<char>(u - kEscapedByteBase);
            runStart = i + 1;
        }
    }
    flushRun(text.size());
    return bytes;
}

// `text` in the form QSettings reads back as exactly this text: quoted, so
// commas, semicolons and blanks at either end stay text; '"' and '\'
// escaped; control characters and escaped bytes as "\x" escapes, so the
// value stays on its line; a leading '@' doubled (QSettings takes "@..." as
// a typed value).
QByteArray IniTextValue(const QString &text) {
    QByteArray out("\"");
    if (text.startsWith(QLatin1Char('@'))) out += '@';
    bool afterHex = false;  // a hex escape takes every hex digit that follows
    // Runs of text as UTF-8, each escaped byte as a marker byte 0xFF that
    // valid UTF-8 never holds, followed by the byte itself.
    QByteArray utf8;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (IsEscapedByte(u)) {  // a low surrogate of a pair is taken with its high one
            utf8 += '\xFF';
            utf8 += static_cast<char>(u - kEscapedByteBase);
            continue;
        }
        const bool pair = QChar::isHighSurrogate(u) && i + 1 < text.size() &&
                          QChar::isLowSurrogate(text[i + 1].unicode());
        const qsizetype units = pair ? 2 : 1;
        utf8 += QStringView(text).sliced(i, units).toUtf8();
        i += units - 1;
    }
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        const auto u = static_cast<unsigned char>(c);
        const bool hexDigit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (u == 0xFF && i + 1 < utf8.size()) {
            out += "\\x" +
                   QByteArray::number(kEscapedByteBase + static_cast<unsigned char>(utf8[++i]), 16);
            afterHex = true;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (u < 0x20 || u == 0x7F || (afterHex && hexDigit)) {
            out += "\\x" + QByteArray::number(u, 16);
            afterHex = true;
            continue;
        } else {
            out += c;
        }
        afterHex = false;
    }
    out += '"';
    return out;
}

}  // namespace

IniSettingsStore::IniSettingsStore(QString filePath) : FFilePath(std::move(filePath)) {}

IniSettingsStore::~IniSettingsStore() = default;

bool IniSettingsStore::OpenForLoading() {
    FSettings.reset();
    const FileBehind behind = RegularFileBehind(FFilePath);
    FProblem = behind.problem;
    if (behind.file.isEmpty()) return false;
    const QFileInfo info(behind.file);
    if (info.size() > kSettingsFileCap) {
        FProblem = "größer als " + std::to_string(kSettingsFileCap / 1024) + " KiB";
        return false;
    }
    if (!info.isReadable()) {
        FProblem = "nicht lesbar";
        return false;
    }
    auto settings = std::make_unique<QSettings>(behind.file, QSettings::IniFormat);
    // A format error still leaves the lines that could be parsed readable.
    if (settings->status() == QSettings::AccessError) {
        FProblem = "nicht lesbar";
        return false;
    }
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
    // Text as written, surrounding blanks included (a folder may have them),
    // escaped bytes as the bytes they stand for.
    const auto text = ReadText(Key(name));
    if (!text) return std::nullopt;
    return BytesFromText(*text);
}

std::optional<int32_t> IniSettingsStore::ReadInteger(std::string_view name) {
    const auto text = ReadPlain(name);
    if (!text) return std::nullopt;
    bool ok = false;
    const int n = text->toInt(&ok);  // beyond 32 bits: not a number here
    if (!ok) return std::nullopt;
    return n;
}

// The old file is not read: its lines are not carried over, and a path
// that is no regular file is refused before anything is opened.
bool IniSettingsStore::OpenForSaving() {
    FSettings.reset();
    FLines.clear();
    FTarget.clear();
    const FileBehind behind = RegularFileBehind(FFilePath);
    FProblem = behind.problem;
    if (!FProblem.empty()) return false;
    const QString target = behind.file.isEmpty() ? FFilePath : behind.file;
    if (!QDir().mkpath(QFileInfo(target).path())) {
        FProblem = "Ordner kann nicht angelegt werden";
        return false;
    }
    FTarget = target;
    return true;
}

bool IniSettingsStore::Write(std::string_view name, QByteArray value) {
    if (FTarget.isEmpty()) return false;
    FLines[QByteArray(name.data(), static_cast<qsizetype>(name.size()))] = std::move(value);
    return true;
}

bool IniSettingsStore::WriteSwitch(std::string_view name, bool on) {
    return Write(name, on ? QByteArrayLiteral("true") : QByteArrayLiteral("false"));
}

bool IniSettingsStore::WriteRate(std::string_view name, double rate) {
    return Write(name, QByteArray::number(rate, 'g', QLocale::FloatingPointShortest));
}

bool IniSettingsStore::WriteText(std::string_view name, std::string_view utf8) {
    return Write(name, IniTextValue(TextFromBytes(utf8)));
}

bool IniSettingsStore::WriteInteger(std::string_view name, int32_t value) {
    return Write(name, QByteArray::number(value));
}

// Through a temporary file beside the target, synced and renamed over it:
// the old file stays whole until the new one is complete. Unbuffered, so a
// write the file system refuses (a full disk, a file size limit) fails here
// and the temporary is dropped instead of being renamed over the old file.
bool IniSettingsStore::FinishSaving() {
    if (FTarget.isEmpty()) return false;
    QByteArray text("[General]\n");
    for (const auto &[key, value] : FLines) text += key + '=' + value + '\n';
    QSaveFile out(FTarget);
    out.setDirectWriteFallback(false);
    bool ok = out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
              out.write(text) == text.size() && out.error() == QFileDevice::NoError;
    if (ok) {
        ok = out.commit();
    } else if (out.isOpen()) {
        FProblem = out.errorString().toStdString();
        out.cancelWriting();
    }
    if (!ok && FProblem.empty()) FProblem = out.errorString().toStdString();
    FTarget.clear();
    FLines.clear();
    return ok;
}

std::string IniSettingsStore::Location() const { return FFilePath.toStdString(); }

QString UserSettingsFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Velmora/Pixtrim.conf");
}

}  // namespace pixtrim
