/*
 * Assembles JPEG files with extra data as plain byte vectors. Metadata goes through jpegSegment to
 * get its marker and length, and insertAfterSoi places the result at the front of a picture; the
 * MP4 and the trailer are bare bytes to be appended. Byte order differs by container: segment
 * lengths and MP4 fields are big-endian, the trailer is little-endian, and the MPF index takes
 * either.
 */
#include "jpeg_containers.h"

namespace pixtrim::testsupport {
namespace {

void put16(ByteVector &out, uint32_t v, bool bigEndian) {
    if (bigEndian) {
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
    } else {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
}

void put32(ByteVector &out, uint32_t v, bool bigEndian) {
    put16(out, bigEndian ? v >> 16 : v & 0xFFFF, bigEndian);
    put16(out, bigEndian ? v & 0xFFFF : v >> 16, bigEndian);
}

void append(ByteVector &out, const ByteVector &more) {
    out.insert(out.end(), more.begin(), more.end());
}

}  // namespace

// The length counts its own two bytes but not the marker, so a 10-byte payload gives 12. A payload
// may hold at most 65533 bytes, or the 16-bit field overflows.
ByteVector jpegSegment(uint8_t marker, const ByteVector &payload) {
    const std::size_t length = payload.size() + 2;
    ByteVector s = {0xFF, marker, uint8_t(length >> 8), uint8_t(length)};
    append(s, payload);
    return s;
}

// Skips the two SOI bytes, so `jpeg` must hold at least those.
ByteVector insertAfterSoi(ByteVector jpeg, const ByteVector &segments) {
    jpeg.insert(jpeg.begin() + 2, segments.begin(), segments.end());
    return jpeg;
}

ByteVector concatBytes(std::initializer_list<ByteVector> parts) {
    ByteVector all;
    for (const ByteVector &p : parts) append(all, p);
    return all;
}

ByteVector textBytes(std::string_view text) { return ByteVector(text.begin(), text.end()); }

ByteVector xmpSegment(std::string_view packet) {
    // The explicit length keeps the closing NUL, which a view made from the bare literal would
    // drop.
    ByteVector payload = textBytes(std::string_view("http://ns.adobe.com/xap/1.0/\0", 29));
    append(payload, textBytes(packet));
    return jpegSegment(0xE1, payload);
}

ByteVector extendedXmpSegment(std::string_view packet) {
    ByteVector payload = textBytes(std::string_view("http://ns.adobe.com/xmp/extension/\0", 35));
    append(payload, textBytes("0123456789ABCDEF0123456789ABCDEF"));  // GUID
    // Full length equal to the packet and offset 0 make this a complete extended packet in a
    // single segment.
    put32(payload, uint32_t(packet.size()), true);
    put32(payload, 0, true);
    append(payload, textBytes(packet));
    return jpegSegment(0xE1, payload);
}

ByteVector mp4Bytes(bool largeSize) {
    ByteVector mp4;
    if (largeSize) {
        put32(mp4, 1, true);
        append(mp4, textBytes("ftyp"));
        put32(mp4, 0, true);
        // Both forms count the whole box: 4 + 4 + 8 + 4 + 4 + 8 = 32 here, and 24 without the
        // 8-byte size.
        put32(mp4, 32, true);
        append(mp4, textBytes("isom"));
    } else {
        put32(mp4, 24, true);
        append(mp4, textBytes("ftypisom"));
    }
    put32(mp4, 0x200, true);
    append(mp4, textBytes("isommp42"));
    put32(mp4, 8 + 64, true);
    append(mp4, textBytes("mdat"));
    for (int i = 0; i < 64; ++i) mp4.push_back(uint8_t(i * 37 + 1));
    return mp4;
}

// The index lies inside the first image and also gives that image's size, so its own length is
// worked out before anything is written. For two images the entry list starts at 50, the TIFF part
// takes 82 bytes and the segment 90. `images` must not be empty; at(0) throws otherwise.
ByteVector mpfFile(const std::vector<MpfImage> &images, bool bigEndian) {
    const auto n = uint32_t(images.size());
    // TIFF header, IFD of 3 entries, next-IFD offset, then the MP entries.
    constexpr uint32_t kIfd = 8, kEntries = 3;
    const uint32_t entryList = kIfd + 2 + 12 * kEntries + 4;
    const uint32_t tiffSize = entryList + 16 * n;
    const uint32_t segmentSize = 4 + 4 + tiffSize;  // FF E2 length, "MPF\0", TIFF
    const uint32_t tiffStart = 2 + 4 + 4;           // after SOI, marker, length, "MPF\0"

    ByteVector tiff = textBytes(bigEndian ? "MM" : "II");
    put16(tiff, 42, bigEndian);
    put32(tiff, kIfd, bigEndian);
    put16(tiff, kEntries, bigEndian);
    put16(tiff, 0xB000, bigEndian);  // MPFVersion "0100"
    put16(tiff, 7, bigEndian);
    put32(tiff, 4, bigEndian);
    append(tiff, textBytes("0100"));
    put16(tiff, 0xB001, bigEndian);  // NumberOfImages
    put16(tiff, 4, bigEndian);
    put32(tiff, 1, bigEndian);
    put32(tiff, n, bigEndian);
    put16(tiff, 0xB002, bigEndian);  // MPEntry
    put16(tiff, 7, bigEndian);
    put32(tiff, 16 * n, bigEndian);
    put32(tiff, entryList, bigEndian);
    put32(tiff, 0, bigEndian);  // no next IFD
    uint32_t offset = uint32_t(images.at(0).jpeg.size()) + segmentSize;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t size = uint32_t(images[i].jpeg.size()) + (i == 0 ? segmentSize : 0);
        put32(tiff, (i == 0 ? 0x20000000u : 0u) | images[i].type, bigEndian);
        put32(tiff, size, bigEndian);
        // Offsets count from the TIFF header, not from the file start. With JPEGs of 1000 and 500
        // bytes the second begins at 1090 in the file and is stored as 1080; the first is stored
        // as 0.
        put32(tiff, i == 0 ? 0 : offset - tiffStart, bigEndian);
        put32(tiff, 0, bigEndian);  // no dependent images
        if (i > 0) offset += size;
    }
    ByteVector payload = textBytes(std::string_view("MPF\0", 4));
    append(payload, tiff);
    ByteVector file = insertAfterSoi(images[0].jpeg, jpegSegment(0xE2, payload));
    for (uint32_t i = 1; i < n; ++i) append(file, images[i].jpeg);
    return file;
}

ByteVector samsungTrailer(const std::vector<std::pair<std::string, ByteVector>> &records) {
    ByteVector out, directory;
    std::vector<std::pair<uint32_t, uint32_t>> placed;  // start, length
    for (const auto &[name, data] : records) {
        const auto start = uint32_t(out.size());
        put16(out, 0, false);
        put16(out, 0x0A30, false);
        put32(out, uint32_t(name.size()), false);
        append(out, textBytes(name));
        append(out, data);
        // The length covers the 8-byte record header and the name as well as the data.
        placed.emplace_back(start, uint32_t(out.size()) - start);
    }
    const auto sefh = uint32_t(out.size());
    append(directory, textBytes("SEFH"));
    put32(directory, 106, false);
    put32(directory, uint32_t(records.size()), false);
    for (const auto &[start, length] : placed) {
        put16(directory, 0, false);
        put16(directory, 0x0A30, false);
        // Stored as the distance back from "SEFH" to the record: records of 19 and 14 bytes get 33
        // and 14.
        put32(directory, sefh - start, false);
        put32(directory, length, false);
    }
    append(out, directory);
    // Counts the directory from "SEFH" on, without this field and "SEFT", so a reader can step
    // back from the end of the file.
    put32(out, uint32_t(directory.size()), false);
    append(out, textBytes("SEFT"));
    return out;
}

}  // namespace pixtrim::testsupport
