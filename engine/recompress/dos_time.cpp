/*
 * Packing is the one gate for validity: unpacking splits the bits and then packs them again to
 * reject impossible fields, and the two-second step unpacks, adds on the chrono calendar and packs
 * the sum. A bad value thus ends as nullopt at whichever stage meets it. The functions share no
 * state.
 */
#include "recompress/dos_time.h"

#include <chrono>

namespace pixtrim {
namespace {

bool validDate(int year, int month, int day) {
    using namespace std::chrono;
    // Tested before the casts, since chrono keeps month and day in narrow types where an
    // out-of-range number could wrap to a valid one.
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    return year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                          std::chrono::day{static_cast<unsigned>(day)}}
        .ok();
}

}  // namespace

std::optional<uint32_t> packDos(const DosFields &f) {
    if (f.year < 1980 || f.year > 2107 || !validDate(f.year, f.month, f.day)) return std::nullopt;
    if (f.hour < 0 || f.hour > 23 || f.minute < 0 || f.minute > 59 || f.second < 0 || f.second > 59)
        return std::nullopt;
    const uint32_t date = static_cast<uint32_t>((f.year - 1980) << 9 | f.month << 5 | f.day);
    const uint32_t time = static_cast<uint32_t>(f.hour << 11 | f.minute << 5 | f.second / 2);
    return date << 16 | time;
}

std::optional<DosFields> unpackDos(uint32_t dos) {
    DosFields f;
    f.year = 1980 + static_cast<int>(dos >> 25);
    f.month = static_cast<int>(dos >> 21 & 0xF);
    f.day = static_cast<int>(dos >> 16 & 0x1F);
    f.hour = static_cast<int>(dos >> 11 & 0x1F);
    f.minute = static_cast<int>(dos >> 5 & 0x3F);
    f.second = static_cast<int>(dos & 0x1F) * 2;
    // The bits can hold more than a clock allows: a low field of 30 gives second 60, which packing
    // refuses.
    if (!packDos(f)) return std::nullopt;
    return f;
}

std::optional<uint32_t> addTwoSeconds(uint32_t dos) {
    using namespace std::chrono;
    const auto f = unpackDos(dos);
    if (!f) return std::nullopt;
    const sys_days date{std::chrono::year{f->year} / f->month / f->day};
    // Second 58 becomes 60 here, and the sum carries it, past midnight if need be.
    const auto later = date + hours{f->hour} + minutes{f->minute} + seconds{f->second + 2};
    const auto laterDay = floor<days>(later);
    const year_month_day ymd{laterDay};
    const hh_mm_ss<seconds> hms{later - laterDay};
    return packDos(
        {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
         static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(hms.hours().count()),
         static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count())});
}

}  // namespace pixtrim
