#pragma once
// The 2-second DOS date-time form and its calendar arithmetic. A value holds
// the date in its high 16 bits (years since 1980 << 9 | month << 5 | day) and
// the time in its low 16 bits (hour << 11 | minute << 5 | second / 2), in
// local wall-clock time with no zone or daylight-saving mark.

#include <cstdint>
#include <optional>

namespace pixtrim {

struct DosFields {
    int year = 1980;  // 1980..2107
    int month = 1;    // 1..12
    int day = 1;      // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;  // even; an odd second is rounded down when packed
};

// nullopt when a field lies outside the form (year, month, day of that
// month, hour, minute, second).
std::optional<uint32_t> packDos(const DosFields &fields);
std::optional<DosFields> unpackDos(uint32_t dos);

// The value 2 seconds later on the wall clock, carried through minutes,
// hours, days, months and years; nullopt for an invalid value or past the
// form's last second (2107-12-31 23:59:58).
std::optional<uint32_t> addTwoSeconds(uint32_t dos);

}  // namespace pixtrim
