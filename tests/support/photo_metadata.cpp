/*
 * Builds metadata for test pictures byte by byte: ICC profiles, EXIF blocks in either byte order,
 * and the JPEG segments and PNG chunks that carry them. Results are plain byte vectors passed from
 * one function to the next: a profile goes through iccSegments into a JPEG, or through
 * pngWithIccProfile into a PNG. TIFF entries hold their values already encoded, so the writer that
 * makes them must have the same byte order as the one that assembles them in exifPayload.
 */
#include "photo_metadata.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "png_writer.h"

namespace pixtrim::testsupport {
namespace {

void putBig32(ByteVector &out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

// Overwrites in place, so the vector must already reach at + 4 bytes.
void putBig32At(ByteVector &out, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (24 - 8 * i));
}

void append(ByteVector &out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

// The length counts its own two bytes but not the marker: a payload of 100 bytes gives 102. It has
// 16 bits, so a payload may have at most 65533 bytes.
ByteVector segment(uint8_t marker, const ByteVector &payload) {
    const std::size_t length = payload.size() + 2;
    ByteVector s = {0xFF, marker, uint8_t(length >> 8), uint8_t(length)};
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
}

uint32_t crc(const uint8_t *data, std::size_t size) {
    return uint32_t(crc32(crc32(0, nullptr, 0), data, uInt(size)));
}

}  // namespace

// The result is exactly `size` bytes long, as its header declares. The content takes 144 bytes up
// to the tag data and 91 more plus the description, so a 4-letter description needs a size of at
// least 239; less throws. colourSpace must have at least four characters, since four are copied.
ByteVector iccProfile(std::string_view description, std::size_t size, std::string_view colourSpace,
                      uint32_t intent) {
    ByteVector p(128, 0);
    putBig32At(p, 0, uint32_t(size));
    putBig32At(p, 8, 0x02100000);  // version 2.1
    std::copy_n("mntr", 4, p.begin() + 12);
    std::copy_n(colourSpace.data(), 4, p.begin() + 16);
    std::copy_n("XYZ ", 4, p.begin() + 20);
    std::copy_n("acsp", 4, p.begin() + 36);
    putBig32At(p, 64, intent);
    putBig32At(p, 68, 0x0000F6D6);  // D50
    putBig32At(p, 72, 0x00010000);
    putBig32At(p, 76, 0x0000D32D);
    // One tag: 'desc' right after the tag table.
    putBig32(p, 1);
    append(p, "desc");
    // Header, tag count and one 12-byte table entry: 144, which is where p ends once the offset
    // and size below are added.
    const uint32_t descAt = 128 + 4 + 12;
    ByteVector desc;
    append(desc, "desc");
    putBig32(desc, 0);
    putBig32(desc, uint32_t(description.size() + 1));
    append(desc, description);
    desc.push_back(0);
    desc.resize(desc.size() + 4 + 4 + 2 + 1 + 67, 0);  // no Unicode, no ScriptCode text
    putBig32(p, descAt);
    putBig32(p, uint32_t(desc.size()));
    p.insert(p.end(), desc.begin(), desc.end());
    if (p.size() > size) throw std::invalid_argument("profile size too small");
    // Filler that is not all zero, so a chunk boundary in the wrong place shows.
    for (std::size_t i = p.size(); i < size; ++i) p.push_back(uint8_t(i * 7 + 3));
    return p;
}

// Splits the profile into numbered APP2 segments, counting from 1. 3000 bytes at 1400 per chunk
// give 3 segments with 1400, 1400 and 200 bytes; an empty profile gives none. Number and count are
// single bytes, so there may be at most 255 chunks, and chunkData must lie between 1 and 65519 to
// fit a segment beside the 14 bytes before it.
ByteVector iccSegments(const ByteVector &profile, std::size_t chunkData) {
    const std::size_t count = (profile.size() + chunkData - 1) / chunkData;
    ByteVector out;
    for (std::size_t i = 0; i < count; ++i) {
        ByteVector payload;
        // The explicit length keeps the closing zero byte, which a view made from the literal
        // alone would drop.
        append(payload, std::string_view("ICC_PROFILE\0", 12));
        payload.push_back(uint8_t(i + 1));
        payload.push_back(uint8_t(count));
        const std::size_t from = i * chunkData;
        const std::size_t n = std::min(chunkData, profile.size() - from);
        payload.insert(payload.end(), profile.begin() + std::ptrdiff_t(from),
                       profile.begin() + std::ptrdiff_t(from + n));
        const ByteVector s = segment(0xE2, payload);
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

void TiffWriter::put16(ByteVector &out, uint32_t v) const {
    if (big_) {
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
    } else {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
}

// Orders the halves here and leaves the bytes in each half to put16: 0x12345678 becomes 78 56 34
// 12 in little-endian order.
void TiffWriter::put32(ByteVector &out, uint32_t v) const {
    put16(out, big_ ? v >> 16 : v & 0xFFFF);
    put16(out, big_ ? v & 0xFFFF : v >> 16);
}

// Holds only the two bytes of the value; exifPayload pads it to the four-byte field.
TiffEntry TiffWriter::shortValue(uint16_t tag, uint16_t value) const {
    TiffEntry e{tag, 3, 1, {}};
    put16(e.value, value);
    return e;
}

TiffEntry TiffWriter::longValue(uint16_t tag, uint32_t value) const {
    TiffEntry e{tag, 4, 1, {}};
    put32(e.value, value);
    return e;
}

// The count includes the closing zero, as TIFF asks for text.
TiffEntry TiffWriter::ascii(uint16_t tag, std::string_view text) const {
    TiffEntry e{tag, 2, uint32_t(text.size() + 1), {}};
    append(e.value, text);
    e.value.push_back(0);
    return e;
}

TiffEntry TiffWriter::rationals(uint16_t tag,
                                std::initializer_list<std::pair<uint32_t, uint32_t>> values) const {
    TiffEntry e{tag, 5, uint32_t(values.size()), {}};
    for (const auto &[num, den] : values) {
        put32(e.value, num);
        put32(e.value, den);
    }
    return e;
}

TiffEntry TiffWriter::undefined(uint16_t tag, const ByteVector &bytes) const {
    return {tag, 7, uint32_t(bytes.size()), bytes};
}

// Works in two passes, since directories point forward to one another: sizes give the offsets, the
// pointers are filled in, then everything is written. Offsets count from the byte order mark, not
// from the "Exif" prefix. With one short value each in ifd0 and exif, ifd0 has two entries with
// its pointer and takes 30 bytes, so exif starts at 8 + 30 = 38.
ByteVector TiffWriter::exifPayload(std::vector<TiffEntry> ifd0, std::vector<TiffEntry> exif,
                                   std::vector<TiffEntry> gps, const ByteVector &thumbnail) const {
    // Each directory is followed by its values; pointers are filled in once
    // the offsets are known.
    auto dataSize = [](const std::vector<TiffEntry> &entries) {
        // Must agree with what writeDir appends: values over 4 bytes go outside the entry, rounded
        // up to an even length, so 5 bytes take 6.
        std::size_t n = 0;
        for (const TiffEntry &e : entries)
            if (e.value.size() > 4) n += (e.value.size() + 1) & ~std::size_t(1);
        return n;
    };
    auto dirSize = [&](const std::vector<TiffEntry> &entries) {
        return entries.empty() ? 0 : 2 + 12 * entries.size() + 4 + dataSize(entries);
    };
    // The pointers go in with a zero offset before anything is measured, because their entries add
    // to the size of ifd0.
    if (!exif.empty()) ifd0.push_back(longValue(0x8769, 0));
    if (!gps.empty()) ifd0.push_back(longValue(0x8825, 0));
    std::vector<TiffEntry> ifd1;
    if (!thumbnail.empty()) {
        ifd1 = {shortValue(0x0103, 6), longValue(0x0201, 0),
                longValue(0x0202, uint32_t(thumbnail.size()))};
    }
    const uint32_t ifd0At = 8;
    const uint32_t exifAt = ifd0At + uint32_t(dirSize(ifd0));
    const uint32_t gpsAt = exifAt + uint32_t(dirSize(exif));
    const uint32_t ifd1At = gpsAt + uint32_t(dirSize(gps));
    const uint32_t thumbAt = ifd1At + uint32_t(dirSize(ifd1));
    for (TiffEntry &e : ifd0) {
        if (e.tag == 0x8769) e = longValue(0x8769, exifAt);
        if (e.tag == 0x8825) e = longValue(0x8825, gpsAt);
    }
    // Relies on the position in the list above, so it must come before the sort.
    if (!ifd1.empty()) ifd1[1] = longValue(0x0201, thumbAt);
    // TIFF wants entries in ascending tag order. Sorting leaves the sizes, and so the offsets,
    // unchanged.
    for (auto *dir : {&ifd0, &exif, &gps, &ifd1})
        std::sort(dir->begin(), dir->end(),
                  [](const TiffEntry &a, const TiffEntry &b) { return a.tag < b.tag; });

    ByteVector out;
    append(out, std::string_view("Exif\0\0", 6));
    const std::size_t base = out.size();
    append(out, big_ ? "MM" : "II");
    put16(out, 42);
    put32(out, ifd0At);
    // Writes the entries first and collects the long values to follow the link to the next
    // directory, which is where `data` points.
    auto writeDir = [&](const std::vector<TiffEntry> &entries, uint32_t next) {
        if (entries.empty()) return;
        const uint32_t at = uint32_t(out.size() - base);
        const uint32_t data = at + 2 + 12 * uint32_t(entries.size()) + 4;
        put16(out, uint32_t(entries.size()));
        ByteVector values;
        for (const TiffEntry &e : entries) {
            put16(out, e.tag);
            put16(out, e.type);
            put32(out, e.count);
            if (e.value.size() <= 4) {
                ByteVector inline4 = e.value;
                // Short values stand at the start of the field in both byte orders, so the padding
                // goes behind them.
                inline4.resize(4, 0);
                out.insert(out.end(), inline4.begin(), inline4.end());
            } else {
                put32(out, data + uint32_t(values.size()));
                values.insert(values.end(), e.value.begin(), e.value.end());
                if (values.size() % 2) values.push_back(0);
            }
        }
        put32(out, next);
        out.insert(out.end(), values.begin(), values.end());
    };
    // The order must be the one the offsets were computed in, with the thumbnail last.
    writeDir(ifd0, ifd1.empty() ? 0 : ifd1At);
    writeDir(exif, 0);
    writeDir(gps, 0);
    writeDir(ifd1, 0);
    out.insert(out.end(), thumbnail.begin(), thumbnail.end());
    return out;
}

// Expects a segment directly after the SOI and reads its length, which includes the length field:
// 16 gives position 20.
ByteVector insertAfterApp0(ByteVector jpeg, const ByteVector &segments) {
    const std::size_t app0End = 4 + (std::size_t(jpeg[4]) << 8 | jpeg[5]);
    jpeg.insert(jpeg.begin() + std::ptrdiff_t(app0End), segments.begin(), segments.end());
    return jpeg;
}

// Returns whole segments, marker and length included; marker 0 matches every one. The walk ends
// after SOS, because entropy-coded data without lengths follows, and also at a segment that runs
// past the end of the file.
std::vector<ByteVector> headerSegmentsOf(const ByteVector &jpeg, uint8_t marker) {
    std::vector<ByteVector> found;
    for (std::size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == 0xFF;) {
        const uint8_t m = jpeg[at + 1];
        const std::size_t end = at + 2 + (std::size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
        if (end > jpeg.size()) break;
        if (marker == 0 || m == marker)
            found.emplace_back(jpeg.begin() + std::ptrdiff_t(at),
                               jpeg.begin() + std::ptrdiff_t(end));
        if (m == 0xDA) break;
        at = end;
    }
    return found;
}

ByteVector pngWithIccProfile(const Raster &raster, const ByteVector &profile) {
    ByteVector png = makePng(raster, PngFormat::Rgb8);
    // An upper bound at first; compress replaces it with the real size, to which the buffer is
    // then cut.
    uLongf packedSize = compressBound(uLong(profile.size()));
    ByteVector packed(packedSize);
    if (compress(packed.data(), &packedSize, profile.data(), uLong(profile.size())) != Z_OK)
        throw std::runtime_error("zlib failed");
    packed.resize(packedSize);
    ByteVector chunk;
    ByteVector body;
    append(body, "iCCP");
    append(body, "Display profile");
    body.push_back(0);  // end of the name
    body.push_back(0);  // compression method
    body.insert(body.end(), packed.begin(), packed.end());
    // The length leaves out the four type bytes, while the checksum below covers them.
    putBig32(chunk, uint32_t(body.size() - 4));
    chunk.insert(chunk.end(), body.begin(), body.end());
    putBig32(chunk, crc(body.data(), body.size()));
    // After IHDR: signature (8) + IHDR chunk (25).
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());
    return png;
}

// The type must have four characters, since the length counts only the data. Empty data gives a
// valid chunk of 12 bytes.
ByteVector pngChunk(std::string_view type, const ByteVector &data) {
    ByteVector body;
    append(body, type);
    body.insert(body.end(), data.begin(), data.end());
    ByteVector chunk;
    putBig32(chunk, uint32_t(data.size()));
    chunk.insert(chunk.end(), body.begin(), body.end());
    putBig32(chunk, crc(body.data(), body.size()));
    return chunk;
}

// Inserts right after IHDR, ahead of whatever followed it, so chunks from a later call come before
// those from an earlier one.
ByteVector withPngChunks(ByteVector png, const ByteVector &chunks) {
    png.insert(png.begin() + 33, chunks.begin(), chunks.end());
    return png;
}

}  // namespace pixtrim::testsupport
