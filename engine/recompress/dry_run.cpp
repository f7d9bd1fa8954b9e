#include "recompress/dry_run.h"

#include "image/image_error.h"
#include "recompress/compress_job.h"

namespace pixtrim {

NewFile::NewFile(const std::string &path, bool onDisk) {
    if (onDisk) {
        file_.emplace(path);
    } else if (const int error = dryrun::createError(path)) {
        throw ImageError(fileops::systemMessage(error));
    }
}

void NewFile::write(std::span<const uint8_t> bytes) {
    if (file_) file_->write(bytes);
    size_ += static_cast<int64_t>(bytes.size());
}

void NewFile::close() {
    if (file_) file_->close();
}

namespace dryrun {

std::optional<std::string> replacementRefusal(const std::string &source,
                                              const fileops::FileInfo &sourceInfo) {
    const std::string replacement = replacementNameOf(source);
    if (replacement == source) return std::nullopt;
    const auto existing = fileops::lookupFile(replacement);
    // Another spelling of the source itself (a case-insensitive file
    // system) is replaced in one rename.
    if (!existing ||
        (existing->device == sourceInfo.device && existing->inode == sourceInfo.inode)) {
        return std::nullopt;
    }
    return replacement.substr(fileops::fileNameStart(replacement)) + " already exists; " +
           source.substr(fileops::fileNameStart(source)) + " left unchanged";
}

}  // namespace dryrun
}  // namespace pixtrim
