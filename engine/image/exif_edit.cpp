#include "image/exif_edit.h"

#include <algorithm>
#include <cstddef>

namespace pixtrim {
namespace {

constexpr uint32_t kShort = 3;
constexpr uint32_t kLong = 4;
constexpr uint32_t kSlong = 9;
constexpr uint32_t kIfdType = 13;

constexpr uint32_t kOrientation = 0x0112;
constexpr uint32_t kExifIfd = 0x8769;
constexpr uint32_t kGpsIfd = 0x8825;
constexpr uint32_t kInteropIfd = 0xA005;
constexpr uint32_t kPixelX = 0xA002;
constexpr uint32_t kPixelY = 0xA003;

// Entries whose values are offsets to data this code does not follow: with
// any of them present, no byte range can be known to be unused.
bool pointsElsewhere(uint32_t tag, uint32_t type) {
    if (type == kIfdType) return tag != kExifIfd && tag != kGpsIfd && tag != kInteropIfd;
    switch (tag) {
        case 0x0111:  // StripOffsets
        case 0x0144:  // TileOffsets
        case 0x014A:  // SubIFDs
        case 0x0201:  // JPEGInterchangeFormat (a thumbnail outside IFD1)
            return true;
        default:
            return false;
    }
}

uint64_t typeSize(uint32_t type) {
    switch (type) {
        case 1:
        case 2:
        case 6:
        case 7:
            return 1;
        case 3:
        case 8:
            return 2;
        case 4:
        case 9:
        case 11:
        case 13:
            return 4;
        case 5:
        case 10:
        case 12:
            return 8;
        default:
            return 0;  // unknown: its size cannot be told
    }
}

class Tiff {
public:
    explicit Tiff(std::vector<uint8_t> &d) : d_(d) {}

    bool readHeader() {
        if (!has(0, 8)) return false;
        if (d_[0] == 'I' && d_[1] == 'I') {
            little_ = true;
        } else if (d_[0] == 'M' && d_[1] == 'M') {
            little_ = false;
        } else {
            return false;
        }
        return u16(2) == 42;
    }

