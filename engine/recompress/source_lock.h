#pragma once
// Keeps a second Pixtrim process off a photo while a job works on it. Two
// processes over one folder would otherwise share the photo's temporary
// file: one would take the other's half-written file for a stale one, or
// date and rename it in its place.

#include <cstdint>
#include <string>

#include "recompress/file_ops.h"

namespace pixtrim::fileops {

class SourceLock {
public:
    enum class Result {
        Locked,         // this job holds the photo until the lock is destroyed
        HeldElsewhere,  // another process is working on it
        Changed,        // the name no longer leads to the file that was read
        Unsupported,    // the file system cannot lock; the job goes on without
    };

    SourceLock() = default;
    ~SourceLock();
    SourceLock(const SourceLock &) = delete;
    SourceLock &operator=(const SourceLock &) = delete;

    // Locks the file `path` names, which must be the file `read` describes.
    Result acquire(const std::string &path, const FileInfo &read);

private:
    intptr_t handle_ = -1;
};

}  // namespace pixtrim::fileops
