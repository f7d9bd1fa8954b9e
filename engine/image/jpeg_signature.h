#pragma once
// The headers of a JPEG file in a form that two files written by the same
// encoder with the same settings share, whatever their pictures: every
// marker segment as stored, in order, with what depends on the picture set
// aside. Reads markers only, never decodes; every read is bounds-checked.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pixtrim {

// What the frame header (SOFn) says.
struct JpegFrame {
    int32_t width = 0;
    int32_t height = 0;
    bool progressive = false;  // SOF2
};

// The frame of a plain JPEG stream, from the segments before its first
// scan; nullopt when there is none (see readJpegSignature).
std::optional<JpegFrame> readJpegFrame(std::span<const uint8_t> file);

// What becomes of the segments a new file carries over from its source
// (every APPn and COM) right after a leading APP0.
enum class CarriedSegments {
    SetAside,  // they belong to the photo, not to the encoder
    Counted,   // like any other segment: output that strips them has none
};

// Whether a baseline file's Huffman tables are part of its signature as
// stored, or set aside as a progressive file's always are (reduced to class
// and slot): files whose tables were computed from their pictures
// (optimized coding) share the second form.
enum class HuffmanTables {
    Stored,
    SetAside,
};

// The signature: SOI; each segment up to the first SOS as marker, length and
// payload, with the frame's height and width zeroed; EOI. The segments a
// new file carries over are left out or kept as `carried` says. A progressive
// file's signature goes on through its later scans: the segments before
// each SOS and the SOS itself, every Huffman table reduced to its class and
// slot (libjpeg computes a progressive file's tables from its picture), and
// a restart marker met in the coded data as its code. A baseline file's
// coded data is never read.
//
// nullopt when the file is not one plain JPEG stream: no SOI at its start,
// a segment or Huffman table that runs past its end, a fill byte or a
// marker without a length where a segment belongs, no frame or a second
// one, a side of 0 or above 65500, a frame header whose length does not
// fit its components, no EOI as the file's last two bytes.
std::optional<std::vector<uint8_t>> readJpegSignature(
    std::span<const uint8_t> file, CarriedSegments carried = CarriedSegments::SetAside,
    HuffmanTables tables = HuffmanTables::Stored);

// Whether the file's signature is `signature`; reads only as far as the two
// agree.
bool hasJpegSignature(std::span<const uint8_t> file, std::span<const uint8_t> signature,
                      CarriedSegments carried = CarriedSegments::SetAside,
                      HuffmanTables tables = HuffmanTables::Stored);

}  // namespace pixtrim
