#include "image/bmp_codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

#include "image/image_error.h"

namespace pixtrim {
namespace {

constexpr char kWrongFormat[] = "Wrong image format";
constexpr char kTruncated[] = "Bitmap data is truncated";

constexpr std::size_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;  // 16-bit sizes, 3-byte palette entries
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kV4HeaderSize = 108;  // from here on the header holds all four masks

enum class Coding { Rgb, Rle, Bitfields };

[[noreturn]] void fail(const char *message) { throw ImageError(message); }

template <typename... Args>
[[noreturn]] void failf(const char *format, Args... args) {
    char text[160];
    std::snprintf(text, sizeof text, format, args...);
    throw ImageError(text);
}

const char *codingName(Coding coding) {
    switch (coding) {
        case Coding::Rgb:
            return "RGB";
        case Coding::Rle:
            return "RLE";
        case Coding::Bitfields:
            return "Bitfield";
    }
    return "";
}

// Bounds-checked little-endian reads over the whole file.
class Bytes {
public:
    explicit Bytes(std::span<const uint8_t> file) : file_(file) {}

    std::size_t size() const { return file_.size(); }
    bool has(uint64_t offset, uint64_t count) const {
        return offset <= file_.size() && count <= file_.size() - offset;
    }
    const uint8_t *at(std::size_t offset) const { return file_.data() + offset; }
    uint16_t u16(std::size_t offset) const {
        if (!has(offset, 2)) fail(kWrongFormat);
        return static_cast<uint16_t>(file_[offset] | file_[offset + 1] << 8);
    }
    uint32_t u32(std::size_t offset) const {
        if (!has(offset, 4)) fail(kWrongFormat);
        return static_cast<uint32_t>(file_[offset]) |
               static_cast<uint32_t>(file_[offset + 1]) << 8 |
               static_cast<uint32_t>(file_[offset + 2]) << 16 |
               static_cast<uint32_t>(file_[offset + 3]) << 24;
    }

private:
    std::span<const uint8_t> file_;
};

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};
using Palette = std::array<Rgba, 256>;

// One channel of a bit-field pixel: the masked bits, widened to 8 bits by
// repeating them when narrower, or cut to their top 8 bits when wider.
class Channel {
public:
    Channel() = default;
    explicit Channel(uint32_t mask) : mask_(mask) {
        if (mask == 0) return;
        shift_ = static_cast<unsigned>(std::countr_zero(mask));
        bits_ = static_cast<unsigned>(std::bit_width(mask >> shift_));
        if (bits_ < 8) {
            for (uint32_t v = 0; v < (1u << bits_); ++v) {
                uint32_t wide = 0;
                unsigned filled = 0;
                while (filled < 8) {
                    wide = wide << bits_ | v;
                    filled += bits_;
                }
                widen_[v] = static_cast<uint8_t>(wide >> (filled - 8));
            }
        }
    }
    bool present() const { return mask_ != 0; }
    uint8_t operator()(uint32_t pixel) const {
        const uint32_t v = (pixel & mask_) >> shift_;
        return bits_ < 8 ? widen_[v] : static_cast<uint8_t>(v >> (bits_ - 8));
    }

private:
    uint32_t mask_ = 0;
    unsigned shift_ = 0;
    unsigned bits_ = 0;
    std::array<uint8_t, 128> widen_{};
};

struct Masks {
    uint32_t red = 0, green = 0, blue = 0, alpha = 0;
};

struct Layout {
    int32_t width = 0;
    int32_t height = 0;
    bool topDown = false;
    unsigned bitCount = 0;
    Coding coding = Coding::Rgb;
    Masks masks;                 // for 16, 24 and 32 bits per pixel
    Palette palette;             // for 1, 4 and 8 bits per pixel
    std::size_t dataOffset = 0;  // first byte of the rows
};

int32_t rowOf(const Layout &layout, int64_t stored) {
    return static_cast<int32_t>(layout.topDown ? stored : layout.height - 1 - stored);
}

// Reads both headers and the palette, applies every acceptance rule and
// fails with the rule's message. Returns where and how the rows are stored.
Layout readLayout(const Bytes &file) {
    if (file.size() < kFileHeaderSize || file.at(0)[0] != 'B' || file.at(0)[1] != 'M')
        fail(kWrongFormat);
    const uint32_t pixelOffset = file.u32(10);
    const uint32_t headerSize = file.u32(14);
    const bool core = headerSize == kCoreHeaderSize;
    if (!core && headerSize < kInfoHeaderSize) fail(kWrongFormat);
    if (!file.has(kFileHeaderSize, headerSize)) fail(kWrongFormat);
    const std::size_t header = kFileHeaderSize;
    const std::size_t headerEnd = kFileHeaderSize + headerSize;

    Layout layout;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;
    if (core) {
        layout.width = file.u16(header + 4);
        layout.height = file.u16(header + 6);
        layout.bitCount = file.u16(header + 10);
    } else {
        layout.width = static_cast<int32_t>(file.u32(header + 4));
        const auto height = static_cast<int32_t>(file.u32(header + 8));
        if (layout.width < 0 || height == INT32_MIN) fail(kWrongFormat);
        layout.topDown = height < 0;
        layout.height = layout.topDown ? -height : height;
        layout.bitCount = file.u16(header + 14);
        compression = file.u32(header + 16);
        colorsUsed = file.u32(header + 32);
    }

    switch (compression) {
        case 0:
            layout.coding = Coding::Rgb;
            break;
        case 1:
        case 2:
        case 4:
            layout.coding = Coding::Rle;
            break;
        case 3:
            if (layout.bitCount == 1) failf("Bitmap with unsupported compression (%s)", "Huffman");
            layout.coding = Coding::Bitfields;
            break;
        default:
            failf("Bitmap with unknown compression (%d)", static_cast<int>(compression));
    }

    bool allowed = false;
    const Coding c = layout.coding;
    switch (layout.bitCount) {
        case 1:
            allowed = c == Coding::Rgb;
            break;
        case 4:
        case 8:
            allowed = c != Coding::Bitfields;
            break;
        case 16:
        case 32:
            allowed = c != Coding::Rle;
            break;
        case 24:
            allowed = true;
            break;
        default:
            failf("Wrong bitmap bit count: %d", static_cast<int>(layout.bitCount));
    }
    if (!allowed)
        failf("Bitmap with wrong combination of bit count (%d) and compression (%s)",
              static_cast<int>(layout.bitCount), codingName(c));

    // Where the palette (or, before it, the three masks of a short header)
    // starts; the rows follow it unless the file header names their offset.
    uint64_t paletteStart = headerEnd;
    if (layout.bitCount > 8) {
        const uint64_t valueBits =
            layout.bitCount == 32 ? 0xFFFFFFFFu : (1u << layout.bitCount) - 1;
        const bool longHeader = headerSize >= kV4HeaderSize;
        Masks &m = layout.masks;
        if (longHeader)
            m.alpha = file.u32(header + 52);
        else if (layout.bitCount == 32)
            m.alpha = 0xFF000000u;
        if (layout.coding == Coding::Bitfields) {
            // A 40-byte header is followed by the masks; longer headers that
            // are not v4 or v5 hold them in the same place inside.
            const std::size_t maskAt = header + kInfoHeaderSize;
            m.red = file.u32(maskAt);
            m.green = file.u32(maskAt + 4);
            m.blue = file.u32(maskAt + 8);
            if (headerSize == kInfoHeaderSize) paletteStart += 12;
            if (!longHeader && (m.alpha & (m.red | m.green | m.blue)) != 0) m.alpha = 0;
        } else if (layout.bitCount == 16) {
            m.red = 0x7C00;
            m.green = 0x03E0;
            m.blue = 0x001F;
        } else {
            m.red = 0x00FF0000;
            m.green = 0x0000FF00;
            m.blue = 0x000000FF;
        }
        // Mask bits outside the pixel carry nothing (a v5 header's alpha mask
        // 0xFF000000 on a 16-bit image would otherwise make it transparent).
        m.red &= valueBits;
        m.green &= valueBits;
        m.blue &= valueBits;
        m.alpha &= valueBits;
        if (!core) paletteStart += static_cast<uint64_t>(colorsUsed) * 4;  // skipped
    } else {
        const unsigned entrySize = core ? 3 : 4;
        uint64_t entries = (!core && colorsUsed != 0) ? colorsUsed : 1u << layout.bitCount;
        // Only entries actually stored count: not past the file's end and not
        // inside the rows when the file header says where these start.
        uint64_t storedEnd = file.size();
        if (pixelOffset != 0 && pixelOffset >= paletteStart && pixelOffset < storedEnd)
            storedEnd = pixelOffset;
        const uint64_t available =
            storedEnd > paletteStart ? (storedEnd - paletteStart) / entrySize : 0;
        const uint64_t stored = std::min<uint64_t>({entries, available, 256});
        for (uint64_t i = 0; i < stored; ++i) {
            const uint8_t *e = file.at(static_cast<std::size_t>(paletteStart + i * entrySize));
            layout.palette[i] = Rgba{e[2], e[1], e[0], 255};
        }
        paletteStart += entries * entrySize;
    }

    const uint64_t dataOffset = pixelOffset != 0 ? pixelOffset : paletteStart;
    if (dataOffset > file.size()) fail(kTruncated);
    layout.dataOffset = static_cast<std::size_t>(dataOffset);
    return layout;
}

// Uncompressed rows (1 to 32 bits per pixel, palette or masks), each padded
// to 4 bytes. The whole pixel data must be in the file.
Raster decodeUncompressed(const Bytes &file, const Layout &layout) {
    const uint64_t rowBits = static_cast<uint64_t>(layout.width) * layout.bitCount;
    const uint64_t stride = (rowBits + 31) / 32 * 4;
    const uint64_t lastRow = (rowBits + 7) / 8;  // the final row may lack its padding
    const uint64_t fullRows = static_cast<uint64_t>(layout.height) - 1;
    if (fullRows != 0 && stride > file.size() / fullRows) fail(kTruncated);
    if (!file.has(layout.dataOffset, stride * fullRows + lastRow)) fail(kTruncated);

    Raster raster = Raster::allocate(layout.width, layout.height);
    const Channel red(layout.masks.red), green(layout.masks.green), blue(layout.masks.blue),
        alpha(layout.masks.alpha);
    const unsigned bytesPerPixel = layout.bitCount / 8;

    for (int64_t stored = 0; stored < layout.height; ++stored) {
        const uint8_t *src = file.at(static_cast<std::size_t>(layout.dataOffset + stored * stride));
        uint8_t *dst = raster.row(rowOf(layout, stored));
        if (layout.bitCount <= 8) {
            const unsigned bits = layout.bitCount;
            const unsigned perByte = 8 / bits;
            const unsigned indexMask = (1u << bits) - 1;
            for (int32_t x = 0; x < layout.width; ++x, dst += 4) {
                const unsigned byte = src[x / perByte];
                const unsigned shift = 8 - bits * (x % perByte + 1);
                const Rgba &p = layout.palette[(byte >> shift) & indexMask];
                dst[0] = p.r;
                dst[1] = p.g;
                dst[2] = p.b;
                dst[3] = p.a;
            }
            continue;
        }
        for (int32_t x = 0; x < layout.width; ++x, dst += 4, src += bytesPerPixel) {
            uint32_t pixel = 0;
            for (unsigned i = 0; i < bytesPerPixel; ++i)
                pixel |= static_cast<uint32_t>(src[i]) << (8 * i);
            dst[0] = red(pixel);
            dst[1] = green(pixel);
            dst[2] = blue(pixel);
            dst[3] = alpha.present() ? alpha(pixel) : 255;
        }
    }
    return raster;
}

// Run-length data, decoded by the bit count whichever run-length value the
// header holds: 4-bit and 8-bit palette indices, and 24-bit B, G, R runs.
// Pixels that end-of-line or end-of-bitmap codes leave out keep palette
// entry 0 (black for 24 bits). Data that ends before the image is complete
// is truncated.
Raster decodeRunLength(const Bytes &file, const Layout &layout) {
    Raster raster = Raster::allocate(layout.width, layout.height);
    const Rgba background = layout.bitCount == 24 ? Rgba{} : layout.palette[0];
    for (std::size_t i = 0; i < raster.pixels.size(); i += 4) {
        raster.pixels[i] = background.r;
        raster.pixels[i + 1] = background.g;
        raster.pixels[i + 2] = background.b;
        raster.pixels[i + 3] = background.a;
    }
    if (raster.empty()) return raster;

    const unsigned bits = layout.bitCount;
    std::size_t pos = layout.dataOffset;
    const std::size_t end = file.size();
    int64_t stored = 0;  // row in file order
    int64_t x = 0;

    auto put = [&](const Rgba &p) {
        if (x < layout.width) {
            uint8_t *dst = raster.row(rowOf(layout, stored)) + x * 4;
            dst[0] = p.r;
            dst[1] = p.g;
            dst[2] = p.b;
            dst[3] = p.a;
        }
        ++x;
    };
    auto colourAt = [&](std::size_t at) {
        const uint8_t *b = file.at(at);
        return Rgba{b[2], b[1], b[0], 255};
    };

    while (stored < layout.height) {
        if (end - pos < 2) {
            // Data may stop right after the last pixel without a final code.
            if (stored == layout.height - 1 && x >= layout.width) break;
            fail(kTruncated);
        }
        const unsigned count = file.at(pos)[0];
        const unsigned code = file.at(pos)[1];
        pos += 2;
        if (count > 0) {
            if (bits == 24) {
                // An encoded 24-bit run is the count and one B, G, R triple.
                if (end - pos < 2) fail(kTruncated);
                const Rgba colour{file.at(pos)[1], file.at(pos)[0], static_cast<uint8_t>(code),
                                  255};
                pos += 2;
                for (unsigned i = 0; i < count; ++i) put(colour);
            } else if (bits == 8) {
                for (unsigned i = 0; i < count; ++i) put(layout.palette[code]);
            } else {
                const Rgba &hi = layout.palette[code >> 4], &lo = layout.palette[code & 15];
                for (unsigned i = 0; i < count; ++i) put(i % 2 == 0 ? hi : lo);
            }
            continue;
        }
        switch (code) {
            case 0:  // end of line
                ++stored;
                x = 0;
                continue;
            case 1:  // end of bitmap
                return raster;
            case 2:
                fail("RLE code #2 is not supported");
            default:
                break;
        }
        // Absolute run of `code` pixels, padded to a 16-bit boundary.
        const std::size_t bytes =
            bits == 24 ? std::size_t{code} * 3 : (std::size_t{code} * bits + 7) / 8;
        const std::size_t padded = bytes + (bytes & 1);
        if (end - pos < bytes) fail(kTruncated);
        for (unsigned i = 0; i < code; ++i) {
            if (bits == 24) {
                put(colourAt(pos + i * 3));
            } else if (bits == 8) {
                put(layout.palette[file.at(pos)[i]]);
            } else {
                const unsigned byte = file.at(pos)[i / 2];
                put(layout.palette[i % 2 == 0 ? byte >> 4 : byte & 15]);
            }
        }
        pos += std::min(padded, end - pos);
    }
    return raster;
}

}  // namespace

BmpSize readBmpSize(std::span<const uint8_t> file) {
    const Layout layout = readLayout(Bytes(file));
    return {layout.width, layout.height};
}

Raster decodeBmp(std::span<const uint8_t> file) {
    const Bytes bytes(file);
    const Layout layout = readLayout(bytes);
    if (layout.width == 0 || layout.height == 0) return Raster{};
    return layout.coding == Coding::Rle ? decodeRunLength(bytes, layout)
                                        : decodeUncompressed(bytes, layout);
}

}  // namespace pixtrim
