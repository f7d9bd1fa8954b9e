#include "image/jpeg_signature.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace pixtrim {
namespace {

constexpr uint8_t kSoi = 0xD8;
constexpr uint8_t kEoi = 0xD9;
constexpr uint8_t kSos = 0xDA;
constexpr uint8_t kDht = 0xC4;
constexpr uint8_t kSofProgressive = 0xC2;
constexpr uint8_t kApp0 = 0xE0;
constexpr uint8_t kApp15 = 0xEF;
constexpr uint8_t kCom = 0xFE;
constexpr uint32_t kMaxSide = 65500;  // libjpeg's limit

// SOF0..SOF15 without DHT, JPG and DAC.
bool isFrameMarker(uint8_t m) {
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

bool isRestartMarker(uint8_t m) { return m >= 0xD0 && m <= 0xD7; }

uint32_t bigEndian16(const uint8_t *p) { return uint32_t(p[0]) << 8 | p[1]; }

struct Segment {
    uint8_t marker = 0;
    std::span<const uint8_t> payload;  // after the length field
    std::size_t end = 0;               // offset of the byte after the segment
};

// The segment that starts at `at`: FF, a marker that carries a length, a
// length that fits the file. Anything else (a fill byte, SOI, EOI, RSTn,
// TEM, a stuffed zero) is no segment.
std::optional<Segment> segmentAt(std::span<const uint8_t> file, std::size_t at) {
    if (at > file.size() || file.size() - at < 4 || file[at] != 0xFF) return std::nullopt;
    const uint8_t marker = file[at + 1];
    if (marker == 0x00 || marker == 0x01 || marker == 0xFF || (marker >= 0xD0 && marker <= 0xD9))
        return std::nullopt;
    const std::size_t length = bigEndian16(&file[at + 2]);
    if (length < 2 || file.size() - at - 2 < length) return std::nullopt;
    return Segment{marker, file.subspan(at + 4, length - 2), at + 2 + length};
}

// P, Y, X, Nf and three bytes per component, nothing more.
std::optional<JpegFrame> frameOf(const Segment &s) {
    const std::span<const uint8_t> p = s.payload;
    if (p.size() < 6 || p.size() != 6 + std::size_t(3) * p[5]) return std::nullopt;
    const uint32_t height = bigEndian16(&p[1]);
    const uint32_t width = bigEndian16(&p[3]);
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return std::nullopt;
    return JpegFrame{int32_t(width), int32_t(height), s.marker == kSofProgressive};
}

// The segments from SOI to the first SOS: the frame, and where the first
// scan's coded data starts.
struct Head {
    JpegFrame frame;
    std::size_t scanData = 0;
};

std::optional<Head> readHead(std::span<const uint8_t> file) {
    if (file.size() < 2 || file[0] != 0xFF || file[1] != kSoi) return std::nullopt;
    std::optional<JpegFrame> frame;
    for (std::size_t at = 2;;) {
        const auto s = segmentAt(file, at);
        if (!s) return std::nullopt;
        if (isFrameMarker(s->marker)) {
            if (frame) return std::nullopt;
            frame = frameOf(*s);
            if (!frame) return std::nullopt;
        }
        if (s->marker == kSos) {
            if (!frame) return std::nullopt;
            return Head{*frame, s->end};
        }
        at = s->end;
    }
}

// Receives the signature piece by piece; false stops the walk.
class Sink {
public:
    virtual ~Sink() = default;
    virtual bool put(std::span<const uint8_t> bytes) = 0;
    bool put(std::initializer_list<uint8_t> bytes) {
        return put(std::span(bytes.begin(), bytes.size()));
    }
};

class Collect final : public Sink {
public:
    bool put(std::span<const uint8_t> bytes) override {
        out.insert(out.end(), bytes.begin(), bytes.end());
        return true;
    }
    std::vector<uint8_t> out;
};

class Compare final : public Sink {
public:
    explicit Compare(std::span<const uint8_t> expected) : expected_(expected) {}
    bool put(std::span<const uint8_t> bytes) override {
        if (expected_.size() - at_ < bytes.size() ||
            !std::equal(bytes.begin(), bytes.end(), expected_.begin() + std::ptrdiff_t(at_)))
            return false;
        at_ += bytes.size();
        return true;
    }
    bool complete() const { return at_ == expected_.size(); }

private:
    std::span<const uint8_t> expected_;
    std::size_t at_ = 0;
};

// A DHT segment of a progressive file: the number of tables, then each
// table's class and slot. False when a table runs past the segment.
bool putHuffmanSlots(Sink &sink, std::span<const uint8_t> payload) {
    std::size_t tables = 0;
    for (std::size_t at = 0; at < payload.size(); ++tables) {
        if (payload.size() - at < 17) return false;
        std::size_t symbols = 0;
        for (std::size_t i = 1; i <= 16; ++i) symbols += payload[at + i];
        if (symbols > 256 || payload.size() - at - 17 < symbols) return false;
        at += 17 + symbols;
    }
    if (!sink.put({0xFF, kDht, uint8_t(tables >> 8), uint8_t(tables)})) return false;
    for (std::size_t at = 0; at < payload.size();) {
        if (!sink.put({payload[at]})) return false;
        std::size_t symbols = 0;
        for (std::size_t i = 1; i <= 16; ++i) symbols += payload[at + i];
        at += 17 + symbols;
    }
    return true;
}

// A segment a new file carries over from its source (see jpeg_metadata.h).
bool isCarried(const Segment &s) {
    return (s.marker >= kApp0 && s.marker <= kApp15) || s.marker == kCom;
}

// `tablesAside`: DHT segments reduced to their tables' classes and slots.
bool putSegment(Sink &sink, const Segment &s, bool tablesAside) {
    if (tablesAside && s.marker == kDht) return putHuffmanSlots(sink, s.payload);
    const std::size_t length = s.payload.size() + 2;
    if (!sink.put({0xFF, s.marker, uint8_t(length >> 8), uint8_t(length)})) return false;
    if (isFrameMarker(s.marker)) {
        // P, then the height and width set aside, then the components.
        return sink.put(s.payload.first(1)) && sink.put({0, 0, 0, 0}) &&
               sink.put(s.payload.subspan(5));
    }
    return sink.put(s.payload);
}

// Skips a scan's coded data from `at`: the offset of the marker that ends
// it, restart markers passed on to the sink. nullopt at the file's end or
// when the sink stops.
std::optional<std::size_t> skipCodedData(std::span<const uint8_t> file, std::size_t at,
                                         Sink &sink) {
    while (at < file.size()) {
        const void *hit = std::memchr(file.data() + at, 0xFF, file.size() - at);
        if (hit == nullptr) return std::nullopt;
        const auto ff = std::size_t(static_cast<const uint8_t *>(hit) - file.data());
        if (file.size() - ff < 2) return std::nullopt;
        const uint8_t next = file[ff + 1];
        if (next == 0x00) {
            at = ff + 2;  // a stuffed FF in the data
        } else if (isRestartMarker(next)) {
            if (!sink.put({0xFF, next})) return std::nullopt;
            at = ff + 2;
        } else {
            return ff;
        }
    }
    return std::nullopt;
}

// Puts the signature into the sink; false when the file is no plain JPEG
// stream or the sink stopped.
bool walk(std::span<const uint8_t> file, Sink &sink, CarriedSegments carried,
          HuffmanTables tables) {
    const auto head = readHead(file);
    if (!head) return false;
    const bool progressive = head->frame.progressive;
    const bool tablesAside = progressive || tables == HuffmanTables::SetAside;
    if (!sink.put({0xFF, kSoi})) return false;
    std::size_t at = 2;
    for (bool afterApp0 = false;;) {
        const auto s = segmentAt(file, at);
        if (!s) return false;
        at = s->end;
        // The photo's own segments that follow the JFIF header belong to
        // the photo, not to the encoder.
        if (carried == CarriedSegments::SetAside && afterApp0 && isCarried(*s)) continue;
        afterApp0 = s->marker == kApp0 && at == s->payload.size() + 6;
        if (!putSegment(sink, *s, tablesAside)) return false;
        if (s->marker == kSos) break;
    }
    if (!progressive) {
        // One scan holds the whole picture; its data is not read, only the
        // end of the file is checked.
        if (file.size() - at < 2 || file[file.size() - 2] != 0xFF || file.back() != kEoi)
            return false;
        return sink.put({0xFF, kEoi});
    }
    for (;;) {
        const auto end = skipCodedData(file, at, sink);
        if (!end) return false;
        at = *end;
        // The segments up to the next scan, or the end of the image.
        for (;;) {
            if (file[at + 1] == kEoi) return at + 2 == file.size() && sink.put({0xFF, kEoi});
            const auto s = segmentAt(file, at);
            if (!s || isFrameMarker(s->marker) || !putSegment(sink, *s, tablesAside)) return false;
            at = s->end;
            if (s->marker == kSos) break;
            if (file.size() - at < 2 || file[at] != 0xFF) return false;
        }
    }
}

}  // namespace

std::optional<JpegFrame> readJpegFrame(std::span<const uint8_t> file) {
    const auto head = readHead(file);
    if (!head) return std::nullopt;
    return head->frame;
}

std::optional<std::vector<uint8_t>> readJpegSignature(std::span<const uint8_t> file,
                                                      CarriedSegments carried,
                                                      HuffmanTables tables) {
    Collect sink;
    if (!walk(file, sink, carried, tables)) return std::nullopt;
    return std::move(sink.out);
}

bool hasJpegSignature(std::span<const uint8_t> file, std::span<const uint8_t> signature,
                      CarriedSegments carried, HuffmanTables tables) {
    Compare sink(signature);
    return walk(file, sink, carried, tables) && sink.complete();
}

}  // namespace pixtrim
