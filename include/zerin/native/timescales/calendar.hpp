// Julian dates of proleptic Gregorian calendar dates and back.
#pragma once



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

}  // namespace zerin::native
