// libFuzzer target: the JPEG header reader on arbitrary bytes. Its three
// views of a file must agree: a file with a signature has a frame and
// matches its own signature, and a file recognised as our own output has a
// signature.

#include <cstddef>
#include <cstdint>
#include <span>

#include "image/jpeg_signature.h"
#include "image/own_jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const std::span<const uint8_t> file(data, size);
    const auto frame = pixtrim::readJpegFrame(file);
    const auto signature = pixtrim::readJpegSignature(file);
    if (signature) {
        if (!frame || !pixtrim::hasJpegSignature(file, *signature)) __builtin_trap();
        if (frame->width < 1 || frame->height < 1 || frame->width > 65500 ||
            frame->height > 65500)
            __builtin_trap();
    }
    // Counting the segments a new file carries reads the same stream; it
    // only makes recognition stricter.
    using pixtrim::CarriedSegments;
    const auto counted = pixtrim::readJpegSignature(file, CarriedSegments::Counted);
    if (counted.has_value() != signature.has_value() ||
        (counted && !pixtrim::hasJpegSignature(file, *counted, CarriedSegments::Counted)))
        __builtin_trap();
    // Our output at quality 75 or 60, baseline or progressive as the file
    // says: the comparison walks as far as the file agrees with it.
    const int quality = size > 0 && (data[size - 1] & 1) ? 60 : 75;
    const bool recognised = pixtrim::recogniseOwnJpeg(file, quality).has_value();
    if (recognised && !signature) __builtin_trap();
    if (pixtrim::recogniseOwnJpeg(file, quality, CarriedSegments::Counted) && !recognised)
        __builtin_trap();
    return 0;
}
