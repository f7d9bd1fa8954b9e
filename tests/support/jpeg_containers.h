#pragma once
// JPEG files that carry more than their picture, built byte by byte: marker
// segments (XMP, extended XMP, MPF), an appended MP4 and a Samsung trailer.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pixtrim::testsupport {

using ByteVector = std::vector<uint8_t>;

// FF marker, 16-bit big-endian length, payload.
ByteVector jpegSegment(uint8_t marker, const ByteVector &payload);

// `segments` inserted right after the SOI of `jpeg`.
ByteVector insertAfterSoi(ByteVector jpeg, const ByteVector &segments);

ByteVector concatBytes(std::initializer_list<ByteVector> parts);
ByteVector textBytes(std::string_view text);

// APP1 "http://ns.adobe.com/xap/1.0/\0" + the packet.
ByteVector xmpSegment(std::string_view packet);

// APP1 "http://ns.adobe.com/xmp/extension/\0", GUID, full length, offset 0, packet.
ByteVector extendedXmpSegment(std::string_view packet);

// The start of an MP4 file: an 'ftyp' box and a small 'mdat' box. With
// `largeSize` the 'ftyp' box gives its size in 64 bits (size field 1, then the
// size after the type).
ByteVector mp4Bytes(bool largeSize = false);

// One image of a multi-picture file: its JPEG and its MP type code
// (0x030000 primary, 0x010001 large thumbnail, 0 undefined as for a gain map).
struct MpfImage {
    ByteVector jpeg;
    uint32_t type;
};

// The first image with an APP2 "MPF\0" index (right after its SOI) listing
// every image with its size and offset, then the other images appended.
ByteVector mpfFile(const std::vector<MpfImage> &images, bool bigEndian);

// A Samsung trailer: the named records, then the "SEFH" directory and "SEFT".
ByteVector samsungTrailer(const std::vector<std::pair<std::string, ByteVector>> &records);

}  // namespace pixtrim::testsupport
