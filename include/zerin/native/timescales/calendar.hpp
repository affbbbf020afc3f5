// Julian dates of proleptic Gregorian calendar dates and back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zerin::native {

// A calendar date in the proleptic Gregorian calendar with astronomical year
// numbering (year 0 = 1 BC). The day is whole; the time of day is in hour.
struct CalendarDate {
    int year = 0;
    int month = 0;
    int day = 0;
    double hour = 0.0;
};

// Julian date of a Gregorian calendar date, also before 1582 (no switch to the
// Julian calendar). Days outside the month roll over linearly (day 0 is the
// last day of the previous month). Throws std::invalid_argument unless
// 1 <= month <= 12.
double julian_day(int year, int month, int day, double hour = 0.0);

// Inverse of julian_day. Throws std::invalid_argument for a non-finite jd or
// one whose year would not fit an int.
CalendarDate calendar_from_jd(double jd);

// julian_day for n dates: out[i] = julian_day(year[i], month[i], day[i],
// hour[i]), or hour_all for every date when hour is null. Stops at the first
// invalid date with its error (out is then partly written). Polls
// cancellation every 4096 dates.
void julian_days(const int* year, const int* month, const int* day, const double* hour, double hour_all,
                 std::size_t n, double* out);

// calendar_from_jd for n Julian dates: year, month and day in the rows of a
// 3 x n row-major array, the hour in hour[n]. Stops at the first invalid
// date with its error. Polls cancellation every 4096 dates.
void calendars_from_jds(const double* jd, std::size_t n, std::int64_t* year_month_day, double* hour);

}  // namespace zerin::native
