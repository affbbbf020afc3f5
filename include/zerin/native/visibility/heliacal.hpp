// Heliacal rising and (morning) setting of stars and planets: arcus visionis,
// topocentric altitude with optional refraction and annual aberration, the
// instant the Sun reaches an altitude, and the signed elongation from the Sun.
//
// Evaluator epochs are jd_ut + delta_t / 86400 (delta_t = TT - UT in seconds);
// angles in degrees, latitude north and longitude east positive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "zerin/native/evaluators/evaluator.hpp"
#include "zerin/native/timescales/nutation.hpp"

namespace zerin::native {

struct HeliacalEvent {
    std::string event_kind;      // "heliacal_rising" or "heliacal_setting"
    double jd_ut = 0.0;          // the Sun at minus the arcus visionis; 0 when not found
    bool is_found = false;
    double arcus_visionis = 0.0;  // degrees; 0 when not found
    double elongation = 0.0;      // signed elongation at local noon, degrees; 0 when not found
    double star_altitude = 0.0;   // target altitude at jd_ut, degrees; 0 when not found
    std::int32_t day_offset = 0;  // event day counted from the day of jd_start
};

// Arcus visionis (degrees) from magnitude, limiting magnitude and extinction
// coefficient; never below 3 (a NaN value also gives 3).
double arcus_visionis(double mag, double limiting_mag, double extinction_k);

// Topocentric altitude (degrees) of the target on the WGS-84 ellipsoid at
// height 0, true equator and equinox of date, local apparent sidereal time;
// annual aberration when earth is given; refraction (Bennett 1982 with the
// pressure/temperature factor of Saemundsson) strictly above -5 degrees.
// Throws std::invalid_argument when refraction is on and temperature_c <= -273
// or the pressure is not finite and >= 0 ("pressure_mbar must be finite and
// non-negative").
double target_topocentric_altitude(IEvaluator& target, bool use_refraction, IEvaluator* earth,
                                   double jd_ut, double lat_deg, double lon_deg,
                                   double pressure_mbar, double temperature_c, double delta_t);

// UT Julian date in [u, u + 0.5] (u = jd_midnight in the morning, +0.5 in the
// evening) at which the Sun's unrefracted altitude equals target_alt, or
// nothing when the window does not bracket it or the root search fails.
// Throws std::invalid_argument for a non-finite jd_midnight, target_alt or
// delta_t and for a site outside latitude [-90, 90] / longitude [-180, 180]
// (NaN there would read as "no event").
std::optional<double> find_sun_at_alt(IEvaluator& sun, double jd_midnight, double lat_deg,
                                      double lon_deg, double target_alt, bool morning,
                                      double delta_t, IEvaluator* earth);

// Signed ecliptic elongation target - Sun of date, degrees in (-180, 180];
// negative west of the Sun (morning side).
double heliacal_signed_elongation(IEvaluator& target, IEvaluator& sun, IEvaluator* earth,
                                  NutationEpochCache* cache, double jd_ut, double delta_t);

HeliacalEvent search_heliacal_rising(IEvaluator& star, IEvaluator& sun, double jd_start,
                                     double lat, double lon, double arcus_visionis_val,
                                     std::int32_t search_days, double delta_t, IEvaluator* earth,
                                     double delta_t_rate_seconds_per_day,
                                     NutationEpochCache* cache);

HeliacalEvent search_heliacal_setting(IEvaluator& star, IEvaluator& sun, double jd_start,
                                      double lat, double lon, double arcus_visionis_val,
                                      std::int32_t search_days, double delta_t, IEvaluator* earth,
                                      double setting_elongation_threshold,
                                      double setting_visibility_factor,
                                      double delta_t_rate_seconds_per_day,
                                      NutationEpochCache* cache);

}  // namespace zerin::native
