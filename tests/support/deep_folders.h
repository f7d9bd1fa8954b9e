#pragma once
// A chain of nested folders far beyond PATH_MAX, for the tests of folders
// that cannot be entered (Linux).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace pixtrim::testsupport {

// Makes `levels` folders named `name`, each inside the one before, below
// `base`: one level at a time through descriptors, since the deeper paths
// are too long for the system to take whole. The path of the deepest below
// `base` ("name/name/.../"), or an empty string when a level failed.
inline std::string makeDeepFolders(const std::string &base, const std::string &name, int levels) {
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string below;
    for (int i = 0; fd >= 0 && i < levels; ++i) {
        const int next = ::mkdirat(fd, name.c_str(), 0755) == 0
                             ? ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                             : -1;
        ::close(fd);
        fd = next;
        below += name + '/';
    }
    if (fd < 0) return std::string();
    ::close(fd);
    return below;
}

}  // namespace pixtrim::testsupport
