#include "job/native_name.h"

#include <cstdint>

namespace pixtrim {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // + byte 0x80-0xFF: U+DC80-U+DCFF

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at the start of `s` (Unicode's
// table of well-formed byte sequences: no overlong forms, no surrogates,
// nothing above U+10FFFF), or 0 when it is not one. Sets `code`.
size_t SequenceLength(std::string_view s, char32_t &code) {
    const auto at = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = at(0);
    if (b0 < 0x80) {
        code = b0;
        return 1;
    }
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        code = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        code = b0 & 0x0F;
        if (b0 == 0xE0) low = 0xA0;   // overlong below U+0800
        if (b0 == 0xED) high = 0x9F;  // U+D800-U+DFFF
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        code = b0 & 0x07;
        if (b0 == 0xF0) low = 0x90;   // overlong below U+10000
        if (b0 == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (s.size() < length) return 0;
    if (at(1) < low || at(1) > high) return 0;
    for (size_t i = 1; i < length; ++i) {
        if (!IsContinuation(at(i))) return 0;
        code = (code << 6) | (at(i) & 0x3F);
    }
    return length;
}

void AppendUtf8(std::string &out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Characters that would end the log's row in a viewer that honours them
// (line and paragraph separators) or show its text in another order
// (bidirectional embeddings, overrides and isolates, and the marks that
// turn the direction of the characters around them: LRM, RLM, ALM).
bool BreaksTheRow(char16_t u) {
    return u == 0x2028 || u == 0x2029 || (u >= 0x202A && u <= 0x202E) ||
           (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F || u == 0x061C;
}

// U+0080-U+009F: NEL ends a line in some viewers, CSI starts a terminal
// escape sequence. Shown as "\u0085", not "\x85", which would read like
// an escaped byte of an invalid name.
bool IsC1Control(char16_t u) { return u >= 0x80 && u <= 0x9F; }

bool IsEscapedByte(char16_t u) { return u >= kEscapeBase + 0x80 && u <= kEscapeBase + 0xFF; }

QString Hex(unsigned value, int digits) {
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

QString DecodeUtf8Escaped(std::string_view bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    while (!bytes.empty()) {
        char32_t code = 0;
        size_t length = SequenceLength(bytes, code);
        if (length == 0) {
            // One byte of an invalid sequence; the next byte starts afresh.
            code = kEscapeBase + static_cast<unsigned char>(bytes.front());
            length = 1;
        }
        if (code >= 0x10000) {
            text += QChar(QChar::highSurrogate(code));
            text += QChar(QChar::lowSurrogate(code));
        } else {
            text += QChar(static_cast<char16_t>(code));
        }
        bytes.remove_prefix(length);
    }
    return text;
}

std::string EncodeUtf8Escaped(const QString &text) {
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            AppendUtf8(out, QChar::surrogateToUcs4(u, text[i + 1].unicode()));
            ++i;
        } else if (IsEscapedByte(u)) {
            out += static_cast<char>(u - kEscapeBase);
        } else if (QChar::isSurrogate(u)) {
            AppendUtf8(out, 0xFFFD);  // no bytes stand for it
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

QString ReadableName(const QString &name) {
    QString shown;
    shown.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t u = name[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < name.size() &&
            QChar::isLowSurrogate(name[i + 1].unicode())) {
            shown += name[i];
            shown += name[++i];
        } else if (IsEscapedByte(u)) {
            shown += QStringLiteral("\\x") + Hex(u - kEscapeBase, 2);
        } else if (QChar::isSurrogate(u)) {
            shown += QStringLiteral("\\u") + Hex(u, 4);
        } else if (u < 0x20 || u == 0x7F) {
            shown += QStringLiteral("\\x") + Hex(u, 2);
        } else if (IsC1Control(u) || BreaksTheRow(u)) {
            shown += QStringLiteral("\\u") + Hex(u, 4);
        } else {
            shown += name[i];
        }
    }
    return shown;
}

QString ReadableText(std::string_view native) { return ReadableName(NameFromNative(native)); }

}  // namespace pixtrim
