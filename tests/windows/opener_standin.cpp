// Stands in for the shell's opener of .htm files in the wine prefix of the
// window's driver check: appends the name it was asked to open, as UTF-8, as
// one line to opened.txt beside itself, and ends.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

std::string Utf8(const wchar_t *text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace

int main() {
    int count = 0;
    const std::unique_ptr<LPWSTR, decltype(&::LocalFree)> args(
        ::CommandLineToArgvW(::GetCommandLineW(), &count), &::LocalFree);
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (!args || count < 2 || length == 0 || length >= MAX_PATH) return 2;
    std::wstring log(self, length);
    log.resize(log.find_last_of(L"\\/") + 1);
    log += L"opened.txt";
    FILE *f = _wfopen(log.c_str(), L"ab");
    if (f == nullptr) return 1;
    const std::string line = Utf8(args.get()[1]) + "\n";
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
    return 0;
}
