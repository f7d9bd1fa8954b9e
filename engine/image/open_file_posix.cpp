/*
 * Passes the path's bytes to std::fopen unchanged, without checking that they are UTF-8.
 */
#include "image/open_file.h"

namespace pixtrim {

std::FILE *openFile(const std::string &path, const char *mode) {
    return std::fopen(path.c_str(), mode);
}

}  // namespace pixtrim
