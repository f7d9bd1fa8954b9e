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
    const std::string sourceName = source.substr(fileops::fileNameStart(source));
    if (replacement == source) {
        // The new file is renamed over the source.
        if (const int error = removeError(source)) {
            return "Cannot replace " + sourceName + " (" + fileops::systemMessage(error) +
                   "); left unchanged";
        }
        return std::nullopt;
    }
    // Any entry holds the name, a link that leads nowhere included.
    const auto existing = fileops::lookupEntry(replacement);
    // Another spelling of the source itself (a case-insensitive file
    // system) is replaced in one rename.
    if (existing &&
        (existing->device != sourceInfo.device || existing->inode != sourceInfo.inode)) {
        return replacement.substr(fileops::fileNameStart(replacement)) + " already exists; " +
               sourceName + " left unchanged";
    }
    // The new file takes the new name, then the source is removed.
    if (const int error = removeError(source)) {
        return existing ? "Cannot replace " + sourceName + " (" + fileops::systemMessage(error) +
                              "); left unchanged"
                        : "Cannot remove " + sourceName + " (" + fileops::systemMessage(error) +
                              "); left unchanged";
    }
    return std::nullopt;
}

}  // namespace dryrun
}  // namespace pixtrim
