#pragma once
// Writes fixture bytes to a file as they are (handcrafted BMP/PNG/JPEG data).

#include <cstdint>
#include <span>
#include <string>

namespace pixtrim::testsupport {

void writeBytesFile(const std::string &path, std::span<const uint8_t> bytes);  // throws ImageError

}  // namespace pixtrim::testsupport
