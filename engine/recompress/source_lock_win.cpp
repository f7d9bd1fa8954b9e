// On Windows a second process is kept off the photo by the sharing mode of
// the handles that read and replace it; no lock is taken here.

#include "recompress/source_lock.h"

namespace pixtrim::fileops {

SourceLock::~SourceLock() = default;

SourceLock::Result SourceLock::acquire(const std::string &, const FileInfo &) {
    return Result::Unsupported;
}

}  // namespace pixtrim::fileops
