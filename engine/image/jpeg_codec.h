#pragma once
// JPEG decode and encode through libjpeg (API 62). Every fatal libjpeg error
// becomes ImageError("JPEG error"); warnings are ignored. Thread-safe: no
// state is shared between calls.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "image/byte_sink.h"
#include "image/jpeg_metadata.h"
#include "image/raster.h"
#include "image/row_source.h"

namespace pixtrim {

struct DecodedJpeg {
    Raster raster;             // upright: the EXIF orientation is already applied
    bool progressive = false;  // jpeg_has_multiple_scans
};

// Decodes a whole JPEG file. Grayscale comes out as libjpeg's one-pass
// quantizer makes it (236 colours, Floyd-Steinberg); CMYK and YCCK are
// mapped to RGB; files with 2 or more than 4 components fail. Alpha is 255. A raster that
// cannot be allocated fails with "Out of memory".
DecodedJpeg decodeJpeg(std::span<const uint8_t> file);

// As above, but fails with "JPEG error" before any large allocation when the
// header names more than `maxPixels` pixels (for callers that must bound
// memory, such as the fuzz target).
DecodedJpeg decodeJpeg(std::span<const uint8_t> file, uint64_t maxPixels);

// How the encoder codes a picture. The defaults are the standard coding:
// what the overloads without options write, byte for byte.
struct JpegEncodeOptions {
    // Progressive scans (jpeg_simple_progression); libjpeg always computes
    // a progressive file's Huffman tables from its picture.
    bool progressive = false;
    // Huffman tables computed for the picture (libjpeg's optimize_coding):
    // the same coefficients, fewer bytes.
    bool optimize = false;
    // A picture grey everywhere (red = green = blue) is written as one
    // component: the same luma as the three-component file, whose chroma
    // would be neutral everywhere, so it decodes to the same pixels.
    bool greyAsOneComponent = false;
    // With optimize: an optimized file of at least this many bytes also has
    // the size measured that the standard coding of the same picture would
    // have had (the file the default options write), for a caller whose
    // choice depends on it. Costs a re-coding of the coefficients.
    std::size_t measureStandardFrom = SIZE_MAX;
    // The standard coding measured is progressive (with `progressive`: the
    // file of three components, whose tables are computed from its picture
    // as ours are), not the default options' baseline file.
    bool standardProgressive = false;
};

// What an encoding found besides its file.
struct JpegEncodeReport {
    std::optional<std::size_t> standardSize;  // see measureStandardFrom
};

// Encodes the raster's RGB (alpha ignored) with jpeg_set_defaults and
// jpeg_set_quality(quality, TRUE); quality is passed unclamped (libjpeg
// clamps to 1..100). Progressive uses jpeg_simple_progression. The result
// is returned only after jpeg_finish_compress succeeded.
std::vector<uint8_t> encodeJpeg(const Raster &raster, int quality, bool progressive);
std::vector<uint8_t> encodeJpeg(const Raster &raster, int quality,
                                const JpegEncodeOptions &options);

// The same encoder over rows: reads every row of `source` (a strip at a time)
// and finishes it. `carried` segments are written right after the JFIF
// header, in order (none: the file is exactly as without them). A source's
// failure comes out as its own exception (DecodeError for damage); the
// encoder's as ImageError.
std::vector<uint8_t> encodeJpegRows(RowSource &source, int quality, bool progressive,
                                    std::span<const MarkerSegment> carried = {});
// The same, written to `sink` in one piece once the file is complete
// (nothing is written when encoding fails).
void encodeJpegRows(RowSource &source, int quality, bool progressive,
                    std::span<const MarkerSegment> carried, ByteSink &sink);
// The same with the coding chosen. A grey picture is told only when its last
// row is read, so greyAsOneComponent encodes it twice meanwhile (the second
// encoder stops at the first pixel of colour).
std::vector<uint8_t> encodeJpegRows(RowSource &source, int quality,
                                    const JpegEncodeOptions &options,
                                    std::span<const MarkerSegment> carried = {});
JpegEncodeReport encodeJpegRows(RowSource &source, int quality, const JpegEncodeOptions &options,
                                std::span<const MarkerSegment> carried, ByteSink &sink);

// The rows of a JPEG file, streamed when the picture can be written as it
// is stored; decoded whole (and turned upright) when its EXIF orientation
// asks for a turn or a flip. `file` must outlive the source. Header failures
// throw ImageError("JPEG error"); damage in the rows DecodeError.
struct JpegRowsOpened {
    std::unique_ptr<RowSource> rows;
    bool progressive = false;
};
JpegRowsOpened openJpegRows(std::span<const uint8_t> file);

// What the header tells before any pixel is decoded (fails with "JPEG error"
// like decodeJpeg's header stage).
struct JpegHeader {
    int32_t width = 0;  // as stored, before any turn
    int32_t height = 0;
    bool progressive = false;  // jpeg_has_multiple_scans: every scan is buffered
    // What the decoder buffers for a file of several scans: one 16-bit
    // coefficient per sample of every component.
    uint64_t coefficientBytes = 0;
    // The same for any file: what reading its coefficients takes (a lossless
    // transcode holds them all).
    uint64_t storedCoefficientBytes = 0;
    int orientation = 1;  // EXIF; other than 1 means the picture is decoded whole
};
JpegHeader readJpegHeader(std::span<const uint8_t> file);

}  // namespace pixtrim
