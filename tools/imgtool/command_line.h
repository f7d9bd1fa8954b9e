#pragma once
// The words after the program's name, as UTF-8 (on Windows the narrow argv is
// in the ANSI code page, so the words are taken from the wide command line).

#include <string>
#include <vector>

namespace imgtool {

std::vector<std::string> commandLineWords(int argc, char **argv);

}  // namespace imgtool
