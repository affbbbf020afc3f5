// Julian dates and calendar dates, always in the proleptic Gregorian calendar
// with astronomical years (Meeus, Astronomical Algorithms, ch. 7, without the
// switch to the Julian calendar before 1582 October 15).
#include "zerin/native/timescales/calendar.hpp"

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "zerin/native/geometry/cancellation.hpp"

namespace zerin::native {

namespace {

// |jd| up to this bound keeps the year of calendar_from_jd inside an int and
// every intermediate integer exact in a double.
constexpr double kCalendarJdLimit = 7.8e11;

}  // namespace

// Only month is range-checked; day and hour go straight into the sum. Example: 2000-01-01 at hour
// 12 gives m=13, y=1999, a=19, b=-13, month_days=428, year_days=2452653, and
// -13+(1+428+2452653)-1524.5+0.5 = 2451545.0.
double julian_day(int year, int month, int day, double hour) {
    if (month < 1 || month > 12) {
        throw std::invalid_argument("julian_day: month must be between 1 and 12");
    }
    // 64-bit so that year - 1 and year + 4716 cannot overflow at the int limits.
    std::int64_t y = year;
    std::int64_t m = month;
    // January and February count as months 13 and 14 of the year before, so a leap day falls at
    // the end of the counted year.
    if (m < 3) {
        m += 12;
        y -= 1;
    }
    // floor rather than truncation keeps the century count right for negative astronomical years.
    const auto a = static_cast<std::int64_t>(std::floor(static_cast<double>(y) / 100.0));
    const auto b = (2 - a) + static_cast<std::int64_t>(std::floor(static_cast<double>(a) * 0.25));
    const double month_days = std::floor(30.6001 * static_cast<double>(m + 1));
    const double year_days = std::floor(365.25 * static_cast<double>(y + 4716));
    return static_cast<double>(b) + (static_cast<double>(day) + (month_days + year_days)) - 1524.5 +
           hour / 24.0;
}

CalendarDate calendar_from_jd(double jd) {
    if (!std::isfinite(jd)) {
        throw std::invalid_argument("calendar_from_jd: jd must be finite");
    }
    if (std::fabs(jd) > kCalendarJdLimit) {
        throw std::invalid_argument("calendar_from_jd: jd is outside the supported range");
    }
    // Adding 0.5 moves the day boundary from noon to midnight, so f is the fraction of the civil
    // day, which becomes the hour.
    const double z = std::floor(jd + 0.5);
    const double f = (jd + 0.5) - z;
    // The Gregorian century correction is applied to every date, with no threshold. For jd
    // 2451545.0 it gives alpha=15, a=2451558, b=2453082, c=6715, d=2452653, e_days=429, e=14 and
    // day=1.
    const auto alpha = static_cast<std::int64_t>(std::floor((z - 1867216.25) / 36524.25));
    const auto a = static_cast<std::int64_t>(
        std::trunc(z + 1.0 + static_cast<double>(alpha) - std::floor(static_cast<double>(alpha) * 0.25)));
    const std::int64_t b = a + 1524;
    const auto c = static_cast<std::int64_t>(std::floor((static_cast<double>(b) - 122.1) / 365.25));
    const auto d = static_cast<std::int64_t>(std::floor(static_cast<double>(c) * 365.25));
    const std::int64_t e_days = b - d;
    const auto e = static_cast<std::int64_t>(std::floor(static_cast<double>(e_days) / 30.6001));
    const auto day = static_cast<std::int64_t>(
        std::trunc(static_cast<double>(e_days) - std::floor(static_cast<double>(e) * 30.6001)));
    // An e of 14 or 15 means January or February, which belong to the year after c-4716. The
    // example gives month 1 and year 2000 at hour 12.
    const std::int64_t month = e < 14 ? e - 1 : e - 13;
    const std::int64_t year = month >= 3 ? c - 4716 : c - 4715;

    CalendarDate out;
    out.year = static_cast<int>(year);
    out.month = static_cast<int>(month);
    out.day = static_cast<int>(day);
    out.hour = f * 24.0;
    return out;
}

// When hour is null, hour_all is used for every entry; out must hold n values.
void julian_days(const int* year, const int* month, const int* day, const double* hour, double hour_all,
                 std::size_t n, double* out) {
    for (std::size_t i = 0; i < n; ++i) {
        cancellation_point_every(i);
        out[i] = julian_day(year[i], month[i], day[i], hour != nullptr ? hour[i] : hour_all);
    }
}

// year_month_day holds 3n values in one block: n years, then n months, then n days. For n=2 the
// months are at indices 2 and 3.
void calendars_from_jds(const double* jd, std::size_t n, std::int64_t* year_month_day, double* hour) {
    for (std::size_t i = 0; i < n; ++i) {
        cancellation_point_every(i);
        const CalendarDate c = calendar_from_jd(jd[i]);
        year_month_day[i] = c.year;
        year_month_day[n + i] = c.month;
        year_month_day[2 * n + i] = c.day;
        hour[i] = c.hour;
    }
}

}  // namespace zerin::native
