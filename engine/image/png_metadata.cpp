#include "image/png_metadata.h"

#include <zlib.h>

#include <optional>
#include <string>
#include <utility>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "image/exif_orientation.h"
#include "image/jpeg_segments.h"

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

// Calls `visit(type, data)` for every chunk after the signature up to IEND,
// as far as the chunks lie inside the file.
template <typename Visit>
void forEachChunk(std::span<const uint8_t> file, Visit visit) {
    constexpr std::size_t kSignature = 8;
    if (file.size() < kSignature) return;
    std::size_t at = kSignature;
    while (file.size() - at >= 12) {
        const uint32_t length = bigEndian32(&file[at]);
        if (length > file.size() - at - 12) return;
        const std::string_view type(reinterpret_cast<const char *>(&file[at + 4]), 4);
        if (type == "IEND") return;
        visit(type, file.subspan(at + 8, length));
        at += std::size_t(12) + length;
    }
}

// The first eXIf chunk's TIFF structure; empty when there is none.
std::span<const uint8_t> exifChunk(std::span<const uint8_t> file) {
    std::span<const uint8_t> exif;
    bool found = false;
    forEachChunk(file, [&](std::string_view type, std::span<const uint8_t> data) {
        if (!found && type == "eXIf") {
            found = true;
            exif = data;
        }
    });
    return exif;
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

constexpr std::string_view kXmpKeyword = "XML:com.adobe.xmp";

// An iTXt chunk: keyword, 0, compression flag, method, language tag, 0,
// translated keyword, 0, text. The text inflated when compressed; nullopt
// when the chunk cannot be read.
std::optional<std::vector<uint8_t>> itxtText(std::span<const uint8_t> data,
                                             std::string_view &keyword) {
    const auto keywordEnd = std::find(data.begin(), data.end(), 0);
    if (keywordEnd == data.end()) return std::nullopt;
    // Known even when the rest is cut short: an XMP packet that cannot be
    // read is said as one.
    keyword = std::string_view(reinterpret_cast<const char *>(data.data()),
                               std::size_t(keywordEnd - data.begin()));
    if (data.end() - keywordEnd < 3) return std::nullopt;
    const bool compressed = keywordEnd[1] != 0;
    auto at = keywordEnd + 3;
    for (int field = 0; field < 2; ++field) {  // language tag, translated keyword
        at = std::find(at, data.end(), 0);
        if (at == data.end()) return std::nullopt;
        ++at;
    }
    const auto text = data.subspan(std::size_t(at - data.begin()));
    if (!compressed) return std::vector<uint8_t>(text.begin(), text.end());
    std::vector<uint8_t> inflated = inflateProfile(text);
    if (inflated.empty()) return std::nullopt;
    return inflated;
}

std::string keywordOf(std::span<const uint8_t> data) {
    const auto end = std::find(
        data.begin(),
        data.begin() + std::ptrdiff_t(std::min<std::size_t>(data.size(), kMaxProfileName)), 0);
    std::string keyword;
    for (auto c = data.begin(); c != end; ++c) {
        if (*c >= 0x20 && *c < 0x7F && *c != '"' && *c != '\\') keyword += char(*c);
    }
    return keyword;
}

}  // namespace

uint64_t pngMetadataBound(std::span<const uint8_t> file) {
    // Only the first profile, EXIF and XMP packet are read, the profile and
    // a compressed packet inflated to at most kMaxProfile; of any other
    // chunk no more than its keyword.
    const auto inflated = [](std::size_t size) {
        return std::min<uint64_t>(kMaxProfile, uint64_t(size) * 1032);
    };
    uint64_t profile = 0, exif = 0, xmp = 0;
    bool profileSeen = false, exifSeen = false, xmpSeen = false;
    forEachChunk(file, [&](std::string_view type, std::span<const uint8_t> data) {
        if (type == "iCCP" && !profileSeen) {
            profileSeen = true;
            profile = inflated(data.size());
        } else if (type == "eXIf" && !exifSeen) {
            exifSeen = true;
            exif = data.size() + 6;
        } else if (type == "iTXt" && !xmpSeen && keywordOf(data) == kXmpKeyword) {
            xmpSeen = true;
            const std::size_t flag = kXmpKeyword.size() + 1;
            const bool compressed = data.size() > flag && data[flag] != 0;
            xmp = compressed ? inflated(data.size()) : data.size();
        }
    });
    return profile + exif + xmp;
}

int readPngOrientation(std::span<const uint8_t> file) {
    const auto exif = exifChunk(file);
    return exifTiffReadable(exif) ? readTiffOrientation(exif) : 1;
}

std::vector<MarkerSegment> carriedPngMetadata(std::span<const uint8_t> file, OutputSize output,
                                              std::vector<std::string> *dropped) {
    auto say = [&](std::string what) {
        if (dropped) sayDropped(*dropped, std::move(what));
    };
    std::vector<MarkerSegment> carried;
    if (!iccpData(file).empty()) {
        const std::vector<uint8_t> profile = readPngIccProfile(file);
        std::string why;
        carried = iccProfileSegments(profile, &why);
        if (carried.empty()) say("ICC profile (" + why + ")");
    }
    const int orientation = readPngOrientation(file);
    const bool upright = orientation != 1;
    bool exifSeen = false;
    bool xmpSeen = false;
    std::vector<MarkerSegment> xmp;
    forEachChunk(file, [&](std::string_view type, std::span<const uint8_t> data) {
        if (type == "eXIf") {
            if (exifSeen) {
                say("EXIF chunk (a second one)");
                return;
            }
            exifSeen = true;
            auto segment = exifSegmentFor(data, upright, output, dropped);
            if (!segment) {
                say("EXIF chunk (not readable)");
                return;
            }
            carried.push_back(std::move(*segment));
        } else if (type == "iTXt") {
            // Only the XMP packet is inflated: other text is said by its
            // keyword, whatever its size.
            if (keywordOf(data) == kXmpKeyword && xmpSeen) {
                say("XMP (a second one)");
                return;
            }
            if (keywordOf(data) == kXmpKeyword) {
                std::string_view keyword;
                const auto text = itxtText(data, keyword);
                xmpSeen = true;
                std::optional<MarkerSegment> segment;
                if (text) segment = xmpSegmentFor(*text, upright);
                if (!segment) {
                    say("XMP (not readable, or too large for a JPEG segment)");
                    return;
                }
                xmp.push_back(std::move(*segment));
                return;
            }
            say("PNG text \"" + keywordOf(data) + "\" (iTXt; no place in a JPEG)");
        } else if (type == "tEXt" || type == "zTXt") {
            say("PNG text \"" + keywordOf(data) + "\" (" + std::string(type) +
                "; no place in a JPEG)");
        }
    });
    // EXIF first, as a camera writes it, then the XMP.
    for (MarkerSegment &segment : xmp) carried.push_back(std::move(segment));
    return carried;
}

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
