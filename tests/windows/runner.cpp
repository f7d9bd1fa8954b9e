/*
 * Runs the registered cases in order, each with a folder of its own, and turns the way each one
 * ends into a printed line and a count. Static objects fill the registry before main starts; main
 * then only reads it. The current folder passes from main to the running case through g_folder. A
 * failed check travels back as an exception, so a case ends at its first failure and the next one
 * still runs.
 */
#include "runner.h"

#include <windows.h>

#include <cstdio>
#include <exception>

#include "image/wide_path.h"

namespace wintest {
namespace {

std::string g_folder;

// A fresh folder per case under the temporary folder, removed afterwards.
std::string makeCaseFolder(std::size_t index) {
    // The process id keeps simultaneous runs apart and the index keeps the cases of one run apart,
    // as in "pixtrim-wintest-1234-0".
    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH, temp);
    // GetTempPathW gives an absolute path ending in a backslash.
    const std::string folder = pixtrim::winpath::narrow(temp) + "pixtrim-wintest-" +
                               std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(index);
    ::CreateDirectoryW(pixtrim::winpath::widen(folder)->c_str(), nullptr);
    return folder;
}

// Removes a folder tree, clearing read-only attributes on the way.
void removeTree(const std::wstring &folder) {
    WIN32_FIND_DATAW entry{};
    const HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            // The pattern also matches these two entries; following them would recurse into the
            // same folder or climb out of it.
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + L"\\" + name;
            ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            // A directory link is removed as a link and never entered, so the files it leads to
            // stay.
            const bool isLink = entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !isLink) {
                removeTree(path);
            } else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                ::RemoveDirectoryW(path.c_str());
            } else {
                ::DeleteFileW(path.c_str());
            }
        } while (::FindNextFileW(find, &entry));
        ::FindClose(find);
    }
    ::RemoveDirectoryW(folder.c_str());
}

}  // namespace

// The local static is built on the first call, so registrations work in whatever order the source
// files' static objects are initialized.
std::vector<Case> &registry() {
    static std::vector<Case> cases;
    return cases;
}

// The brackets make spaces inside an element visible: "a" and "b c" give "{ [a] [b c] }", an empty
// list "{ }".
std::string show(const std::vector<std::string> &list) {
    std::string text = "{";
    for (const std::string &s : list) text += " [" + s + "]";
    return text + " }";
}

const std::string &caseFolder() { return g_folder; }

void fail(const std::string &what, const char *file, int line) {
    throw CheckFailed(std::string(file) + ":" + std::to_string(line) + ": " + what);
}

}  // namespace wintest

int main(int argc, char **argv) {
    const std::string filter = argc > 1 ? argv[1] : "";
    int passed = 0, failed = 0, skipped = 0;
    std::size_t index = 0;
    for (const wintest::Case &c : wintest::registry()) {
        if (!filter.empty() && c.name.find(filter) == std::string::npos) continue;
        wintest::g_folder = wintest::makeCaseFolder(index++);
        std::string failure, skip;
        // Skipped must be caught before std::exception, its base class, or a skipped case would
        // count as failed.
        try {
            c.run();
        } catch (const wintest::Skipped &e) {
            skip = e.what();
        } catch (const std::exception &e) {
            failure = e.what();
        } catch (...) {
            failure = "unknown exception";
        }
        // Prefixed, so that the long paths of some cases go too.
        wintest::removeTree(L"\\\\?\\" + *pixtrim::winpath::widen(wintest::g_folder));
        if (!skip.empty()) {
            ++skipped;
            std::printf("SKIP   %s\n    %s\n", c.name.c_str(), skip.c_str());
        } else if (failure.empty()) {
            ++passed;
            std::printf("PASS   %s\n", c.name.c_str());
        } else {
            ++failed;
            std::printf("FAIL!  %s\n    %s\n", c.name.c_str(), failure.c_str());
        }
        // Flushed per case, so the results so far are not lost if a later case crashes the
        // process.
        std::fflush(stdout);
    }
    std::printf("%d passed, %d failed, %d skipped\n", passed, failed, skipped);
    // A run in which nothing passed exits with 1, for example when the filter matches no name.
    // Skips alone do no harm: 5 passed, 0 failed, 2 skipped gives 0.
    return failed == 0 && passed > 0 ? 0 : 1;
}
