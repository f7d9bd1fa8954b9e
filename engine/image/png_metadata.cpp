#include "image/png_metadata.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace pixtrim {
namespace {

// 255 APP2 chunks of 65519 profile bytes each.
constexpr std::size_t kMaxProfile = std::size_t(255) * 65519;
constexpr std::size_t kMaxProfileName = 79;

uint32_t bigEndian32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The iCCP chunk's data: from the PNG signature on, chunk by chunk, up to the
// first IDAT.
std::span<const uint8_t> iccpData(std::span<const uint8_t> file) {
    constexpr std::size_t kSignature = 8;
    std::size_t at = kSignature;
    while (file.size() - at >= 12) {
        const uint32_t length = bigEndian32(&file[at]);
        const uint8_t *type = &file[at + 4];
        if (length > file.size() - at - 12) return {};
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) return {};
        if (std::memcmp(type, "iCCP", 4) == 0) return file.subspan(at + 8, length);
        at += std::size_t(12) + length;
    }
    return {};
}

// Inflates zlib data, at most kMaxProfile bytes; empty on any failure.
std::vector<uint8_t> inflateProfile(std::span<const uint8_t> compressed) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return {};
    std::vector<uint8_t> out;
    z.next_in = const_cast<Bytef *>(compressed.data());  // zlib only reads input
    z.avail_in = static_cast<uInt>(compressed.size());
    int status = Z_OK;
    while (status == Z_OK) {
        const std::size_t have = out.size();
        if (have >= kMaxProfile) break;
        out.resize(std::min(kMaxProfile, std::max<std::size_t>(have * 2, 4096)));
        z.next_out = out.data() + have;
        z.avail_out = static_cast<uInt>(out.size() - have);
        status = inflate(&z, Z_NO_FLUSH);
        out.resize(out.size() - z.avail_out);
    }
    inflateEnd(&z);
    if (status != Z_STREAM_END) return {};
    return out;
}

}  // namespace

std::vector<uint8_t> readPngIccProfile(std::span<const uint8_t> file) {
    if (file.size() < 8) return {};
    const auto data = iccpData(file);
    // A name of 1-79 bytes, its terminating zero, compression method 0.
    const auto searchEnd =
        data.begin() + std::ptrdiff_t(std::min(data.size(), kMaxProfileName + 1));
    const auto nameEnd = std::find(data.begin(), searchEnd, 0);
    if (nameEnd == data.begin() || nameEnd == searchEnd) return {};
    const std::size_t method = std::size_t(nameEnd - data.begin()) + 1;
    if (method >= data.size() || data[method] != 0) return {};
    return inflateProfile(data.subspan(method + 1));
}

}  // namespace pixtrim
