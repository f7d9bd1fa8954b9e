/*
 * Splits the process's wide command line and converts the words after the program name to narrow
 * strings.
 */
#include "command_line.h"

#include <windows.h>
#include <shellapi.h>

#include <memory>

#include "image/wide_path.h"

namespace imgtool {

std::vector<std::string> commandLineWords(int, char **) {
    int count = 0;
    // CommandLineToArgvW returns one block that LocalFree must release, or null on failure, which
    // leaves the result empty.
    const std::unique_ptr<LPWSTR, decltype(&::LocalFree)> words(
        ::CommandLineToArgvW(::GetCommandLineW(), &count), &::LocalFree);
    std::vector<std::string> result;
    for (int i = 1; words && i < count; ++i) result.push_back(pixtrim::winpath::narrow(words.get()[i]));
    return result;
}

}  // namespace imgtool
