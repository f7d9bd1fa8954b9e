#include "image/jpeg_segments.h"

#include <algorithm>

namespace pixtrim {
namespace {

constexpr uint8_t kApp1 = 0xE1;
constexpr uint8_t kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};

}  // namespace

// Without SOI, ended_ starts true, so next() never uses a pos_ beyond a shorter file.
JpegHeaderSegments::JpegHeaderSegments(std::span<const uint8_t> file)
    : file_(file), pos_(2), ended_(file.size() < 2 || file[0] != 0xFF || file[1] != 0xD8) {}

std::optional<JpegSegment> JpegHeaderSegments::next() {
    while (!ended_) {
        if (pos_ >= file_.size() || file_[pos_] != 0xFF) break;
        while (pos_ < file_.size() && file_[pos_] == 0xFF) ++pos_;  // fill bytes
        if (pos_ >= file_.size()) break;
        const uint8_t marker = file_[pos_++];
        if (marker == 0xDA) scan_ = pos_;
        if (marker == 0xDA || marker == 0xD9 || marker == 0x00) break;       // scan, end, no marker
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        if (file_.size() - pos_ < 2) break;
        std::size_t length = std::size_t(file_[pos_]) << 8 | file_[pos_ + 1];
        // An APPn or COM length below 2 is an empty segment to libjpeg, which
        // reads on after its length field: so do the orientation and the
        // carried segments, or they would lose what follows it.
        const bool appOrCom = (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE;
        if (length < 2 && appOrCom) length = 2;
        if (length < 2 || file_.size() - pos_ < length) break;
        const JpegSegment segment{marker, file_.subspan(pos_ + 2, length - 2)};
        pos_ += length;
        return segment;
    }
    ended_ = true;
    return std::nullopt;
}

bool isExifSegment(const JpegSegment &segment) {
    return segment.marker == kApp1 && segment.payload.size() >= sizeof kExifId &&
           std::equal(kExifId, kExifId + sizeof kExifId, segment.payload.begin());
}

std::optional<JpegSegment> findExifSegment(std::span<const uint8_t> file) {
    JpegHeaderSegments segments(file);
    while (const auto s = segments.next()) {
        if (isExifSegment(*s) && exifTiffReadable(exifTiffOf(*s))) return s;
    }
    return std::nullopt;
}

// Requires isExifSegment(exif): a payload under six bytes makes this subspan undefined.
std::span<const uint8_t> exifTiffOf(const JpegSegment &exif) {
    return exif.payload.subspan(sizeof kExifId);
}

bool exifTiffReadable(std::span<const uint8_t> tiff) {
    if (tiff.size() < 8) return false;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return false;
    auto u16 = [&](std::size_t o) {
        return little ? uint32_t(tiff[o]) | uint32_t(tiff[o + 1]) << 8
                      : uint32_t(tiff[o]) << 8 | uint32_t(tiff[o + 1]);
    };
    if (u16(2) != 42) return false;
    const uint64_t ifd = little ? u16(4) | uint64_t(u16(6)) << 16 : uint64_t(u16(4)) << 16 | u16(6);
    // A directory whose count claims more entries than fit is still read as
    // far as its entries go, as viewers read it.
    if (ifd < 8 || ifd + 2 > tiff.size()) return false;
    return u16(static_cast<std::size_t>(ifd)) == 0 || ifd + 2 + 12 <= tiff.size();
}

}  // namespace pixtrim
