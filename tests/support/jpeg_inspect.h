#pragma once
// What a JPEG file holds, read straight through libjpeg for tests: its
// picture as a plain decoder delivers it, its stored DCT coefficients, and
// its components.

#include <cstdint>
#include <utility>
#include <vector>

#include "image/raster.h"

namespace pixtrim::testsupport {

// The picture as libjpeg decodes it to RGB (a grey file's luma in all three
// channels; CMYK as its four bytes), with its fancy upsampling or its
// merged one. No dithering, no turn by EXIF.
Raster plainDecode(const std::vector<uint8_t> &file, bool fancyUpsampling = true);

// What a file stores: its size, components and colour space, per component
// its sampling and quantization table, then every coefficient of every
// block, in order.
struct StoredJpeg {
    std::vector<int> layout;
    std::vector<int16_t> coefficients;
    bool operator==(const StoredJpeg &) const = default;
};
StoredJpeg storedOf(const std::vector<uint8_t> &file);

// A JPEG as another writer makes it: libjpeg at `quality` with 4:4:4
// sampling, standard tables (our encoder samples 4:2:0).
std::vector<uint8_t> encodeOtherWriterJpeg(const Raster &raster, int quality);

// The same writer's defaults (4:2:0) with arithmetic coding.
std::vector<uint8_t> encodeArithmeticJpeg(const Raster &raster, int quality);

// The warnings libjpeg gives while reading every coefficient of a file whose
// header it accepts: each one's message code and first number.
std::vector<std::pair<int, int>> decodeWarnings(const std::vector<uint8_t> &file);

// The number of components; negative for a progressive file.
int componentsOf(const std::vector<uint8_t> &file);

}  // namespace pixtrim::testsupport
