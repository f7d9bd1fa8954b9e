// libFuzzer target: the EXIF editor on an arbitrary TIFF structure (the
// bytes after "Exif\0\0"), with every edit a job makes: orientation to 1 with
// the thumbnail dropped, the pixel size (one that a SHORT can hold and one it
// cannot), and both. An edit that succeeds leaves a structure that still
// reads, with the edited values, and with every other byte and entry as it
// was; only bytes no kept entry uses may be cut off the end.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <utility>
#include <vector>

#include "image/exif_edit.h"
#include "image/exif_orientation.h"
#include "tiff_entries.h"

namespace {

using pixtrim::fuzz::Directory;
using pixtrim::fuzz::TiffField;
using pixtrim::fuzz::TiffFields;

// A broken promise: says which, and stops the run with the input kept.
[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "check failed: %s\n", what);
    __builtin_trap();
}

bool isOrientation(const TiffField &f) { return f.directory == Directory::Ifd0 && f.tag == 0x0112; }
bool isPixelSize(const TiffField &f) {
    return f.directory == Directory::Exif && (f.tag == 0xA002 || f.tag == 0xA003);
}

struct Range {
    std::size_t begin, end;
    std::size_t owner;  // the entry whose value it is; SIZE_MAX for IFD0's link
    bool contains(std::size_t i) const { return i >= begin && i < end; }
};

void check(const std::vector<uint8_t> &before, const pixtrim::ExifEdits &edits) {
    std::vector<uint8_t> after = before;
    if (!pixtrim::editExifTiff(after, edits)) return;  // the segment is left out
    const auto old = pixtrim::fuzz::readTiffFields(before);
    const auto now = pixtrim::fuzz::readTiffFields(after);
    if (!old || !now || after.size() > before.size()) fail("structure: unreadable or longer");

    // The bytes an edit may write: the value fields of the edited entries,
    // and IFD0's link to IFD1.
    std::vector<Range> edited;
    for (const TiffField &f : old->fields) {
        if ((edits.upright && isOrientation(f)) || (edits.pixelSize && isPixelSize(f))) {
            edited.push_back({f.at + 8, f.at + 12, f.at});
        }
    }
    if (edits.upright && old->ifd0NextAt != 0)
        edited.push_back({old->ifd0NextAt, old->ifd0NextAt + 4, SIZE_MAX});
    for (std::size_t i = 0; i < after.size(); ++i) {
        bool mayChange = false;
        for (const Range &r : edited) mayChange = mayChange || r.contains(i);
        if (!mayChange && after[i] != before[i]) fail("byte changed outside the edited fields");
    }

    if (edits.upright) {
        if (now->hasIfd1 || pixtrim::readTiffOrientation(after) != 1)
            fail("upright: thumbnail or orientation left");
        for (const TiffField &f : now->fields) {
            if (isOrientation(f) && f.number != 1u) fail("upright: an orientation entry not 1");
        }
    }
    // Every entry kept is still there and still readable where it was. An
    // entry that overlaps an edited field (directories that share bytes in a
    // damaged structure) is left to the byte check above.
    auto overlapsEdit = [&](const TiffField &f) {
        for (const Range &r : edited) {
            if (f.at < r.end && r.begin < f.at + 12) return true;
        }
        return false;
    };
    auto kept = [&](const TiffFields &t) {
        std::vector<const TiffField *> out;
        for (const TiffField &f : t.fields) {
            if (!(edits.upright && f.directory == Directory::Ifd1)) out.push_back(&f);
        }
        return out;
    };
    // In a structure whose directories or their links share bytes with an
    // edited field, the edit changes what the directories hold.
    bool aliased = false;
    for (const uint64_t at : old->directoriesAt) {
        for (const Range &r : edited) aliased = aliased || (at < r.end && r.begin < at + 2);
    }
    for (const TiffField &f : old->fields) {
        const bool link = f.tag == 0x8769 || f.tag == 0x8825 || f.tag == 0xA005;
        aliased = aliased || (link && overlapsEdit(f));
    }
    // Likewise IFD0's link to IFD1 where it shares bytes with an edited value.
    for (const Range &r : edited) {
        aliased = aliased || (r.owner != SIZE_MAX && old->ifd0NextAt != 0 &&
                              old->ifd0NextAt < r.end && r.begin < old->ifd0NextAt + 4);
    }
    if (aliased) return;
    const auto a = kept(*old), b = kept(*now);
    if (a.size() != b.size()) fail("entries lost or gained");
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (overlapsEdit(*a[i])) continue;
        if (a[i]->directory != b[i]->directory || a[i]->at != b[i]->at || a[i]->tag != b[i]->tag ||
            a[i]->type != b[i]->type || a[i]->count != b[i]->count ||
            a[i]->readable != b[i]->readable) {
            fail("entry moved, changed or unreadable");
        }
    }

    if (edits.pixelSize) {
        // The first entry of each tag is the one readers take and the one
        // written (sizes are written first); a SHORT keeps a size it cannot
        // hold (a LONG or an SLONG holds these).
        for (const uint16_t tag : {uint16_t{0xA002}, uint16_t{0xA003}}) {
            const auto was =
                std::find_if(old->fields.begin(), old->fields.end(),
                             [&](const TiffField &x) { return isPixelSize(x) && x.tag == tag; });
            if (was == old->fields.end() || !was->number) continue;
            const TiffField &f = now->fields[static_cast<std::size_t>(was - old->fields.begin())];
            bool overwritten = false;  // by another edit, in a damaged structure
            for (const Range &r : edited) {
                overwritten =
                    overwritten || (r.owner != f.at && f.at < r.end && r.begin < f.at + 12);
            }
            if (overwritten) continue;
            const uint32_t want = tag == 0xA002 ? edits.pixelSize->first : edits.pixelSize->second;
            const bool fits = f.type == 4 || f.type == 9 || want <= 0xFFFF;
            if (f.number != (fits ? want : *was->number)) fail("pixel size");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const std::vector<uint8_t> tiff(data, data + size);
    check(tiff, {.upright = true, .pixelSize = std::nullopt});
    check(tiff, {.upright = false, .pixelSize = std::pair<uint32_t, uint32_t>{640, 480}});
    check(tiff, {.upright = true, .pixelSize = std::pair<uint32_t, uint32_t>{70000, 5}});
    return 0;
}
