/*
 * Copies argv without the program name; an argc of 0 gives an empty list.
 */
#include "command_line.h"

namespace imgtool {

std::vector<std::string> commandLineWords(int argc, char **argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace imgtool
