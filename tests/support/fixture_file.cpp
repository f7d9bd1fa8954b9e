#include "fixture_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "image/image_error.h"
#include "image/open_file.h"

namespace pixtrim::testsupport {

namespace {

struct Closer {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, Closer>;

// Nothing on success, else the errno of the step that failed (which may be 0
// for a short write).
std::optional<int> writeFile(const std::string &path, std::span<const uint8_t> bytes) {
    File f(openFile(path, "wb"));
    if (!f) return errno;
    // An empty span may carry a null pointer, which fwrite must not get.
    if ((!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) ||
        std::fflush(f.get()) != 0)
        return errno;
    if (std::fclose(f.release()) != 0) return errno;
    return std::nullopt;
}

}  // namespace

void writeBytesFile(const std::string &path, std::span<const uint8_t> bytes) {
    if (const std::optional<int> error = writeFile(path, bytes))
        throw ImageError(std::strerror(*error));
}

bool tryWriteBytesFile(const std::string &path, std::span<const uint8_t> bytes) noexcept {
    return !writeFile(path, bytes);
}

std::vector<uint8_t> readBytesFile(const std::string &path) {
    File f(openFile(path, "rb"));
    if (!f) return {};
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    if (std::ferror(f.get())) return {};
    return bytes;
}

}  // namespace pixtrim::testsupport
