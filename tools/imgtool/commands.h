#pragma once
// The commands of pixtrim-imgtool and the helpers they share. Each command
// lives in its own cmd_<name>.cpp and is listed in the table in main.cpp.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "image/image_objects.h"
#include "image/raster.h"

namespace imgtool {

// Arguments after the command name.
using Args = std::span<const std::string>;

// A command line that does not fit the command's form. main() prints the
// message and the command's synopsis and exits with status 1.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A command returns the exit status (0 on success). Failures of the image
// layer propagate as exceptions; main() prints their message and exits 1.
int runDecode(Args args);
int runHalve(Args args);
int runEncode(Args args);
int runInfo(Args args);
int runRecompress(Args args);

// Throws UsageError unless min <= args.size() <= max.
void requireArgCount(Args args, std::size_t min, std::size_t max);

// A whole decimal number in [min, max], or UsageError naming `what`.
long long parseWholeNumber(std::string_view text, long long min, long long max,
                           std::string_view what);

// An image file loaded the way the per-file job loads it: ".jpg" through the
// JPEG object, ".png" through the PNG object, anything else through the
// bitmap object (ASCII letter case ignored). The raster stays inside the
// object, so a 12-megapixel image is not copied once more.
class LoadedImage {
public:
    explicit LoadedImage(const std::string &path);
    const pixtrim::Raster &raster() const;
    bool progressive() const;  // the JPEG object's flag; false for PNG and BMP

private:
    std::variant<pixtrim::JpegImage, pixtrim::PngImage, pixtrim::BitmapImage> image_;
};

}  // namespace imgtool
