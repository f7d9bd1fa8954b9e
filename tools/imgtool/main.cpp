// pixtrim-imgtool: the image layer on the command line, for tests, benchmarks
// and diagnosing single files. Exit status 0 on success; 1 on any failure
// (a failing operation or a malformed command line), with the message on
// stderr.

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "commands.h"

namespace {

struct Command {
    std::string_view name;
    std::string_view synopsis;  // the arguments after the name
    std::string_view summary;
    int (*run)(imgtool::Args);
};

// To add a command: write cmd_<name>.cpp with `int run<Name>(Args)` in
// namespace imgtool (throw UsageError for a malformed command line, let
// ImageError through for failures), declare it in commands.h and add its row
// here. cmake picks the new file up by itself (tools/CMakeLists.txt globs
// imgtool/*.cpp).
constexpr Command kCommands[] = {
    {"decode", "IN OUT.raw", "load IN by its extension (.jpg, .png, else BMP) and write the raster",
     imgtool::runDecode},
    {"halve", "IN.raw OUT.raw", "half-size downscale", imgtool::runHalve},
    {"encode", "IN.raw OUT.jpg QUALITY [--progressive]", "JPEG-encode with the quality byte 0..255",
     imgtool::runEncode},
    {"info", "IN", "print WIDTHxHEIGHT progressive=0|1", imgtool::runInfo},
    {"recompress", "FILE RATE [--halve] [--limit N] [--optimize]",
     "run the one-file job on FILE in place; print its reports and outcome",
     imgtool::runRecompress},
};

void printUsage(std::FILE *out) {
    std::fputs("usage: pixtrim-imgtool COMMAND ARGS...\n\n", out);
    for (const Command &c : kCommands)
        std::fprintf(out, "  %.*s %.*s\n      %.*s\n", static_cast<int>(c.name.size()),
                     c.name.data(), static_cast<int>(c.synopsis.size()), c.synopsis.data(),
                     static_cast<int>(c.summary.size()), c.summary.data());
    std::fputs(
        "\nRaw files: int32 LE width, int32 LE height, then width*height RGBA bytes,\n"
        "rows top to bottom.\n"
        "Exit status: 0 on success, 1 on any failure (including a malformed command\n"
        "line); the message goes to stderr.\n",
        out);
}

}  // namespace

int main(int argc, char **argv) {
    const std::vector<std::string> words = imgtool::commandLineWords(argc, argv);
    if (words.empty()) {
        printUsage(stderr);
        return 1;
    }
    if (words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
        printUsage(stdout);
        return 0;
    }
    const auto command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                      [&](const Command &c) { return c.name == words[0]; });
    if (command == std::end(kCommands)) {
        std::fprintf(stderr, "Unknown command: %s\n", words[0].c_str());
        printUsage(stderr);
        return 1;
    }
    try {
        return command->run(imgtool::Args(words).subspan(1));
    } catch (const imgtool::UsageError &e) {
        std::fprintf(stderr, "%s\nusage: pixtrim-imgtool %.*s %.*s\n", e.what(),
                     static_cast<int>(command->name.size()), command->name.data(),
                     static_cast<int>(command->synopsis.size()), command->synopsis.data());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return 1;
}
