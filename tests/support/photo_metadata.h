#pragma once
// Metadata as cameras and phones write it, built byte by byte: ICC profiles,
// EXIF (TIFF directories with the Exif and GPS directories and a thumbnail),
// APP2 ICC chunks, and a PNG with an iCCP chunk.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/raster.h"

namespace pixtrim::testsupport {

using ByteVector = std::vector<uint8_t>;

// A version 2 display profile of `size` bytes (at least 256) with a 'desc'
// tag holding `description`, for data of `colourSpace` ("RGB ", "GRAY",
// "CMYK"); `intent` is the header's rendering intent.
ByteVector iccProfile(std::string_view description, std::size_t size,
                      std::string_view colourSpace = "RGB ", uint32_t intent = 0);

// The profile as APP2 "ICC_PROFILE" segments of at most `chunkData` profile
// bytes each, sequence numbers 1..n.
ByteVector iccSegments(const ByteVector &profile, std::size_t chunkData = 65519);

// One TIFF directory entry; the value in the structure's byte order.
struct TiffEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    ByteVector value;
};

// Builds entries in one byte order.
class TiffWriter {
public:
    explicit TiffWriter(bool bigEndian) : big_(bigEndian) {}
    TiffEntry shortValue(uint16_t tag, uint16_t value) const;
    TiffEntry longValue(uint16_t tag, uint32_t value) const;
    TiffEntry ascii(uint16_t tag, std::string_view text) const;
    TiffEntry rationals(uint16_t tag,
                        std::initializer_list<std::pair<uint32_t, uint32_t>> values) const;
    TiffEntry undefined(uint16_t tag, const ByteVector &bytes) const;

    // The APP1 "Exif" payload: IFD0 (with pointers to the Exif and GPS
    // directories when they have entries), their values, then IFD1 and
    // the thumbnail when `thumbnail` is not empty.
    ByteVector exifPayload(std::vector<TiffEntry> ifd0, std::vector<TiffEntry> exif,
                           std::vector<TiffEntry> gps, const ByteVector &thumbnail) const;

private:
    void put16(ByteVector &out, uint32_t v) const;
    void put32(ByteVector &out, uint32_t v) const;
    bool big_;
};

// `segments` inserted right after the JFIF APP0 segment of `jpeg` (which
// starts with SOI and APP0, as our encoder writes it).
ByteVector insertAfterApp0(ByteVector jpeg, const ByteVector &segments);

// The marker segments (FF, marker, length, payload) of a JPEG from SOI to the
// first scan, each as its whole bytes; `marker` 0 for all.
std::vector<ByteVector> headerSegmentsOf(const ByteVector &jpeg, uint8_t marker = 0);

// An 8-bit RGB PNG of the raster with an iCCP chunk holding `profile`
// (zlib-compressed) before the image data.
ByteVector pngWithIccProfile(const Raster &raster, const ByteVector &profile);

// One PNG chunk: length, type, data, CRC.
ByteVector pngChunk(std::string_view type, const ByteVector &data);

// `chunks` inserted right after the IHDR chunk of `png`.
ByteVector withPngChunks(ByteVector png, const ByteVector &chunks);

}  // namespace pixtrim::testsupport
