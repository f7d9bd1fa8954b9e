#pragma once
// The marker segments of a JPEG file from SOI to its first scan, read one at
// a time, and which of them is the photo's EXIF. The decoder's orientation
// and the metadata a new file carries both walk the file through here, so
// they agree on every segment. Every read is bounds-checked; nothing is
// allocated.

#include <cstdint>
#include <optional>
#include <span>

namespace pixtrim {

// One marker segment: its code (0xE1 for APP1, ...) and the bytes after its
// length field.
struct JpegSegment {
    uint8_t marker = 0;
    std::span<const uint8_t> payload;
};

// Walks the segments before the first scan. Fill bytes before a marker and
// markers without a length (TEM, RSTn) are skipped; an APPn or COM whose
// length is below 2 is an empty segment (as libjpeg reads it); the walk ends at SOS,
// EOI, a stuffed zero, a segment longer than the file or anything else that
// is no marker, with what it has found so far.
class JpegHeaderSegments {
public:
    explicit JpegHeaderSegments(std::span<const uint8_t> file);
    // The next segment; nullopt once the walk has ended.
    std::optional<JpegSegment> next();
    // Once the walk has ended at the first scan's SOS marker: the offset of
    // that segment's length field; nullopt otherwise.
    std::optional<std::size_t> firstScan() const { return scan_; }

private:
    std::span<const uint8_t> file_;
    std::size_t pos_ = 0;
    bool ended_ = false;
    std::optional<std::size_t> scan_;
};

// Whether the segment is an APP1 "Exif\0\0" segment.
bool isExifSegment(const JpegSegment &segment);

// The photo's EXIF: the first EXIF segment before the first scan whose TIFF
// structure can be read (see exifTiffReadable); EXIF segments before it
// that cannot are damage, not the photo's data. nullopt when there is none.
std::optional<JpegSegment> findExifSegment(std::span<const uint8_t> file);

// The TIFF structure of an EXIF segment: its payload after "Exif\0\0".
std::span<const uint8_t> exifTiffOf(const JpegSegment &exif);

// Whether a TIFF structure has a valid header ("II" or "MM", 42) and an
// IFD0 with its count and, unless it is empty, its first entry inside it.
bool exifTiffReadable(std::span<const uint8_t> tiff);

}  // namespace pixtrim
