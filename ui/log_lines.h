#pragma once
// The log's lines, packed: each line's UTF-8 bytes go into the current block
// of 64 KiB (a longer line gets a block of its own), and a line costs those
// bytes and 12 more. Growing never copies what is already held, so a log of
// 100,000 lines takes a few megabytes and no more at any moment.

#include <cstdint>
#include <memory>
#include <vector>

#include <QString>
#include <QStringView>

namespace pixtrim {

class TLogLines {
public:
    void Append(QStringView line);
    QString Line(std::size_t index) const;
    std::size_t Size() const { return FIndex.size(); }
    // Every line, each followed by `lineEnd`, as one text.
    QString Joined(QStringView lineEnd) const;
    void Clear();

private:
    static constexpr std::size_t kBlockSize = 64 * 1024;
    struct Where {
        uint32_t block;
        uint32_t offset;
        uint32_t length;
    };

    std::vector<std::unique_ptr<char[]>> FBlocks;
    std::vector<Where> FIndex;
    std::size_t FUsed = kBlockSize;  // bytes taken in the last block
};

}  // namespace pixtrim
