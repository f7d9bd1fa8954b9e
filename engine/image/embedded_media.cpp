#include "image/embedded_media.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

namespace pixtrim {
namespace {

using std::size_t;

// Bounds-checked reads over one byte range; every accessor answers "no" for
// anything outside it.
class Bytes {
public:
    explicit Bytes(std::span<const uint8_t> data) : data_(data) {}
    size_t size() const { return data_.size(); }
    bool has(size_t offset, size_t count) const {
        return offset <= data_.size() && count <= data_.size() - offset;
    }
    uint8_t at(size_t offset) const { return data_[offset]; }
    std::span<const uint8_t> sub(size_t offset, size_t count) const {
        return data_.subspan(offset, count);
    }
    std::span<const uint8_t> from(size_t offset) const { return data_.subspan(offset); }
    bool startsWith(size_t offset, std::string_view text) const {
        return has(offset, text.size()) &&
               std::memcmp(data_.data() + offset, text.data(), text.size()) == 0;
    }
    uint32_t be16(size_t offset) const { return uint32_t{at(offset)} << 8 | at(offset + 1); }
    uint32_t be32(size_t offset) const { return be16(offset) << 16 | be16(offset + 2); }

private:
    std::span<const uint8_t> data_;
};

std::string_view asText(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

// What the header announces and what the trailer shows.
struct Findings {
    bool video = false;
    bool gainMap = false;
    bool depthMap = false;
    bool otherImages = false;    // named by a container item
    bool unnamedImages = false;  // an MPF index or JPEGs after the picture, if nothing names them
    bool allPreviews = true;     // every further MPF image is a large thumbnail
    bool samsung = false;
};

// ---- XMP: a text search, not an XML parser. Prefixes are the ones the
// writers use; a property is matched by its local name after any prefix, in
// attribute form (Prefix:Name="value") or element form (<Prefix:Name>value<).

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Calls `onValue` with the value of every occurrence of ":<name>" as a property.
template <class OnValue>
void forEachProperty(std::string_view xmp, std::string_view name, OnValue onValue) {
    for (size_t at = xmp.find(name); at != std::string_view::npos; at = xmp.find(name, at + 1)) {
        if (at == 0 || xmp[at - 1] != ':') continue;
        size_t p = at + name.size();
        if (p >= xmp.size()) return;
        if (xmp[p] == '>') {  // element form; a closing tag yields blank text
            const size_t end = xmp.find('<', p + 1);
            if (end == std::string_view::npos) return;
            onValue(trim(xmp.substr(p + 1, end - p - 1)));
            continue;
        }
        while (p < xmp.size() && isSpace(xmp[p])) ++p;
        if (p >= xmp.size() || xmp[p] != '=') continue;  // a longer name, or text
        ++p;
        while (p < xmp.size() && isSpace(xmp[p])) ++p;
        if (p >= xmp.size() || (xmp[p] != '"' && xmp[p] != '\'')) continue;
        const size_t end = xmp.find(xmp[p], p + 1);
        if (end == std::string_view::npos) return;
        onValue(trim(xmp.substr(p + 1, end - p - 1)));
    }
}

bool isTrue(std::string_view v) {
    if (v == "1") return true;
    constexpr std::string_view kTrue = "true";
    return v.size() == kTrue.size() && std::equal(v.begin(), v.end(), kTrue.begin(),
                                                  [](char a, char b) { return (a | 0x20) == b; });
}

void readXmp(std::string_view xmp, Findings &f) {
    for (std::string_view flag : {"MotionPhoto", "MicroVideo"}) {
        forEachProperty(xmp, flag, [&](std::string_view v) { f.video |= isTrue(v); });
    }
    // The container directory: one item per part of the file.
    forEachProperty(xmp, "Semantic", [&](std::string_view v) {
        if (v == "MotionPhoto") {
            f.video = true;
        } else if (v == "GainMap") {
            f.gainMap = true;
        } else if (v == "Depth") {
            f.depthMap = true;
        } else if (!v.empty() && v != "Primary") {
            f.otherImages = true;
        }
    });
    if (xmp.find("http://ns.adobe.com/hdr-gain-map/1.0/") != std::string_view::npos ||
        xmp.find("hdrgm:") != std::string_view::npos ||
        xmp.find("http://ns.apple.com/HDRGainMap/1.0/") != std::string_view::npos) {
        f.gainMap = true;
    }
}

// ---- MPF: a TIFF structure after "MPF\0"; its first IFD is the MP index.

struct MpIndex {
    uint32_t images = 0;
    bool allPreviews = true;  // every image after the first is a large thumbnail
};

MpIndex readMpIndex(const Bytes tiff) {
    MpIndex index;
    if (!tiff.has(0, 8)) return index;
    bool little;
    if (tiff.at(0) == 'I' && tiff.at(1) == 'I') {
        little = true;
    } else if (tiff.at(0) == 'M' && tiff.at(1) == 'M') {
        little = false;
    } else {
        return index;
    }
    auto u16 = [&](size_t o) {
        const uint32_t a = tiff.at(o), b = tiff.at(o + 1);
        return little ? a | b << 8 : a << 8 | b;
    };
    auto u32 = [&](size_t o) {
        return little ? u16(o) | u16(o + 2) << 16 : u16(o) << 16 | u16(o + 2);
    };
    if (u16(2) != 42) return index;
    const size_t ifd = u32(4);
    if (!tiff.has(ifd, 2)) return index;
    const size_t entries = u16(ifd);
    uint32_t declared = 0, listed = 0;
    size_t entryList = 0;
    for (size_t i = 0; i < entries; ++i) {
        const size_t entry = ifd + 2 + 12 * i;
        if (!tiff.has(entry, 12)) break;  // truncated directory: keep what was read
        const uint32_t tag = u16(entry), count = u32(entry + 4);
        if (tag == 0xB001 && count == 1) {  // NumberOfImages, LONG
            declared = u32(entry + 8);
        } else if (tag == 0xB002) {  // MPEntry, 16 bytes per image
            listed = count / 16;
            entryList = count > 4 ? u32(entry + 8) : entry + 8;
        }
    }
    index.images = std::max(declared, listed);
    // Image attribute bits 0..23: the type; 0x010001 and 0x010002 are large thumbnails.
    for (uint32_t i = 1; i < listed; ++i) {
        const size_t e = entryList + 16 * size_t{i};
        if (!tiff.has(e, 16)) {
            index.allPreviews = false;
            break;
        }
        const uint32_t type = u32(e) & 0xFFFFFF;
        if (type != 0x010001 && type != 0x010002) index.allPreviews = false;
    }
    if (declared > listed) index.allPreviews = false;  // images the list does not describe
    return index;
}

// ---- The marker walk.

constexpr std::string_view kXmp{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view kExtendedXmp{"http://ns.adobe.com/xmp/extension/\0", 35};
constexpr size_t kExtendedXmpHeader = 32 + 4 + 4;  // GUID, full length, offset
constexpr std::string_view kMpf{"MPF\0", 4};

bool isStandalone(uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

// SOF0..SOF15 without DHT (C4), JPG (C8) and DAC (CC).
bool isFrame(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Reads the next marker from `pos`: its code, and `pos` moved past it. As
// libjpeg does, bytes before the next marker are skipped as extraneous (a
// 0xFF 0x00 pair among them) and fill bytes before the code are skipped. False
// when the data ends first.
bool readMarker(const Bytes file, size_t &pos, uint8_t &marker) {
    const uint8_t *const data = file.sub(0, file.size()).data();
    for (;;) {
        if (pos >= file.size()) return false;
        const void *ff = std::memchr(data + pos, 0xFF, file.size() - pos);
        if (ff == nullptr) return false;
        pos = static_cast<size_t>(static_cast<const uint8_t *>(ff) - data);
        while (file.has(pos, 1) && file.at(pos) == 0xFF) ++pos;
        if (!file.has(pos, 1)) return false;
        marker = file.at(pos++);
        if (marker != 0x00) return true;
    }
}

// Reads the length of the segment of `marker` at `pos`; false when it is out
// of range. libjpeg takes a length below 2 in an APPn or COM segment for an
// empty one and reads on right after the length field.
bool segmentLength(const Bytes file, size_t pos, uint8_t marker, size_t &length) {
    if (!file.has(pos, 2)) return false;
    length = file.be16(pos);
    if (length < 2 && ((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE)) length = 2;
    return length >= 2 && file.has(pos, length);
}

// From just after an SOI: the segments up to the first scan, the XMP and MPF
// among them read into `f` and `mpf` when given. Returns the offset after the
// first SOS header, or nullopt when the header is damaged or cut short, or has
// no frame header before its scan (libjpeg refuses such a file).
std::optional<size_t> readHeader(const Bytes file, size_t pos, Findings *f, MpIndex *mpf) {
    bool frame = false;
    for (;;) {
        uint8_t marker;
        if (!readMarker(file, pos, marker)) return std::nullopt;
        if (marker == 0xD9 || marker == 0xD8) return std::nullopt;
        if (isStandalone(marker)) continue;
        size_t length;
        if (!segmentLength(file, pos, marker, length)) return std::nullopt;
        const Bytes payload(file.sub(pos + 2, length - 2));
        pos += length;
        frame |= isFrame(marker);
        if (marker == 0xDA) return frame ? std::optional<size_t>(pos) : std::nullopt;
        if (f == nullptr || mpf == nullptr) continue;
        if (marker == 0xE1 && payload.startsWith(0, kXmp)) {
            readXmp(asText(payload.from(kXmp.size())), *f);
        } else if (marker == 0xE1 && payload.startsWith(0, kExtendedXmp) &&
                   payload.has(kExtendedXmp.size(), kExtendedXmpHeader)) {
            readXmp(asText(payload.from(kExtendedXmp.size() + kExtendedXmpHeader)), *f);
        } else if (marker == 0xE2 && payload.startsWith(0, kMpf) && mpf->images == 0) {
            *mpf = readMpIndex(Bytes(payload.from(kMpf.size())));
        }
    }
}

// From just after an SOS header: skips scan data and the segments between
// scans up to the EOI of the picture. Returns the offset after the EOI, or
// nullopt when the data ends or is damaged first.
std::optional<size_t> findPictureEnd(const Bytes file, size_t pos) {
    const uint8_t *const data = file.sub(0, file.size()).data();
    for (;;) {
        // Scan data: a 0xFF is followed by 0x00 (stuffing), RSTn, fill, or a
        // marker. Extraneous bytes after the scan read as scan data.
        for (;;) {
            if (pos >= file.size()) return std::nullopt;
            const void *ff = std::memchr(data + pos, 0xFF, file.size() - pos);
            if (ff == nullptr) return std::nullopt;
            pos = static_cast<size_t>(static_cast<const uint8_t *>(ff) - data);
            size_t next = pos + 1;
            while (file.has(next, 1) && file.at(next) == 0xFF) ++next;
            if (!file.has(next, 1)) return std::nullopt;
            const uint8_t code = file.at(next);
            if (code == 0x00 || (code >= 0xD0 && code <= 0xD7)) {
                pos = next + 1;
                continue;
            }
            break;
        }
        // Segments up to the next scan or the end.
        for (;;) {
            uint8_t marker;
            if (!readMarker(file, pos, marker)) return std::nullopt;
            if (marker == 0xD9) return pos;
            if (marker == 0xD8) return std::nullopt;
            if (isStandalone(marker)) continue;
            size_t length;
            if (!segmentLength(file, pos, marker, length)) return std::nullopt;
            pos += length;
            if (marker == 0xDA) break;
        }
    }
}

// The walk of a whole JPEG starting at `soi`: the offset after its EOI, or
// nullopt.
std::optional<size_t> findJpegEnd(const Bytes file, size_t soi) {
    if (!file.startsWith(soi, "\xFF\xD8")) return std::nullopt;
    const std::optional<size_t> scan = readHeader(file, soi + 2, nullptr, nullptr);
    return scan ? findPictureEnd(file, *scan) : std::nullopt;
}

// Whether an MP4 file's first box, 'ftyp', starts within the first few bytes
// of `from`: a 32-bit size of at least its 8-byte header and a major brand in
// ASCII after the type, or the size 1 and a 64-bit size of at least 16 after
// the type. The size field may begin with zeros that were taken for padding:
// it is read before `from`, but not before `floor`.
bool startsMp4(const Bytes file, size_t floor, size_t from) {
    constexpr size_t kSlack = 64;  // bytes a writer may leave before the video
    for (size_t p = std::max(from, floor + 4); p <= from + kSlack && file.has(p, 4); ++p) {
        if (!file.startsWith(p, "ftyp")) continue;
        const uint32_t size = file.be32(p - 4);
        if (size == 1) {  // a 64-bit size follows the type
            const bool sized =
                file.has(p + 4, 8) && (file.be32(p + 4) != 0 || file.be32(p + 8) >= 16);
            if (sized) return true;
            continue;
        }
        if (size < 8 || !file.has(p + 4, 4)) continue;
        bool ascii = true;
        for (size_t i = p + 4; i < p + 8; ++i) ascii &= file.at(i) >= 0x20 && file.at(i) < 0x7F;
        if (ascii) return true;
    }
    return false;
}

bool contains(std::span<const uint8_t> bytes, std::string_view needle) {
    const std::string_view text = asText(bytes);
    return std::search(text.begin(), text.end(),
                       std::boyer_moore_horspool_searcher(needle.begin(), needle.end())) !=
           text.end();
}

std::string joinParts(const std::vector<std::string_view> &parts) {
    std::string phrase;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) phrase += i + 1 == parts.size() ? " and " : ", ";
        phrase += parts[i];
    }
    return phrase;
}

std::optional<std::string> describe(const Bytes file) {
    if (!file.has(0, 2) || file.at(0) != 0xFF || file.at(1) != 0xD8) return std::nullopt;
    Findings f;
    MpIndex mpf;
    const std::optional<size_t> scan = readHeader(file, 2, &f, &mpf);
    if (!scan) return std::nullopt;

    const std::optional<size_t> end = findPictureEnd(file, *scan);
    // After the picture: padding (0x00 and 0xFF bytes, a stray EOI) and
    // further JPEGs, each walked to its EOI; `rest` starts at the first byte
    // that is neither.
    uint32_t trailerImages = 0;
    size_t rest = end.value_or(file.size());
    while (end && file.has(rest, 1)) {
        if (file.startsWith(rest, "\xFF\xD8\xFF")) {
            ++trailerImages;
            const std::optional<size_t> next = findJpegEnd(file, rest);
            if (!next) break;
            rest = *next;
        } else if (file.at(rest) == 0x00 || file.at(rest) == 0xFF) {
            rest += file.startsWith(rest, "\xFF\xD9") ? 2 : 1;
        } else {
            break;
        }
    }
    const bool otherData = end && rest < file.size();
    if (end && trailerImages == 0 && !otherData) return std::nullopt;  // nothing but padding

    if (otherData && startsMp4(file, *end, rest)) f.video = true;
    const std::span<const uint8_t> trailer = file.from(end.value_or(*scan));
    if (file.size() >= 4 && Bytes(file.from(file.size() - 4)).startsWith(0, "SEFT")) {
        f.samsung = true;
        if (contains(trailer, "MotionPhoto_Data")) f.video = true;
    }
    if ((mpf.images > 1 || trailerImages > 0) && !f.gainMap && !f.depthMap) {
        f.unnamedImages = true;
        // The JPEGs after the picture are images the MPF index names, at
        // most as many as it names besides the first.
        f.allPreviews = mpf.images > 1 && mpf.allPreviews && trailerImages < mpf.images;
    }

    std::vector<std::string_view> parts;
    if (f.video) parts.push_back("a motion photo's video");
    if (f.gainMap) parts.push_back("an HDR gain map");
    if (f.depthMap) parts.push_back("a depth map");
    // Camera previews (large thumbnails of the same picture) are no data of
    // the user's: a file holding only those is recompressed like any other.
    if (f.otherImages || (f.unnamedImages && !f.allPreviews))
        parts.push_back("more than one image");
    if (f.samsung && !f.video) parts.push_back("Samsung camera data");
    // Bytes after the picture that nothing above explains are the user's
    // all the same (an appended archive, another program's data).
    if (parts.empty() && otherData) parts.push_back("other data after the picture");
    if (parts.empty()) return std::nullopt;
    return joinParts(parts);
}

}  // namespace

std::optional<std::string> DescribeEmbeddedMedia(std::span<const uint8_t> file) {
    try {
        return describe(Bytes(file));
    } catch (...) {  // only an allocation of the phrase can fail
        return std::nullopt;
    }
}

}  // namespace pixtrim
