/*
 * Reads a TIFF structure into a flat list of entries, working on offsets that are checked before
 * they are used. The header fixes the byte order, which each later read depends on. IFD0 comes
 * first because the pointers to the Exif and GPS directories are looked up among its collected
 * entries, and the interoperability pointer among those of Exif. Only IFD0 is required: any other
 * directory that fails leaves its offset in the result but no entries. Each kind of directory is
 * read at most once, so pointers that form a circle cannot make it loop.
 */
#include "tiff_entries.h"

namespace pixtrim::fuzz {
namespace {

// u16, u32 and bytes do not check their range; callers must ask has() first.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> d) : d_(d) {}
    bool header() {
        if (d_.size() < 8) return false;
        if (d_[0] == 'I' && d_[1] == 'I') {
            little_ = true;
        } else if (d_[0] == 'M' && d_[1] == 'M') {
            little_ = false;
        } else {
            return false;
        }
        return u16(2) == 42;
    }
    // Subtracts instead of adding so that no sum can wrap: with 100 bytes, (96, 4) fits, (96, 5)
    // does not, and 101 fails before the subtraction.
    bool has(uint64_t at, uint64_t n) const { return at <= d_.size() && n <= d_.size() - at; }
    uint32_t u16(std::size_t o) const {
        return little_ ? d_[o] | d_[o + 1] << 8 : d_[o] << 8 | d_[o + 1];
    }
    uint32_t u32(std::size_t o) const {
        return little_ ? u16(o) | u16(o + 2) << 16 : u16(o) << 16 | u16(o + 2);
    }
    std::span<const uint8_t> bytes(std::size_t at, std::size_t n) const {
        return d_.subspan(at, n);
    }
    std::size_t size() const { return d_.size(); }

private:
    std::span<const uint8_t> d_;
    bool little_ = true;
};

// 0 marks an unknown type. The 64-bit result keeps size times count from wrapping: 8 * 0x20000000
// would be 0 in 32 bits.
uint64_t unitOf(uint32_t type) {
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
            return 0;
    }
}

// Reads one directory's entries; returns its entry count or nullopt when
// its entries do not lie inside the structure.
std::optional<std::size_t> readDirectory(const Reader &r, uint64_t offset, Directory dir,
                                         TiffFields &out) {
    out.directoriesAt.push_back(offset);
    if (offset < 8 || !r.has(offset, 2)) return std::nullopt;
    const std::size_t count = r.u16(offset);
    if (!r.has(offset + 2, 12 * count)) return std::nullopt;
    // The next-directory offset follows, unless the directory ends the
    // structure (writers that cut it after the last directory leave it out).
    const std::size_t next = offset + 2 + 12 * count;
    // One to three bytes left after the entries are neither an end nor an offset, so the directory
    // is refused before any entry is added.
    if (next != r.size() && !r.has(next, 4)) return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t e = offset + 2 + 12 * i;
        TiffField f{dir,
                    e,
                    static_cast<uint16_t>(r.u16(e)),
                    static_cast<uint16_t>(r.u16(e + 2)),
                    r.u32(e + 4),
                    {},
                    false,
                    std::nullopt};
        const uint64_t bytes = unitOf(f.type) * f.count;
        if (unitOf(f.type) != 0) {
            // Values of up to four bytes sit in the entry itself: two SHORTs are inline, one
            // RATIONAL (8 bytes) is behind an offset. A count of 0 gives an empty but readable
            // value.
            const uint64_t at = bytes <= 4 ? e + 8 : r.u32(e + 8);
            if (r.has(at, bytes)) {
                const auto v = r.bytes(at, bytes);
                f.value.assign(v.begin(), v.end());
                f.readable = true;
            }
        }
        if (f.count == 1 && f.type == 3) f.number = r.u16(e + 8);
        // LONG and SLONG: the editor sets both (a size is never negative).
        if (f.count == 1 && (f.type == 4 || f.type == 9)) f.number = r.u32(e + 8);
        out.fields.push_back(std::move(f));
    }
    return count;
}

// The first entry with the tag decides; if its type or count is wrong, a later duplicate is not
// tried. Reading at f.at + 8 needs no check, as readDirectory only adds entries that lie inside.
std::optional<uint64_t> pointerOf(const Reader &r, const TiffFields &fields, Directory dir,
                                  uint16_t tag) {
    for (const TiffField &f : fields.fields) {
        if (f.directory != dir || f.tag != tag) continue;
        if ((f.type != 4 && f.type != 13) || f.count != 1) return std::nullopt;
        return r.u32(f.at + 8);
    }
    return std::nullopt;
}

}  // namespace

std::optional<TiffFields> readTiffFields(std::span<const uint8_t> tiff) {
    Reader r(tiff);
    if (!r.header()) return std::nullopt;
    TiffFields out;
    const uint64_t ifd0 = r.u32(4);
    const auto count = readDirectory(r, ifd0, Directory::Ifd0, out);
    if (!count) return std::nullopt;
    const std::size_t next = ifd0 + 2 + 12 * *count;
    // Fails when IFD0 ends the structure; ifd0NextAt then stays 0 and no IFD1 is looked for.
    if (r.has(next, 4)) out.ifd0NextAt = next;
    if (const auto exif = pointerOf(r, out, Directory::Ifd0, 0x8769)) {
        if (readDirectory(r, *exif, Directory::Exif, out)) {
            if (const auto interop = pointerOf(r, out, Directory::Exif, 0xA005)) {
                readDirectory(r, *interop, Directory::Interop, out);
            }
        }
    }
    if (const auto gps = pointerOf(r, out, Directory::Ifd0, 0x8825)) {
        readDirectory(r, *gps, Directory::Gps, out);
    }
    if (out.ifd0NextAt != 0 && r.u32(out.ifd0NextAt) != 0) {
        out.hasIfd1 = readDirectory(r, r.u32(out.ifd0NextAt), Directory::Ifd1, out).has_value();
    }
    return out;
}

}  // namespace pixtrim::fuzz
