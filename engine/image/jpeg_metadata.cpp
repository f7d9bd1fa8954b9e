#include "image/jpeg_metadata.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "image/exif_edit.h"
#include "image/exif_orientation.h"
#include "image/jpeg_segments.h"
#include "image/xmp_edit.h"

namespace pixtrim {
namespace {

constexpr uint8_t kApp0 = 0xE0;
constexpr uint8_t kApp1 = 0xE1;
constexpr uint8_t kApp2 = 0xE2;
constexpr uint8_t kApp13 = 0xED;
constexpr uint8_t kApp14 = 0xEE;
constexpr uint8_t kApp15 = 0xEF;
constexpr uint8_t kCom = 0xFE;
constexpr std::size_t kMaxPayload = 65533;

using namespace std::string_view_literals;
constexpr std::string_view kXmpId = "http://ns.adobe.com/xap/1.0/\0"sv;
constexpr std::string_view kExtendedXmpId = "http://ns.adobe.com/xmp/extension/\0"sv;
constexpr std::size_t kExtendedXmpHeader = 32 + 4 + 4;  // GUID, full length, offset
constexpr std::string_view kIccId = "ICC_PROFILE\0"sv;
constexpr std::size_t kIccChunkHeader = 12 + 2;  // id, sequence number, chunk count
constexpr std::size_t kIccChunkData = kMaxPayload - kIccChunkHeader;
constexpr std::string_view kIptcId = "Photoshop 3.0\0"sv;
constexpr std::string_view kJfifId = "JFIF\0"sv;
constexpr std::string_view kJfxxId = "JFXX\0"sv;
constexpr std::string_view kAdobeId = "Adobe"sv;
constexpr std::string_view kMpfId = "MPF\0"sv;
constexpr std::string_view kFpxrId = "FPXR\0"sv;

bool startsWith(std::span<const uint8_t> payload, std::string_view id) {
    return payload.size() >= id.size() && std::memcmp(payload.data(), id.data(), id.size()) == 0;
}

uint32_t bigEndian32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A profile the new file can use: its header's size covers the header and
// fits the data (chunks padded after the profile are common and harmless;
// readers go by the header), it has the profile signature, and it describes
// RGB data (the new file is YCbCr of RGB; a grey or CMYK profile would
// misdescribe it; `rgbOnly` false: any colour space, for a new file that
// keeps the source's).
bool isRgbProfile(std::span<const uint8_t> profile, bool rgbOnly = true) {
    constexpr std::size_t kHeader = 128;
    if (profile.size() < kHeader) return false;
    const uint32_t declared = bigEndian32(profile.data());
    return declared >= kHeader && declared <= profile.size() &&
           std::memcmp(profile.data() + 36, "acsp", 4) == 0 &&
           (!rgbOnly || std::memcmp(profile.data() + 16, "RGB ", 4) == 0);
}

// The profile's colour space in words, for a profile that is left out.
std::string colourSpaceOf(std::span<const uint8_t> profile) {
    if (profile.size() < 128 || std::memcmp(profile.data() + 36, "acsp", 4) != 0)
        return "not readable";
    if (std::memcmp(profile.data() + 16, "CMYK", 4) == 0) return "CMYK";
    if (std::memcmp(profile.data() + 16, "GRAY", 4) == 0) return "grey";
    if (std::memcmp(profile.data() + 16, "RGB ", 4) == 0) return "not readable";
    std::string space;
    for (std::size_t i = 16; i < 20; ++i) {
        const char c = static_cast<char>(profile[i]);
        if (c >= 0x21 && c <= 0x7E) space += c;
    }
    return space.empty() ? std::string("not readable") : space;
}

// The APP2 ICC chunks when they make up one complete RGB profile: the same
// count in each, every sequence number 1..count exactly once. In sequence
// order; empty otherwise, with `why` saying why (nothing when there are no
// chunks). `rgbOnly` false: a complete profile of any colour space.
std::vector<JpegSegment> iccChunks(std::span<const uint8_t> file, bool rgbOnly, std::string &why) {
    std::vector<JpegSegment> chunks;
    JpegHeaderSegments segments(file);
    why = "not complete";
    while (const auto s = segments.next()) {
        if (s->marker == kApp2 && startsWith(s->payload, kIccId)) {
            // A chunk count is one byte: more chunks never make a profile.
            if (s->payload.size() < kIccChunkHeader || chunks.size() == 255) return {};
            chunks.push_back(*s);
        }
    }
    if (chunks.empty()) {
        why.clear();
        return {};
    }
    const std::size_t count = chunks.front().payload[13];
    if (count != chunks.size()) return {};
    std::array<bool, 256> seen{};
    for (const JpegSegment &c : chunks) {
        const uint8_t seq = c.payload[12];
        if (c.payload[13] != count || seq == 0 || seq > count || seen[seq]) return {};
        seen[seq] = true;
    }
    std::stable_sort(chunks.begin(), chunks.end(), [](const JpegSegment &a, const JpegSegment &b) {
        return a.payload[12] < b.payload[12];
    });
    std::vector<uint8_t> profile;
    for (const JpegSegment &c : chunks) {
        profile.insert(profile.end(), c.payload.begin() + kIccChunkHeader, c.payload.end());
    }
    if (isRgbProfile(profile, rgbOnly)) {
        why.clear();
        return chunks;
    }
    why = colourSpaceOf(profile);
    return {};
}

MarkerSegment copyOf(const JpegSegment &s) {
    return {s.marker, std::vector<uint8_t>(s.payload.begin(), s.payload.end())};
}

// The EXIF segment with the changes the new picture needs; nullopt when it
// must be left out.
std::optional<MarkerSegment> editedExif(const JpegSegment &s, bool upright, OutputSize output) {
    const auto original = exifTiffOf(s);
    std::vector<uint8_t> tiff(original.begin(), original.end());
    ExifEdits edits;
    edits.upright = upright;
    edits.pixelSize = {uint32_t(output.width), uint32_t(output.height)};
    if (!editExifTiff(tiff, edits)) return std::nullopt;
    const auto id = s.payload.first(s.payload.size() - original.size());
    MarkerSegment out{s.marker, std::vector<uint8_t>(id.begin(), id.end())};
    out.payload.insert(out.payload.end(), tiff.begin(), tiff.end());
    return out;
}

bool isExtendedXmp(const JpegSegment &s) {
    return s.marker == kApp1 && startsWith(s.payload, kExtendedXmpId) &&
           s.payload.size() > kExtendedXmpId.size() + kExtendedXmpHeader;
}

bool extendedXmpMentionsTiff(std::span<const uint8_t> file) {
    constexpr std::string_view kTiffNamespace = "http://ns.adobe.com/tiff/1.0/";
    JpegHeaderSegments segments(file);
    while (const auto s = segments.next()) {
        if (isExtendedXmp(*s) &&
            std::search(s->payload.begin(), s->payload.end(), kTiffNamespace.begin(),
                        kTiffNamespace.end()) != s->payload.end())
            return true;
    }
    return false;
}

std::optional<MarkerSegment> editedXmp(const JpegSegment &s, bool upright) {
    MarkerSegment out = copyOf(s);
    if (!upright) return out;
    std::vector<uint8_t> packet(out.payload.begin() + std::ptrdiff_t(kXmpId.size()),
                                out.payload.end());
    if (!setXmpOrientationUpright(packet)) return std::nullopt;
    std::copy(packet.begin(), packet.end(), out.payload.begin() + std::ptrdiff_t(kXmpId.size()));
    return out;
}

// Photoshop's image resources ("8BIM" blocks) without its thumbnail
// resources (0x0409, 0x040C), which show the old pixels; nullopt when the
// blocks cannot be read to their end (the segment is then carried as it is:
// what it holds cannot be told).
std::optional<MarkerSegment> withoutPhotoshopThumbnail(const JpegSegment &s, bool &removed) {
    const auto p = s.payload;
    MarkerSegment out{s.marker, std::vector<uint8_t>(p.begin(), p.begin() + kIptcId.size())};
    std::size_t at = kIptcId.size();
    removed = false;
    while (at < p.size()) {
        if (p.size() - at < 4 + 2 + 1 || std::memcmp(&p[at], "8BIM", 4) != 0) return std::nullopt;
        const uint32_t id = uint32_t(p[at + 4]) << 8 | p[at + 5];
        std::size_t name = std::size_t(1) + p[at + 6];
        name += name % 2;  // padded to an even length
        const std::size_t sizeAt = at + 6 + name;
        if (sizeAt > p.size() || p.size() - sizeAt < 4) return std::nullopt;
        uint64_t size = bigEndian32(&p[sizeAt]);
        size += size % 2;
        if (size > p.size() - sizeAt - 4) {
            // The last block's padding byte is often missing.
            if (size - 1 != p.size() - sizeAt - 4) return std::nullopt;
            size -= 1;
        }
        const std::size_t end = sizeAt + 4 + static_cast<std::size_t>(size);
        if (id == 0x0409 || id == 0x040C) {
            removed = true;
        } else {
            out.payload.insert(out.payload.end(), p.begin() + std::ptrdiff_t(at),
                               p.begin() + std::ptrdiff_t(end));
        }
        at = end;
    }
    return out;
}

// Whether an EXIF's TIFF structure links a second directory (IFD1, the
// thumbnail's).
bool hasExifThumbnail(std::span<const uint8_t> tiff) {
    if (!exifTiffReadable(tiff)) return false;
    const bool little = tiff[0] == 'I';
    auto u16 = [&](std::size_t o) {
        return little ? uint32_t(tiff[o]) | uint32_t(tiff[o + 1]) << 8
                      : uint32_t(tiff[o]) << 8 | uint32_t(tiff[o + 1]);
    };
    auto u32 = [&](std::size_t o) {
        return little ? u16(o) | u16(o + 2) << 16 : u16(o) << 16 | u16(o + 2);
    };
    const std::size_t ifd0 = u32(4);
    const std::size_t next = ifd0 + 2 + 12 * std::size_t(u16(ifd0));
    return next + 4 <= tiff.size() && u32(next) != 0;
}

void say(std::vector<std::string> *dropped, std::string what) {
    if (dropped) sayDropped(*dropped, std::move(what));
}

// The markers of the APPn and COM segments after the first scan, up to the
// end of the picture: the new file has its scans anew and carries none of
// them. Scan data is skipped byte by byte (0xFF then 0x00, RSTn or fill is
// part of it); the walk stops at EOI, SOI, or where the file ends or cannot
// be read on. Linear in the file size.
std::vector<uint8_t> markersAfterFirstScan(std::span<const uint8_t> file) {
    std::vector<uint8_t> markers;
    JpegHeaderSegments header(file);
    while (header.next()) {
    }
    if (!header.firstScan()) return markers;
    std::size_t pos = *header.firstScan();
    const auto lengthAt = [&](std::size_t at) {
        return at + 2 <= file.size() ? std::size_t(file[at]) << 8 | file[at + 1] : 0;
    };
    // The first scan's header.
    std::size_t length = lengthAt(pos);
    if (length < 2 || file.size() - pos < length) return markers;
    pos += length;
    while (pos < file.size()) {
        const void *ff = std::memchr(file.data() + pos, 0xFF, file.size() - pos);
        if (ff == nullptr) break;
        pos = std::size_t(static_cast<const uint8_t *>(ff) - file.data()) + 1;
        while (pos < file.size() && file[pos] == 0xFF) ++pos;  // fill bytes
        if (pos >= file.size()) break;
        const uint8_t marker = file[pos++];
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (marker == 0xD9 || marker == 0xD8) break;
        length = lengthAt(pos);
        const bool appOrCom = (marker >= kApp0 && marker <= kApp15) || marker == kCom;
        if (length < 2 && appOrCom) length = 2;  // empty, as libjpeg reads it
        if (length < 2 || file.size() - pos < length) break;
        if (appOrCom) markers.push_back(marker);
        pos += length;
    }
    return markers;
}

std::string segmentName(uint8_t marker) {
    return marker == kCom ? std::string("COM") : "APP" + std::to_string(marker - kApp0);
}

}  // namespace

void sayDropped(std::vector<std::string> &dropped, std::string what) {
    if (dropped.size() < kMaxDroppedSaid) {
        dropped.push_back(std::move(what));
    } else if (dropped.size() == kMaxDroppedSaid) {
        dropped.push_back(kMoreDropped);
    }
}

std::vector<MarkerSegment> carriedJpegMetadata(std::span<const uint8_t> file, OutputSize output,
                                               std::vector<std::string> *dropped,
                                               PixelsTurned turned) {
    std::vector<MarkerSegment> carried;
    std::string iccWhy;
    const std::vector<JpegSegment> icc = iccChunks(file, turned == PixelsTurned::Yes, iccWhy);
    if (!iccWhy.empty()) say(dropped, "ICC profile (" + iccWhy + ")");
    bool iccPlaced = false;

    // The photo's EXIF, the segment the decoder turned the pixels by, is the
    // one carried. Any other is not: one before it that cannot be read is
    // damage, and with a later one a viewer that skips the first would take
    // the later one's orientation for the new picture's.
    const auto exif = findExifSegment(file);
    const bool upright =
        turned == PixelsTurned::Yes && exif && readTiffOrientation(exifTiffOf(*exif)) != 1;
    // The extended XMP is carried as it is (its chunks are tied to the
    // packet's checksum); once the pixels are turned, an extended packet
    // that speaks of the TIFF properties (the orientation among them) is
    // left out whole rather than have a viewer turn the picture again.
    const bool extendedXmpKept = !upright || !extendedXmpMentionsTiff(file);
    bool extendedXmpSaid = false;
    bool flashPixSaid = false;
    int exifNumber = 0;
    JpegHeaderSegments segments(file);
    while (const auto s = segments.next()) {
        const bool app = s->marker >= kApp0 && s->marker <= kApp15;
        if (!app && s->marker != kCom) continue;  // the encoding's own tables and frame
        std::optional<MarkerSegment> kept;
        if (isExifSegment(*s)) {
            const std::string number = "EXIF segment " + std::to_string(++exifNumber);
            if (exif && s->payload.data() == exif->payload.data()) {
                if (upright && hasExifThumbnail(exifTiffOf(*s)))
                    say(dropped, "EXIF thumbnail (picture turned)");
                kept = editedExif(*s, upright, output);
                if (!kept) say(dropped, number + " (cannot be changed to fit the new picture)");
            } else if (!exifTiffReadable(exifTiffOf(*s))) {
                say(dropped, number + " (not readable)");
            } else {
                say(dropped, number + " (a second EXIF)");
            }
        } else if (s->marker == kApp1 && startsWith(s->payload, kXmpId)) {
            kept = editedXmp(*s, upright);
            if (!kept) say(dropped, "XMP (its orientation cannot be set)");
        } else if (isExtendedXmp(*s)) {
            if (extendedXmpKept) {
                kept = copyOf(*s);
            } else if (!extendedXmpSaid) {
                extendedXmpSaid = true;
                say(dropped, "extended XMP (speaks of the orientation; picture turned)");
            }
        } else if (s->marker == kApp2 && startsWith(s->payload, kIccId)) {
            // The whole profile where its first chunk stood, in sequence order.
            if (!iccPlaced) {
                iccPlaced = true;
                for (const JpegSegment &chunk : icc) carried.push_back(copyOf(chunk));
            }
        } else if (s->marker == kApp0 && startsWith(s->payload, kJfifId)) {
            // Ours: the new file has its own JFIF header.
        } else if (s->marker == kApp0 && startsWith(s->payload, kJfxxId)) {
            say(dropped, "JFIF thumbnail (APP0 JFXX)");
        } else if (s->marker == kApp14 && startsWith(s->payload, kAdobeId)) {
            say(dropped, "Adobe APP14 (colour transform of the old encoding)");
        } else if (s->marker == kApp2 && startsWith(s->payload, kMpfId)) {
            say(dropped, "MPF index (its images are not in the new file)");
        } else if (s->marker == kApp2 && startsWith(s->payload, kFpxrId) && upright) {
            // Its streams span several segments; said once.
            if (!flashPixSaid) say(dropped, "FlashPix segments (previews; picture turned)");
            flashPixSaid = true;
        } else if (s->marker == kApp13 && startsWith(s->payload, kIptcId) && upright) {
            bool removed = false;
            kept = withoutPhotoshopThumbnail(*s, removed);
            if (!kept) kept = copyOf(*s);
            if (removed) say(dropped, "Photoshop thumbnail (picture turned)");
        } else {
            // Every other segment of the camera's or an editor's, byte for byte.
            kept = copyOf(*s);
        }
        if (kept) carried.push_back(std::move(*kept));
    }
    if (dropped) {
        for (const uint8_t marker : markersAfterFirstScan(file))
            say(dropped, segmentName(marker) + " segment (after the first scan)");
    }
    return carried;
}

std::optional<MarkerSegment> exifSegmentFor(std::span<const uint8_t> tiff, bool upright,
                                            OutputSize output, std::vector<std::string> *dropped) {
    static constexpr uint8_t kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (tiff.size() > kMaxPayload - sizeof kExifId) return std::nullopt;
    if (upright && hasExifThumbnail(tiff)) say(dropped, "EXIF thumbnail (picture turned)");
    std::vector<uint8_t> payload(kExifId, kExifId + sizeof kExifId);
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    return editedExif(JpegSegment{kApp1, payload}, upright, output);
}

std::optional<MarkerSegment> xmpSegmentFor(std::span<const uint8_t> packet, bool upright) {
    if (packet.size() > kMaxPayload - kXmpId.size()) return std::nullopt;
    std::vector<uint8_t> payload(kXmpId.begin(), kXmpId.end());
    payload.insert(payload.end(), packet.begin(), packet.end());
    return editedXmp(JpegSegment{kApp1, payload}, upright);
}

std::vector<MarkerSegment> iccProfileSegments(std::span<const uint8_t> profile, std::string *why) {
    if (!isRgbProfile(profile)) {
        if (why) *why = colourSpaceOf(profile);
        return {};
    }
    const std::size_t count = (profile.size() + kIccChunkData - 1) / kIccChunkData;
    if (count > 255) {
        if (why) *why = "too large for a JPEG";
        return {};
    }
    std::vector<MarkerSegment> chunks;
    for (std::size_t i = 0; i < count; ++i) {
        const auto data = profile.subspan(
            i * kIccChunkData, std::min(kIccChunkData, profile.size() - i * kIccChunkData));
        MarkerSegment chunk{kApp2, std::vector<uint8_t>(kIccId.begin(), kIccId.end())};
        chunk.payload.push_back(static_cast<uint8_t>(i + 1));
        chunk.payload.push_back(static_cast<uint8_t>(count));
        chunk.payload.insert(chunk.payload.end(), data.begin(), data.end());
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

}  // namespace pixtrim
