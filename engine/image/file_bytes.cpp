/*
 * Reads a file in chunks until the stream ends, turning open, read and memory failures into
 * ImageError.
 */
#include "image/file_bytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "image/image_error.h"
#include "image/open_file.h"

namespace pixtrim {
namespace {
struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
[[noreturn]] void throwSystemError(int err) { throw ImageError(std::strerror(err)); }
}  // namespace

std::vector<uint8_t> readWholeFile(const std::string &path) {
    std::unique_ptr<std::FILE, FileCloser> f(openFile(path, "rb"));
    if (!f) throwSystemError(errno);
    std::vector<uint8_t> bytes;
    try {
        // The size is only a hint that saves regrowth: where seeking fails, the loop still reads
        // from the start to the end.
        if (std::fseek(f.get(), 0, SEEK_END) == 0) {
            const long size = std::ftell(f.get());
            if (size > 0) bytes.reserve(static_cast<std::size_t>(size));
            std::rewind(f.get());
        }
        uint8_t chunk[1 << 16];
        for (;;) {
            const std::size_t n = std::fread(chunk, 1, sizeof chunk, f.get());
            bytes.insert(bytes.end(), chunk, chunk + n);
            // A short count means end of file or a read error, told apart by ferror below. A file
            // of exactly 65536 bytes takes a second read, which returns 0.
            if (n < sizeof chunk) break;
        }
    } catch (const std::bad_alloc &) {
        throw ImageError("Out of memory");
    }
    if (std::ferror(f.get())) throwSystemError(errno ? errno : EIO);
    return bytes;
}

}  // namespace pixtrim
