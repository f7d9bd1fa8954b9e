#include "image/jpeg_metadata.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include "image/exif_edit.h"
#include "image/exif_orientation.h"
#include "image/jpeg_segments.h"
#include "image/xmp_edit.h"

namespace pixtrim {
namespace {

constexpr uint8_t kApp1 = 0xE1;
constexpr uint8_t kApp2 = 0xE2;
constexpr uint8_t kApp13 = 0xED;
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

// The APP2 ICC chunks when they make up one complete RGB profile: the same
// count in each, every sequence number 1..count exactly once. In sequence
// order; empty otherwise.
std::vector<JpegSegment> iccChunks(std::span<const uint8_t> file, bool rgbOnly) {
    std::vector<JpegSegment> chunks;
    JpegHeaderSegments segments(file);
    while (const auto s = segments.next()) {
        if (s->marker == kApp2 && startsWith(s->payload, kIccId)) {
            // A chunk count is one byte: more chunks never make a profile.
            if (s->payload.size() < kIccChunkHeader || chunks.size() == 255) return {};
            chunks.push_back(*s);
        }
    }
    if (chunks.empty()) return {};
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
    return isRgbProfile(profile, rgbOnly) ? chunks : std::vector<JpegSegment>{};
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
        if (isExtendedXmp(*s) && std::search(s->payload.begin(), s->payload.end(),
                                             kTiffNamespace.begin(), kTiffNamespace.end()) !=
                                     s->payload.end())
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

}  // namespace

std::vector<MarkerSegment> carriedJpegMetadata(std::span<const uint8_t> file, OutputSize output,
                                               PixelsTurned turned) {
    std::vector<MarkerSegment> carried;
    for (const JpegSegment &chunk : iccChunks(file, turned == PixelsTurned::Yes))
        carried.push_back(copyOf(chunk));

    // The photo's EXIF, the segment the decoder turned the pixels by, is the
    // one carried. A later EXIF segment is not: with the first one left out
    // as damaged, a viewer would take the second's orientation for the new
    // picture's.
    const auto exif = findExifSegment(file);
    const bool upright =
        turned == PixelsTurned::Yes && exif && readTiffOrientation(exifTiffOf(*exif)) != 1;
    // The extended XMP is carried as it is (its chunks are tied to the
    // packet's checksum); once the pixels are turned, an extended packet
    // that speaks of the TIFF properties (the orientation among them) is
    // left out whole rather than have a viewer turn the picture again.
    const bool extendedXmpKept = !upright || !extendedXmpMentionsTiff(file);
    JpegHeaderSegments segments(file);
    while (const auto s = segments.next()) {
        std::optional<MarkerSegment> kept;
        if (isExifSegment(*s)) {
            if (s->payload.data() == exif->payload.data()) kept = editedExif(*s, upright, output);
        } else if (s->marker == kApp1 && startsWith(s->payload, kXmpId)) {
            kept = editedXmp(*s, upright);
        } else if (isExtendedXmp(*s)) {
            if (extendedXmpKept) kept = copyOf(*s);
        } else if ((s->marker == kApp13 && startsWith(s->payload, kIptcId)) || s->marker == kCom) {
            kept = copyOf(*s);
        }
        if (kept) carried.push_back(std::move(*kept));
    }
    return carried;
}

std::vector<MarkerSegment> iccProfileSegments(std::span<const uint8_t> profile) {
    if (!isRgbProfile(profile)) return {};
    const std::size_t count = (profile.size() + kIccChunkData - 1) / kIccChunkData;
    if (count > 255) return {};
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