    bool has(uint64_t offset, uint64_t count) const {
        return offset <= d_.size() && count <= d_.size() - offset;
    }
    uint32_t u16(std::size_t o) const {
        const uint32_t a = d_[o], b = d_[o + 1];
        return little_ ? a | b << 8 : a << 8 | b;
    }
    uint32_t u32(std::size_t o) const {
        return little_ ? u16(o) | u16(o + 2) << 16 : u16(o) << 16 | u16(o + 2);
    }
    void put16(std::size_t o, uint32_t v) {
        d_[o + (little_ ? 0 : 1)] = static_cast<uint8_t>(v);
        d_[o + (little_ ? 1 : 0)] = static_cast<uint8_t>(v >> 8);
    }
    void put32(std::size_t o, uint32_t v) {
        put16(o + (little_ ? 0 : 2), v & 0xFFFF);
        put16(o + (little_ ? 2 : 0), v >> 16);
    }
    std::size_t size() const { return d_.size(); }
    void cut(std::size_t size) { d_.resize(size); }

private:
    std::vector<uint8_t> &d_;
    bool little_ = true;
};

// An image file directory whose entries lie inside the structure, followed
// by its next-directory offset; a directory that ends exactly where the
// structure ends has none (writers that cut the structure after the last
// directory leave it out), which means no next directory.
struct Ifd {
    std::size_t offset = 0;
    std::size_t count = 0;
    bool hasNext = true;
    std::size_t entry(std::size_t i) const { return offset + 2 + 12 * i; }
    std::size_t next() const { return entry(count); }
    std::size_t end() const { return next() + (hasNext ? 4 : 0); }
};

std::optional<Ifd> readIfd(const Tiff &t, uint64_t offset) {
    if (offset < 8 || !t.has(offset, 2)) return std::nullopt;
    Ifd ifd{static_cast<std::size_t>(offset), t.u16(static_cast<std::size_t>(offset))};
    if (!t.has(ifd.offset + 2, 12 * ifd.count)) return std::nullopt;
    ifd.hasNext = ifd.next() != t.size();
    if (ifd.hasNext && !t.has(ifd.next(), 4)) return std::nullopt;
    return ifd;
}

// The entry with `tag`, or nullopt.
std::optional<std::size_t> findEntry(const Tiff &t, const Ifd &ifd, uint32_t tag) {
    for (std::size_t i = 0; i < ifd.count; ++i) {
        if (t.u16(ifd.entry(i)) == tag) return ifd.entry(i);
    }
    return std::nullopt;
}

// The directory an entry points to (a LONG or IFD of count 1).
std::optional<Ifd> subIfd(const Tiff &t, const Ifd &ifd, uint32_t tag) {
    const auto entry = findEntry(t, ifd, tag);
    if (!entry) return std::nullopt;
    const uint32_t type = t.u16(*entry + 2);
    if ((type != kLong && type != kIfdType) || t.u32(*entry + 4) != 1) return std::nullopt;
    return readIfd(t, t.u32(*entry + 8));
}

// Sets a SHORT, LONG or SLONG entry of count 1; false when the entry is of
// another form or the value does not fit.
bool setNumber(Tiff &t, std::size_t entry, uint32_t value) {
    if (t.u32(entry + 4) != 1) return false;
    switch (t.u16(entry + 2)) {
        case kShort:
            if (value > 0xFFFF) return false;
            t.put16(entry + 8, value);
            t.put16(entry + 10, 0);
            return true;
        case kLong:
            t.put32(entry + 8, value);
            return true;
        case kSlong:
            if (value > 0x7FFFFFFF) return false;
            t.put32(entry + 8, value);
            return true;
        default:
            return false;
    }
}

// Widens `end` to the end of the directory and of every value stored outside
// it; false when a value's size cannot be told, lies outside the structure,
// or points to data not followed here.
bool extendTo(const Tiff &t, const Ifd &ifd, std::size_t &end) {
    end = std::max(end, ifd.end());
    for (std::size_t i = 0; i < ifd.count; ++i) {
        const std::size_t e = ifd.entry(i);
        const uint32_t tag = t.u16(e), type = t.u16(e + 2);
        if (pointsElsewhere(tag, type)) return false;
        const uint64_t unit = typeSize(type);
        if (unit == 0) return false;
        const uint64_t bytes = unit * t.u32(e + 4);
        if (bytes <= 4) continue;
        const uint32_t at = t.u32(e + 8);
        if (!t.has(at, bytes)) return false;
        end = std::max(end, static_cast<std::size_t>(at + bytes));
    }
    return true;
}

// Where the structure may end without IFD1: after everything IFD0, the Exif,
// GPS and interoperability directories use; nullopt when that cannot be
// told.
std::optional<std::size_t> endWithoutThumbnail(const Tiff &t, const Ifd &ifd0) {
    std::size_t end = 8;
    if (!extendTo(t, ifd0, end)) return std::nullopt;
    std::optional<Ifd> exif;
    for (const uint32_t tag : {kExifIfd, kGpsIfd}) {
        if (!findEntry(t, ifd0, tag)) continue;
        const auto sub = subIfd(t, ifd0, tag);
        if (!sub || !extendTo(t, *sub, end)) return std::nullopt;
        if (tag == kExifIfd) exif = sub;
    }
    if (exif && findEntry(t, *exif, kInteropIfd)) {
        const auto interop = subIfd(t, *exif, kInteropIfd);
        if (!interop || !extendTo(t, *interop, end)) return std::nullopt;
    }
    return end;
}

bool makeUpright(Tiff &t, const Ifd &ifd0) {
    // Every orientation entry: a reader that takes a second one must not
    // turn the upright picture again.
    for (std::size_t i = 0; i < ifd0.count; ++i) {
        if (t.u16(ifd0.entry(i)) == kOrientation && !setNumber(t, ifd0.entry(i), 1)) return false;
    }
    const uint32_t ifd1 = ifd0.hasNext ? t.u32(ifd0.next()) : 0;
    if (ifd1 == 0) return true;
    // Everything kept ends before IFD1 (a camera writes the thumbnail
    // last): those bytes go. Otherwise IFD1 is only unlinked.
    const auto end = endWithoutThumbnail(t, ifd0);
    t.put32(ifd0.next(), 0);
    if (end && *end <= ifd1) t.cut(*end);
    return true;
}

// A size written in another form than a number is left as it is: it is
// no reason to lose the rest.
void setPixelSize(Tiff &t, const Ifd &ifd0, uint32_t width, uint32_t height) {
    const auto exif = subIfd(t, ifd0, kExifIfd);
    if (!exif) return;
    for (const auto &[tag, value] : {std::pair{kPixelX, width}, std::pair{kPixelY, height}}) {
        if (const auto entry = findEntry(t, *exif, tag)) setNumber(t, *entry, value);
    }
}

}  // namespace

bool editExifTiff(std::vector<uint8_t> &tiff, const ExifEdits &edits) {
    Tiff t(tiff);
    if (!t.readHeader()) return false;
    const auto ifd0 = readIfd(t, t.u32(4));
    if (!ifd0) return false;
    // The size first: cutting the thumbnail never moves the Exif directory.
    if (edits.pixelSize) setPixelSize(t, *ifd0, edits.pixelSize->first, edits.pixelSize->second);
    return !edits.upright || makeUpright(t, *ifd0);
}

}  // namespace pixtrim
