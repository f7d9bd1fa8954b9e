#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

#include "commands.h"
#include "image/image_error.h"

namespace imgtool {
namespace {

bool endsWithNoCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    const auto tail = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

}  // namespace

void requireArgCount(Args args, std::size_t min, std::size_t max) {
    if (args.size() < min) throw UsageError("Missing arguments");
    if (args.size() > max) throw UsageError("Too many arguments");
}

long long parseWholeNumber(std::string_view text, long long min, long long max,
                           std::string_view what) {
    long long value = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end || value < min || value > max)
        throw UsageError(std::string(what) + " must be a whole number from " + std::to_string(min) +
                         " to " + std::to_string(max));
    return value;
}

LoadedImage::LoadedImage(const std::string &path) {
    if (endsWithNoCase(path, ".jpg"))
        image_.emplace<pixtrim::JpegImage>().loadFromFile(path);
    else if (endsWithNoCase(path, ".png"))
        image_.emplace<pixtrim::PngImage>().loadFromFile(path);
    else
        image_.emplace<pixtrim::BitmapImage>().loadFromFile(path);
}

const pixtrim::Raster &LoadedImage::raster() const {
    return std::visit([](const auto &image) -> const pixtrim::Raster & { return image.raster(); },
                      image_);
}

bool LoadedImage::progressive() const {
    const auto *jpeg = std::get_if<pixtrim::JpegImage>(&image_);
    return jpeg != nullptr && jpeg->progressive();
}

void writeWholeFile(const std::string &path, std::span<const uint8_t> bytes) {
    struct Closer {
        void operator()(std::FILE *f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> f(std::fopen(path.c_str(), "wb"));
    if (!f) throw pixtrim::ImageError(std::strerror(errno));
    if (std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size() ||
        std::fflush(f.get()) != 0)
        throw pixtrim::ImageError(std::strerror(errno));
    if (std::fclose(f.release()) != 0) throw pixtrim::ImageError(std::strerror(errno));
}

}  // namespace imgtool
