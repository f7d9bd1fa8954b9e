// The floor a whole job is measured against: libjpeg-turbo alone, in one
// process, decoding every JPEG file into RGB rows and encoding them again at
// a fixed quality into memory, on a fixed number of threads. Nothing is
// written; each file is read once. A progressive or multi-scan source is
// encoded progressive, as the job does; everything else baseline with the
// standard tables.
//
//   pixtrim-jpeg-floor [--threads N] [--quality Q] < LIST
//
// LIST holds the file names, each ended by a NUL byte (find -print0). Prints
// the number of files, of failures and the total output size.

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct ErrorExit {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void onError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorExit *>(cinfo->err)->jump, 1);
}
void onMessage(j_common_ptr, int) {}

// The output buffer of one worker, kept from file to file; libjpeg replaces
// it with a larger one when it fills up.
struct OutputBuffer {
    unsigned char *out = nullptr;  // malloc'ed, as libjpeg's memory destination wants
    unsigned long capacity = 0;

    OutputBuffer() = default;
    OutputBuffer(const OutputBuffer &) = delete;
    OutputBuffer &operator=(const OutputBuffer &) = delete;
    ~OutputBuffer() { std::free(out); }

    // Takes over the buffer libjpeg ended with (it holds at least `used`).
    void adopt(unsigned char *buffer, unsigned long used) {
        if (buffer == out) return;
        std::free(out);
        out = buffer;
        capacity = used;
    }
};

// Decoder and encoder of one file, new for every file as in the job.
struct Codec {
    ErrorExit decErr{};
    ErrorExit encErr{};
    jpeg_decompress_struct dec{};
    jpeg_compress_struct enc{};
    std::vector<JSAMPLE> rows;

    Codec() {
        dec.err = jpeg_std_error(&decErr.mgr);
        decErr.mgr.error_exit = onError;
        decErr.mgr.emit_message = onMessage;
        jpeg_create_decompress(&dec);
        enc.err = jpeg_std_error(&encErr.mgr);
        encErr.mgr.error_exit = onError;
        encErr.mgr.emit_message = onMessage;
        jpeg_create_compress(&enc);
    }
    ~Codec() {
        jpeg_destroy_decompress(&dec);
        jpeg_destroy_compress(&enc);
    }
    Codec(const Codec &) = delete;
    Codec &operator=(const Codec &) = delete;
};

constexpr JDIMENSION kStripRows = 16;

// Returns the size of the new JPEG, or 0 on failure. setjmp lives here, in a
// function without destructors of its own between it and the longjmp.
unsigned long recompress(Codec &c, OutputBuffer &buffer, const std::vector<unsigned char> &file,
                         int quality) {
    unsigned char *out = buffer.out;
    unsigned long outSize = buffer.capacity;
    if (setjmp(c.decErr.jump) || setjmp(c.encErr.jump)) {
        jpeg_abort_decompress(&c.dec);
        jpeg_abort_compress(&c.enc);
        buffer.adopt(out, outSize);
        return 0;
    }
    jpeg_mem_src(&c.dec, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&c.dec, TRUE);
    c.dec.out_color_space = JCS_RGB;
    const bool progressive = jpeg_has_multiple_scans(&c.dec);
    jpeg_start_decompress(&c.dec);

    jpeg_mem_dest(&c.enc, &out, &outSize);
    c.enc.image_width = c.dec.output_width;
    c.enc.image_height = c.dec.output_height;
    c.enc.input_components = 3;
    c.enc.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c.enc);
    jpeg_set_quality(&c.enc, quality, TRUE);
    if (progressive) jpeg_simple_progression(&c.enc);
    jpeg_start_compress(&c.enc, TRUE);

    const std::size_t stride = static_cast<std::size_t>(c.dec.output_width) * 3;
    c.rows.resize(stride * kStripRows);
    JSAMPROW pointers[kStripRows];
    for (JDIMENSION r = 0; r < kStripRows; ++r) pointers[r] = c.rows.data() + r * stride;
    while (c.dec.output_scanline < c.dec.output_height) {
        JDIMENSION got = 0;
        while (got < kStripRows && c.dec.output_scanline < c.dec.output_height)
            got += jpeg_read_scanlines(&c.dec, pointers + got, kStripRows - got);
        jpeg_write_scanlines(&c.enc, pointers, got);
    }
    jpeg_finish_decompress(&c.dec);
    jpeg_finish_compress(&c.enc);
    buffer.adopt(out, outSize);
    return outSize;
}

// Reads a whole file into `bytes` (its buffer kept from file to file).
bool readFile(const std::string &name, std::vector<unsigned char> &bytes) {
    std::FILE *f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    ok = size > 0 && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(size));
        ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    }
    std::fclose(f);
    return ok;
}

}  // namespace

int main(int argc, char **argv) {
    int threads = 8;
    int quality = 75;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--threads")
            threads = std::atoi(argv[i + 1]);
        else if (opt == "--quality")
            quality = std::atoi(argv[i + 1]);
        else {
            std::cerr
                << "usage: pixtrim-jpeg-floor [--threads N] [--quality Q] < NUL-separated list\n";
            return 2;
        }
    }
    std::vector<std::string> names;
    for (std::string name; std::getline(std::cin, name, '\0');)
        if (!name.empty()) names.push_back(name);

    std::atomic<std::size_t> next{0};
    std::atomic<unsigned long long> total{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < std::max(threads, 1); ++t)
        pool.emplace_back([&] {
            OutputBuffer buffer;
            std::vector<unsigned char> file;
            for (std::size_t i = next++; i < names.size(); i = next++) {
                unsigned long size = 0;
                if (readFile(names[i], file)) {
                    Codec codec;
                    size = recompress(codec, buffer, file, quality);
                }
                if (size == 0) ++failed;
                total += size;
            }
        });
    for (std::thread &t : pool) t.join();
    std::cout << names.size() << " files, " << failed << " failed, " << total << " bytes out\n";
    return failed == 0 ? 0 : 1;
}
