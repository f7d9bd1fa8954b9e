/*
 * Packs lines as UTF-8 into blocks that stay in place; an index of block, offset and length turns
 * them back into text.
 */
#include "log_lines.h"

#include <algorithm>
#include <cstring>

#include <QByteArray>

namespace pixtrim {

void TLogLines::Append(QStringView line) {
    const QByteArray bytes = line.toUtf8();
    const auto length = static_cast<std::size_t>(bytes.size());
    // FUsed never exceeds kBlockSize, so the subtraction cannot wrap. With 65,530 bytes used, a
    // 10-byte line opens a new block and the last 6 stay unused.
    if (FBlocks.empty() || length > kBlockSize - FUsed) {
        FBlocks.push_back(std::make_unique<char[]>(std::max(length, kBlockSize)));
        FUsed = 0;
    }
    std::memcpy(FBlocks.back().get() + FUsed, bytes.constData(), length);
    FIndex.push_back({static_cast<uint32_t>(FBlocks.size() - 1), static_cast<uint32_t>(FUsed),
                      static_cast<uint32_t>(length)});
    // A line longer than a block fills its own block.
    FUsed = std::min(FUsed + length, kBlockSize);
}

QString TLogLines::Line(std::size_t index) const {
    const Where &at = FIndex[index];
    return QString::fromUtf8(FBlocks[at.block].get() + at.offset, at.length);
}

QString TLogLines::Joined(QStringView lineEnd) const {
    std::size_t bytes = 0;
    for (const Where &at : FIndex) bytes += at.length;
    QString all;
    // UTF-8 bytes are never fewer than the UTF-16 units they decode to, so this reserves enough.
    all.reserve(static_cast<qsizetype>(bytes + FIndex.size() * lineEnd.size()));
    for (std::size_t i = 0; i < FIndex.size(); ++i) all.append(Line(i)).append(lineEnd);
    return all;
}

void TLogLines::Clear() {
    FIndex.clear();
    // clear() alone keeps the capacity; this asks for its release.
    FIndex.shrink_to_fit();
    FBlocks.clear();
    FBlocks.shrink_to_fit();
    FUsed = kBlockSize;
}

}  // namespace pixtrim
