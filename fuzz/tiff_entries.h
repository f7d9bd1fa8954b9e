#pragma once
// An independent reading of an EXIF segment's TIFF structure for the fuzz
// targets: the entries of IFD0, the Exif, GPS and interoperability
// directories and IFD1, each with its value's bytes, so that an edit can be
// compared with the structure before it.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pixtrim::fuzz {

enum class Directory { Ifd0, Exif, Gps, Interop, Ifd1 };

struct TiffField {
    Directory directory;
    std::size_t at;  // the entry's offset
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    // The value's bytes (inline or where the entry points); empty with
    // `readable` false when they lie outside the structure or their size is
    // unknown.
    std::vector<uint8_t> value;
    bool readable;
    // The value as a number, for a SHORT or LONG of count 1.
    std::optional<uint32_t> number;
};

struct TiffFields {
    std::vector<TiffField> fields;
    // Where each directory followed starts, whether it could be read or not.
    std::vector<uint64_t> directoriesAt;
    std::size_t ifd0NextAt = 0;  // where IFD0's next-directory offset is (0: none)
    bool hasIfd1 = false;
};

// nullopt when the header or IFD0 cannot be read. A directory is read when
// its entries and its next-directory offset (unless it ends the structure)
// lie inside the structure; a sub-directory is
// followed through the first entry of its tag (LONG or IFD, count 1).
std::optional<TiffFields> readTiffFields(std::span<const uint8_t> tiff);

}  // namespace pixtrim::fuzz
