#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <memory>

#include <QUrl>

#include "command_line.h"

namespace pixtrim {

// The wide command line: every name as the shell passed it.
QStringList CommandLineNames(int, char **) {
    int count = 0;
    const std::unique_ptr<LPWSTR, decltype(&::LocalFree)> words(::CommandLineToArgvW(::GetCommandLineW(), &count),
                                                                &::LocalFree);
    QStringList names;
    for (int i = 1; words && i < count; ++i) names << QString::fromWCharArray(words.get()[i]);
    return names;
}

QString NameFromFileUrl(const QUrl &url) { return url.isLocalFile() ? url.toLocalFile() : QString(); }

// A Windows session always has its desktop.
bool DisplayAvailable(int, char **) { return true; }

}  // namespace pixtrim
