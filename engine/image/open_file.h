#pragma once
// std::fopen for a UTF-8 path on every platform (on Windows the bytes of a
// narrow path would be read in the ANSI code page).

#include <cstdio>
#include <string>

namespace pixtrim {

// As std::fopen; nullptr with errno set on failure.
std::FILE *openFile(const std::string &path, const char *mode);

}  // namespace pixtrim
