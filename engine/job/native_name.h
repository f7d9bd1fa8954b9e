#pragma once
// File names between the system and the job's QString paths, without loss.
//
// On POSIX a name is a string of bytes that need not be UTF-8. Valid UTF-8
// decodes as usual; each byte of an invalid sequence (always 0x80-0xFF)
// becomes the lone surrogate U+DC00 + byte, which no valid UTF-8 decodes to,
// and encoding maps those surrogates back to their bytes. A name taken from
// the system therefore reaches the system again byte for byte. On Windows a
// name is UTF-16 and the engine's native form is its UTF-8.
//
// Such a QString must never be encoded with toUtf8(), toLocal8Bit() or handed
// to QFile/QFileInfo: they would turn the escaped bytes into '?'. Show it with
// ReadableName, reach the file system through NativeFromName.

#include <string>
#include <string_view>

#include <QString>

namespace pixtrim {

// The name a native path (bytes from the system) has inside the job.
QString NameFromNative(std::string_view native);

// The native path (for open, stat, the image layer) of a job path.
std::string NativeFromName(const QString &name);

// The lossless byte codec itself, the same on every platform.
QString DecodeUtf8Escaped(std::string_view bytes);
std::string EncodeUtf8Escaped(const QString &text);

// A job path as the log shows it: an escaped byte reads "\xFF", a control
// character (below U+0020, and U+007F) "\x0A", a C1 control character
// (U+0080-U+009F) "\u0085", any other lone surrogate "\uD800", a line or
// paragraph separator or a bidirectional control (U+2028, U+2029,
// U+202A-U+202E, U+2066-U+2069, U+200E, U+200F, U+061C) "\u2028";
// everything else is unchanged.
// Meant for reading: a backslash in the name itself is not escaped.
QString ReadableName(const QString &name);

// Native text that may hold names (an error message) in readable form.
QString ReadableText(std::string_view native);

}  // namespace pixtrim
