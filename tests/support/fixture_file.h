#pragma once
// Reads and writes fixture files as they are (handcrafted BMP/PNG/JPEG data).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pixtrim::testsupport {

void writeBytesFile(const std::string &path, std::span<const uint8_t> bytes);  // throws ImageError

// As writeBytesFile, but reports a failure instead of throwing, for tests that
// check the write with QVERIFY.
bool tryWriteBytesFile(const std::string &path, std::span<const uint8_t> bytes) noexcept;

// The whole file; empty when it cannot be opened or read.
std::vector<uint8_t> readBytesFile(const std::string &path);

}  // namespace pixtrim::testsupport
