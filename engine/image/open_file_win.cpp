#include "image/open_file.h"

#include <cerrno>
#include <cstdio>

#include "image/wide_path.h"

namespace pixtrim {

std::FILE *openFile(const std::string &path, const char *mode) {
    const auto wide = winpath::systemPath(path);
    const auto wideMode = winpath::widen(mode);
    if (!wide || !wideMode) {
        errno = EINVAL;  // not UTF-8: no file can have this name
        return nullptr;
    }
    return ::_wfopen(wide->c_str(), wideMode->c_str());
}

}  // namespace pixtrim
