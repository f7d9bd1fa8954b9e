/*
 * Makes the picture and encodes it in memory first; the file is opened only once the encoding has
 * succeeded.
 */
#include "photo_files.h"

#include "fixture_file.h"
#include "image/jpeg_codec.h"
#include "synthetic_photo.h"

namespace pixtrim::testsupport {

void writePhotoJpeg(const std::string &path, int32_t width, int32_t height, uint32_t seed,
                    int quality) {
    writeBytesFile(path, encodeJpeg(makePhotoLike(width, height, seed), quality, false));
}

}  // namespace pixtrim::testsupport
