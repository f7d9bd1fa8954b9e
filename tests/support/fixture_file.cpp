#include "fixture_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "image/image_error.h"

namespace pixtrim::testsupport {

void writeBytesFile(const std::string &path, std::span<const uint8_t> bytes) {
    struct Closer {
        void operator()(std::FILE *f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> f(std::fopen(path.c_str(), "wb"));
    if (!f) throw ImageError(std::strerror(errno));
    if (std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size() ||
        std::fflush(f.get()) != 0)
        throw ImageError(std::strerror(errno));
    if (std::fclose(f.release()) != 0) throw ImageError(std::strerror(errno));
}

}  // namespace pixtrim::testsupport
