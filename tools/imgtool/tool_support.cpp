/*
 * Checks command arguments and loads image files for the commands. Malformed arguments end in
 * UsageError, which main() answers with the synopsis, while load errors pass through unchanged.
 * LoadedImage picks one image class from the path and keeps it in a variant, which its accessors
 * then query.
 */
#include <charconv>

#include "commands.h"
#include "recompress/compress_job.h"

namespace imgtool {

void requireArgCount(Args args, std::size_t min, std::size_t max) {
    if (args.size() < min) throw UsageError("Missing arguments");
    if (args.size() > max) throw UsageError("Too many arguments");
}

long long parseWholeNumber(std::string_view text, long long min, long long max,
                           std::string_view what) {
    long long value = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character it cannot use and skips no blanks, so "12x" fails on
    // ptr != end and " 12" or "+12" on ec, as does a value too large for long long.
    if (text.empty() || ec != std::errc{} || ptr != end || value < min || value > max)
        throw UsageError(std::string(what) + " must be a whole number from " + std::to_string(min) +
                         " to " + std::to_string(max));
    return value;
}

LoadedImage::LoadedImage(const std::string &path) {
    switch (pixtrim::loaderFor(path)) {
        case pixtrim::Loader::Jpeg:
            // emplace builds the object inside image_ and the file is loaded into it there, so no
            // finished image has to be moved or copied.
            image_.emplace<pixtrim::JpegImage>().loadFromFile(path);
            break;
        case pixtrim::Loader::Png:
            image_.emplace<pixtrim::PngImage>().loadFromFile(path);
            break;
        case pixtrim::Loader::Bitmap:
            image_.emplace<pixtrim::BitmapImage>().loadFromFile(path);
            break;
    }
}

const pixtrim::Raster &LoadedImage::raster() const {
    return std::visit([](const auto &image) -> const pixtrim::Raster & { return image.raster(); },
                      image_);
}

bool LoadedImage::progressive() const {
    // get_if gives null when the variant holds another image class.
    const auto *jpeg = std::get_if<pixtrim::JpegImage>(&image_);
    return jpeg != nullptr && jpeg->progressive();
}

}  // namespace imgtool
