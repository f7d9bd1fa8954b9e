#pragma once
// What a dry run does in place of writing beside the photos. The new file
// is encoded as in a real run but only counted, and the checks below tell,
// without changing anything on disk, where a real run's file operations
// would be refused. Their messages are the ones the real operations give.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "image/byte_sink.h"
#include "recompress/file_ops.h"

namespace pixtrim {

// The new file of a job: created beside the source in a real run, only
// counted in a dry run, which leaves no trace on disk.
class NewFile final : public ByteSink {
public:
    // Creates the file like fileops::WritableFile when `onDisk`; otherwise
    // creates nothing but throws ImageError with the system's message where
    // creating it would fail as far as can be known beforehand (a folder
    // this process may not write to). A name already taken is not looked
    // at here: the job inspects it before.
    NewFile(const std::string &path, bool onDisk);

    void write(std::span<const uint8_t> bytes) override;
    void close();  // throws when closing the file on disk reports an error

    int64_t size() const { return size_; }  // bytes written (or counted) so far
    bool onDisk() const { return file_.has_value(); }

private:
    std::optional<fileops::WritableFile> file_;
    int64_t size_ = 0;
};

namespace dryrun {

// 0 when this process may create a file in the folder holding `path`, else
// the error creating it would give (the system's code). Knows only what the
// system tells without writing: permissions, a read-only file system.
int createError(const std::string &path);

// 0 when the file `path` may be removed, or replaced by a rename, as far as
// the system tells without trying; else EPERM: an immutable or append-only
// file, or one in a sticky folder owned by neither this process's user nor
// the folder's owner (and the process is not root).
int removeError(const std::string &path);

// Why the new file of `source` (as `sourceInfo` describes it) could not
// take its replacement name or take the source's place: the message a real
// replacement gives when another entry already has that name or the source
// may not be removed or replaced, or nullopt.
std::optional<std::string> replacementRefusal(const std::string &source,
                                              const fileops::FileInfo &sourceInfo);

}  // namespace dryrun
}  // namespace pixtrim
