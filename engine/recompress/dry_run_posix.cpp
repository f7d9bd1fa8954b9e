// Whether a new file could be created, asked of the system without creating
// one: faccessat with the effective ids, as open(2) would check them.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "recompress/dry_run.h"

namespace pixtrim::dryrun {

int createError(const std::string &path) {
    const std::size_t start = fileops::fileNameStart(path);
    const std::string folder = start == 0 ? "." : start == 1 ? "/" : path.substr(0, start - 1);
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return 0;
    return errno != 0 ? errno : EACCES;
}

}  // namespace pixtrim::dryrun
