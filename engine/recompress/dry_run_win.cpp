// Whether a new file could be created, asked of the system without creating
// one. Windows grants the right to create through the folder's access
// control list, which only an attempt tells reliably; a dry run looks only
// whether the folder is there.

#include <windows.h>

#include "image/wide_path.h"
#include "recompress/dry_run.h"

namespace pixtrim::dryrun {

int createError(const std::string &path) {
    const std::size_t start = fileops::fileNameStart(path);
    std::string folder = start == 0 ? "." : path.substr(0, start);
    const auto wide = winpath::systemPath(folder);
    if (!wide) return ERROR_NO_UNICODE_TRANSLATION;
    const DWORD attributes = ::GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return static_cast<int>(::GetLastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ERROR_DIRECTORY;
    return 0;
}

// A read-only file is neither replaced nor removed (the job refuses it as
// Windows does); what else would refuse is only known by trying.
int removeError(const std::string &path) {
    const auto wide = winpath::systemPath(path);
    if (!wide) return 0;
    const DWORD attributes = ::GetFileAttributesW(wide->c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return ERROR_ACCESS_DENIED;
    return 0;
}

}  // namespace pixtrim::dryrun
