#pragma once
// Whole-file reads for the loaders (a load reads the file into memory first).

#include <cstdint>
#include <string>
#include <vector>

namespace pixtrim {

// Reads the whole file. Throws ImageError with the system's message
// (e.g. "No such file or directory") when it cannot be opened or read.
std::vector<uint8_t> readWholeFile(const std::string &path);

}  // namespace pixtrim
