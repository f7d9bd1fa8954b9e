#pragma once
// Small Windows file helpers for the test programs: names in UTF-8, the wide
// functions underneath.

#include <cstdint>
#include <string>
#include <vector>

#include "recompress/file_ops.h"

namespace wintest {

std::string joinPath(const std::string &folder, const std::string &name);
bool makeFolder(const std::string &path);

// The names in a folder, sorted, without "." and "..".
std::vector<std::string> listNames(const std::string &folder);

bool setLastWrite(const std::string &path, pixtrim::fileops::FileTime time);
bool setAttributes(const std::string &path, uint32_t attributes);
uint32_t attributesOf(const std::string &path);  // INVALID_FILE_ATTRIBUTES when missing
bool makeHardLink(const std::string &link, const std::string &existing);
// 0 on success, else the system's error (a link may need a privilege).
int makeFileSymlink(const std::string &link, const std::string &target);

// A local wall-clock time as a file time, through the system's zone rules.
pixtrim::fileops::FileTime localFileTime(int year, int month, int day, int hour, int minute,
                                         int second);

// Holds a file open for reading and writing without sharing it with anyone,
// as a program that locks a file does.
class ExclusiveLock {
public:
    explicit ExclusiveLock(const std::string &path);
    ~ExclusiveLock();
    ExclusiveLock(const ExclusiveLock &) = delete;
    ExclusiveLock &operator=(const ExclusiveLock &) = delete;
    bool held() const;
    void release();

private:
    void *handle_;
};

}  // namespace wintest
