// pixtrim-sample: writes a deterministic photo-like image for demos and
// benchmarks, as a raw raster (pixtrim-imgtool's format), a binary PPM (for
// libjpeg's cjpeg), a 24-bit BMP or an RGB PNG. The same size and seed give
// the same pixels.

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>

#include "bmp_writer.h"
#include "image/image_error.h"
#include "png_writer.h"
#include "raw_io.h"
#include "synthetic_photo.h"

namespace {

constexpr const char *kUsage =
    "usage: pixtrim-sample raw OUT.raw WIDTH HEIGHT [SEED]\n"
    "       pixtrim-sample ppm OUT.ppm WIDTH HEIGHT [SEED]\n"
    "       pixtrim-sample bmp OUT.bmp WIDTH HEIGHT [SEED]\n"
    "       pixtrim-sample png OUT.png WIDTH HEIGHT [SEED]\n"
    "Writes a photo-like image (seed 1 unless given). Exit status 0 on success,\n"
    "1 on any failure, with the message on stderr.\n";

// Returns false for text that is not wholly a number or lies outside [min, max]. A number out of
// range has already been stored in out by then, so out counts only after a true result.
bool parseNumber(std::string_view text, long long min, long long max, long long &out) {
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc{} && ptr == end && !text.empty() && out >= min && out <= max;
}

// Writes a binary PPM: for 640 x 480 the header is "P6", "640 480" and "255" on three lines,
// followed by the RGB rows. Binary mode keeps Windows from turning pixel bytes of value 10 into CR
// LF.
void writePpm(const std::string &path, const pixtrim::Raster &raster) {
    std::ofstream out(path, std::ios::binary);
    if (!out) throw pixtrim::ImageError(std::strerror(errno));
    out << "P6\n" << raster.width << ' ' << raster.height << "\n255\n";
    // One row buffer serves the whole image, at 3 bytes per pixel (1920 for a width of 640). The
    // source pointer moves on by 4, so the fourth byte of each pixel is left out.
    std::string row(static_cast<std::size_t>(raster.width) * 3, '\0');
    for (int32_t y = 0; y < raster.height; ++y) {
        const uint8_t *p = raster.row(y);
        for (int32_t x = 0; x < raster.width; ++x, p += 4)
            for (int c = 0; c < 3; ++c)
                row[static_cast<std::size_t>(x) * 3 + c] = static_cast<char>(p[c]);
        out.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
    // Closing first flushes what is still buffered, so a write that fails this late shows in the
    // stream state and is reported.
    out.close();
    if (!out) throw pixtrim::ImageError("Cannot write " + path);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const std::string_view format = argc > 1 ? argv[1] : "";
    long long width = 0, height = 0, seed = 1;
    // The argc test comes first, so argv[3] and argv[4] exist when they are parsed, and argv[5] is
    // read only when argc is 6. With argc 5 the seed stays 1. The limits also make the casts below
    // lossless: 65500 fits int32_t and 0xFFFFFFFF fits uint32_t.
    if ((argc != 5 && argc != 6) || (format != "raw" && format != "ppm" && format != "bmp" && format != "png") ||
        !parseNumber(argv[3], 1, 65500, width) || !parseNumber(argv[4], 1, 65500, height) ||
        (argc == 6 && !parseNumber(argv[5], 0, 0xFFFFFFFFll, seed))) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    try {
        const pixtrim::Raster image = pixtrim::testsupport::makePhotoLike(
            static_cast<int32_t>(width), static_cast<int32_t>(height), static_cast<uint32_t>(seed));
        using namespace pixtrim::testsupport;
        if (format == "raw")
            pixtrim::writeRawFile(argv[2], image);
        else if (format == "ppm")
            writePpm(argv[2], image);
        else if (format == "bmp")
            writeBmpFile(argv[2], image, BmpFormat::Rgb24);
        else
            writePngFile(argv[2], image, PngFormat::Rgb8);
    } catch (const std::exception &e) {
        // Failures while making or writing the image arrive here as exceptions and end in exit
        // status 1.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
