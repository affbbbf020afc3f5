// Heliacal phenomena. References: Schoch (1924) arcus visionis table as used
// in ancient-astronomy practice; Bennett (1982) refraction formula with the
// pressure/temperature scaling of Saemundsson (Meeus, Astronomical
// Algorithms, ch. 16); IERS Conventions (2010) ch. 5 for the frames.
#include "zerin/native/visibility/heliacal.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "zerin/native/geometry/vec3_mat3.hpp"
#include "zerin/native/geometry/angles.hpp"
#include "zerin/native/geometry/cancellation.hpp"
#include "zerin/native/geometry/julian_dates.hpp"
#include "zerin/native/search/roots.hpp"
#include "zerin/native/timescales/earth_rotation.hpp"
#include "zerin/native/timescales/frames.hpp"
#include "zerin/native/timescales/nutation.hpp"
#include "zerin/native/timescales/precession.hpp"

namespace zerin::native {

namespace {

// Used only as the pressure and temperature arguments of calls made with use_refraction false, so
// they never reach the refraction formula or its input checks.
constexpr double kStandardPressure = 1013.25;   // mbar
constexpr double kStandardTemperature = 10.0;   // degrees C
// Degrees; the target counts as visible only when its unrefracted altitude is strictly above this
// value at the morning Sun instant, in both searches.
constexpr double kVisibilityLimit = -0.5667;    // target altitude limit, degrees
// Positions are divided by this before angles are taken, and dec and ra depend only on direction,
// so the scale changes nothing but rounding.
constexpr double kAu = 149597870.7;             // km


// Relativistic annual aberration of p (km) seen by an observer moving with v
// (km per day): the formula of apply_aberration, except that beta is the
// velocity multiplied by the day-per-km literal 1/c = 3.860695546274908e-11
// (one unit in the last place below the double nearest 1 / 25902068371.2)
// rather than divided by c, which rounds differently. Keeps the length of p.
Vec3 aberrate(const Vec3& p, const Vec3& v) {
    constexpr double kInverseLightSpeed = 3.860695546274908e-11;  // day per km
    return apply_aberration_beta(p, v * kInverseLightSpeed);
}

// Holds references to the evaluators, so it must not outlive them. earth may be null, which turns
// off Sun aberration. cache may be null, in which case nutation is computed afresh.
struct SearchContext {
    IEvaluator& target;
    IEvaluator& sun;
    IEvaluator* earth;
    NutationEpochCache* cache;
    double lat;
    double lon;
    double arcus_visionis;
    double jd_start;
    double delta_t;
    double delta_t_rate;
    double midnight0;  // local midnight of the day of jd_start, UT

    // Day i starts i whole days after midnight0; i = -1 is the day before the one holding
    // jd_start.
    double day_midnight(std::int32_t i) const { return midnight0 + static_cast<double>(i); }
    // delta_t is extrapolated linearly to noon of day i. Since midnight0 <= jd_start < midnight0 +
    // 1, day 10 lies between 9.5 and 10.5 days after jd_start, so a rate of 0.001 s/day adds about
    // 0.01 s.
    double day_delta_t(std::int32_t i) const {
        return delta_t + delta_t_rate * (day_midnight(i) + 0.5 - jd_start);
    }
    // Sampled once per day at local noon; a negative value means the target is west of the Sun.
    double noon_elongation(std::int32_t i, double dt) const {
        return heliacal_signed_elongation(target, sun, earth, cache, day_midnight(i) + 0.5, dt);
    }
    // The morning instant of day i at which the Sun stands at minus the
    // arcus visionis.
    std::optional<double> morning_sun_time(std::int32_t i, double dt) const {
        // Searches only the half day after midnight, while the Sun is rising; returns empty when
        // the crossing is not bracketed there.
        return find_sun_at_alt(sun, day_midnight(i), lat, lon, -arcus_visionis, true, dt, earth);
    }
    // Unrefracted, unaberrated altitude of the target.
    double target_altitude(double jd_ut, double dt) const {
        // use_refraction is false and earth is null, so the target is neither refracted nor
        // aberrated, and pressure and temperature go unchecked.
        return target_topocentric_altitude(target, false, nullptr, jd_ut, lat, lon,
                                           kStandardPressure, kStandardTemperature, dt);
    }
};

// The isfinite tests reject NaN, which would otherwise pass the fabs comparisons; both bounds are
// inclusive.
void validate_site(double lat, double lon) {
    if (!std::isfinite(lat) || std::fabs(lat) > 90.0) {
        throw std::invalid_argument("latitude must be finite and in [-90, 90]");
    }
    if (!std::isfinite(lon) || std::fabs(lon) > 180.0) {
        throw std::invalid_argument("longitude must be finite and in [-180, 180]");
    }
}

// av > 0 sits inside a negated conjunction so that NaN is rejected too.
void validate_search(double jd_start, double lat, double lon, double av, std::int32_t search_days) {
    if (!std::isfinite(jd_start)) {
        throw std::invalid_argument("jd_start must be finite");
    }
    validate_site(lat, lon);
    if (!(std::isfinite(av) && av > 0.0)) {
        throw std::invalid_argument("arcus_visionis must be positive and finite");
    }
    if (search_days <= 0) {
        throw std::invalid_argument("search_days must be positive");
    }
}

// Local midnight (UT) of the civil day containing jd_start at east longitude lon.
double local_midnight(double jd_start, double lon) {
    // Example: jd_start = 100.0, lon = 90 gives floor(100.75) - 0.75 = 99.25, so jd_start lies in
    // [midnight0, midnight0 + 1).
    return std::floor(jd_start + 0.5 + lon / 360.0) - 0.5 - lon / 360.0;
}

// Sets only the kind; every other field keeps HeliacalEvent's defaults.
HeliacalEvent not_found(const char* kind) {
    HeliacalEvent ev;
    ev.event_kind = kind;
    return ev;
}

// day is the offset from midnight0, not from jd_start.
HeliacalEvent found(const char* kind, double jd_ut, double av, double elongation, double altitude,
                    std::int32_t day) {
    HeliacalEvent ev;
    ev.event_kind = kind;
    ev.jd_ut = jd_ut;
    ev.is_found = true;
    ev.arcus_visionis = av;
    ev.elongation = elongation;
    ev.star_altitude = altitude;
    ev.day_offset = day;
    return ev;
}

// The daily rising test: the target west of the Sun, the Sun reaching minus
// the arcus visionis in the morning, and the target above the horizon then.
std::optional<HeliacalEvent> rising_candidate(const SearchContext& ctx, std::int32_t i) {
    const double dt = ctx.day_delta_t(i);
    const double e = ctx.noon_elongation(i, dt);
    // A zero elongation is rejected along with the eastern side.
    if (e >= 0.0) {
        return std::nullopt;
    }
    const std::optional<double> t = ctx.morning_sun_time(i, dt);
    if (!t) {
        return std::nullopt;
    }
    // The altitude is taken at the Sun-depression instant found above, not at noon.
    const double a = ctx.target_altitude(*t, dt);
    if (a <= kVisibilityLimit) {
        return std::nullopt;
    }
    return found("heliacal_rising", *t, ctx.arcus_visionis, e, a, i);
}

}  // namespace

// A NaN mag fails every comparison and gets the last base, 14.5. Example: mag 1.5, limiting_mag
// 6.0, extinction_k 0.3 gives 11 + 0.4 + 0.2 = 11.6.
double arcus_visionis(double mag, double limiting_mag, double extinction_k) {
    double base;
    if (mag <= -4.0) {
        base = 5.0;
    } else if (mag <= -2.0) {
        base = 6.5;
    } else if (mag <= -1.0) {
        base = 7.5;
    } else if (mag <= 0.0) {
        base = 9.0;
    } else if (mag <= 1.0) {
        base = 10.0;
    } else if (mag <= 2.0) {
        base = 11.0;
    } else if (mag <= 3.0) {
        base = 12.0;
    } else if (mag <= 4.0) {
        base = 13.0;
    } else {
        base = 14.5;
    }
    const double av = base + (6.5 - limiting_mag) * 0.8 + (extinction_k - 0.25) * 4.0;
    // Written so that a NaN value also gives the floor of 3 degrees.
    return av > 3.0 ? av : 3.0;
}

double target_topocentric_altitude(IEvaluator& target, bool use_refraction, IEvaluator* earth,
                                   double jd_ut, double lat_deg, double lon_deg,
                                   double pressure_mbar, double temperature_c, double delta_t) {
    // The negated comparison also rejects NaN. Both atmosphere checks run only when refraction is
    // asked for.
    if (use_refraction && !(temperature_c > -273.0)) {
        throw std::invalid_argument("temperature_c must be above -273 (absolute zero)");
    }
    if (use_refraction && !(std::isfinite(pressure_mbar) && pressure_mbar >= 0.0)) {
        throw std::invalid_argument("pressure_mbar must be finite and non-negative");
    }
    // Ephemerides and nutation use this shifted epoch, while sidereal time below uses jd_ut
    // itself.
    const double t = jd_ut + delta_t / kSecondsPerDay;
    Vec3 p = position_of(target.evaluate(t));
    // Aberration is skipped for a near-zero position, whose direction is undefined.
    if (earth != nullptr && p.norm() > 1e-10) {
        p = aberrate(p, velocity_of(earth->evaluate(t)));
    }

    // True equator and equinox of date.
    const NutationAngles nut = nutation_2000a(t);
    const double eps_a_deg = mean_obliquity_p03(t);
    const Mat3 n = nutation_matrix(eps_a_deg * kDegToRad, nut.dpsi, nut.deps);
    // Same precession-bias then nutation chain as true_ecliptic_longitude_of_date, giving the true
    // equator and equinox of date.
    const Vec3 q = mul_vec(n, mul_vec(precession_bias_matrix(t), p));

    // Local apparent sidereal time, radians.
    const double gast = apparent_sidereal_time(jd_ut, nut.dpsi * kRadToDeg,
                                               eps_a_deg + nut.deps * kRadToDeg);
    // East longitude is added to the reduced GAST; theta - ra below then gives the hour angle.
    const double theta = (reduce_degrees_strict(gast) + lon_deg) * kDegToRad;

    // Site on the WGS-84 ellipsoid at height 0 (e^2 literal of this model), km.
    const double phi = lat_deg * kDegToRad;
    const double sin_phi = std::sin(phi);
    const double cos_phi = std::cos(phi);
    // nr is the prime-vertical radius; the z component uses 1 - e^2 (0.99330562...) times nr.
    const double nr = 6378.137 / std::sqrt(1.0 - 0.00669437999014133 * (sin_phi * sin_phi));
    const Vec3 site{nr * cos_phi * std::cos(theta), nr * cos_phi * std::sin(theta),
                    nr * 0.9933056200098587 * sin_phi};

    // Geocentric minus site gives the topocentric direction.
    const Vec3 r = q / kAu - site / kAu;
    // The clamp keeps rounding just past +-1 from making asin return NaN.
    const double dec = std::asin(std::clamp(r.z / r.norm(), -1.0, 1.0));
    const double ra = std::atan2(r.y, r.x);
    // Left unreduced, since only its cosine is used.
    const double ha = theta - ra;
    // sin h = cos H cos(phi) cos(dec) + sin(dec) sin(phi).
    const double sin_h =
        std::clamp(std::cos(ha) * (cos_phi * std::cos(dec)) + std::sin(dec) * sin_phi, -1.0, 1.0);
    const double h = std::asin(sin_h) * kRadToDeg;

    if (use_refraction && h > -5.0) {
        const double hc = std::max(h, -5.0);
        // Bennett's formula in arcminutes, converted to degrees. At h = 0, tan(2.0157 deg) is
        // 0.0352, so about 28.98 arcmin, or 0.483 deg, scaled by about 1.003 at the standard
        // 1013.25 mbar and 10 C.
        const double r_deg = 1.02 / std::tan((hc + 10.3 / (hc + 5.11)) * kDegToRad) / 60.0;
        const double scale = (pressure_mbar / 1010.0) * (283.0 / (temperature_c + 273.0));
        return h + r_deg * scale;
    }
    return h;
}

std::optional<double> find_sun_at_alt(IEvaluator& sun, double jd_midnight, double lat_deg,
                                      double lon_deg, double target_alt, bool morning,
                                      double delta_t, IEvaluator* earth) {
    // NaN anywhere here makes every altitude NaN, and "not bracketed" would
    // read as "the Sun does not reach that altitude that day".
    if (!std::isfinite(jd_midnight)) {
        throw std::invalid_argument("jd_midnight must be finite");
    }
    validate_site(lat_deg, lon_deg);
    if (!std::isfinite(target_alt) || !std::isfinite(delta_t)) {
        throw std::invalid_argument("target_alt and delta_t must be finite");
    }
    // The morning window is [midnight, midnight + 0.5]; the evening window is the next half day.
    const double u = morning ? jd_midnight : jd_midnight + 0.5;
    const auto altitude = [&](double jd) {
        return target_topocentric_altitude(sun, false, earth, jd, lat_deg, lon_deg,
                                           kStandardPressure, kStandardTemperature, delta_t);
    };
    const double h0 = altitude(u);
    const double h1 = altitude(u + 0.5);
    // Only the ends are compared, so a window in which the Sun crosses the altitude twice, or not
    // monotonically, counts as not bracketed.
    const bool bracketed = morning ? (h0 <= target_alt && target_alt <= h1)
                                   : (h1 <= target_alt && target_alt <= h0);
    if (!bracketed) {
        return std::nullopt;
    }
    try {
        // Tolerance 1e-10 days, at most 100 iterations; any exception from the root finder becomes
        // "not found".
        return brent_root([&](double jd) { return altitude(jd) - target_alt; }, u, u + 0.5, 1e-10, 100);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Difference of true ecliptic longitudes of date, target minus Sun, wrapped by wrap_degrees_180.
// Only the Sun is aberrated.
double heliacal_signed_elongation(IEvaluator& target, IEvaluator& sun, IEvaluator* earth,
                                  NutationEpochCache* cache, double jd_ut, double delta_t) {
    const double t = jd_ut + delta_t / kSecondsPerDay;
    const Vec3 s = position_of(target.evaluate(t));
    Vec3 sun_p = position_of(sun.evaluate(t));
    if (earth != nullptr && sun_p.norm() > 1e-10) {
        sun_p = aberrate(sun_p, velocity_of(earth->evaluate(t)));
    }
    // Both longitudes share the same nutation angles, taken from the cache when one is given.
    const NutationAngles nut = cache != nullptr ? cache->get(t) : nutation_2000a(t);
    const double lt = true_ecliptic_longitude_of_date(s, t, nut.dpsi, nut.deps);
    const double ls = true_ecliptic_longitude_of_date(sun_p, t, nut.dpsi, nut.deps);
    return wrap_degrees_180(lt - ls);
}

HeliacalEvent search_heliacal_rising(IEvaluator& star, IEvaluator& sun, double jd_start,
                                     double lat, double lon, double arcus_visionis_val,
                                     std::int32_t search_days, double delta_t, IEvaluator* earth,
                                     double delta_t_rate_seconds_per_day,
                                     NutationEpochCache* cache) {
    validate_search(jd_start, lat, lon, arcus_visionis_val, search_days);
    const SearchContext ctx{star,     sun,     earth,    cache,
                            lat,      lon,     arcus_visionis_val,
                            jd_start, delta_t, delta_t_rate_seconds_per_day,
                            local_midnight(jd_start, lon)};
    // Day -1 primes the state, so a target already visible on day 0 is not reported as rising.
    bool previous_visible = rising_candidate(ctx, -1).has_value();
    for (std::int32_t i = 0; i < search_days; ++i) {
        // Checked once per day, before that day's evaluations.
        cancellation_point();
        const std::optional<HeliacalEvent> today = rising_candidate(ctx, i);
        if (!previous_visible && today) {
            // Day 0's morning can precede jd_start. Such a transition counts as visible but is not
            // returned, so the search waits for the next invisible-to-visible change.
            if (today->jd_ut >= jd_start) {
                return *today;
            }
            previous_visible = true;
        } else {
            previous_visible = today.has_value();
        }
    }
    return not_found("heliacal_rising");
}

HeliacalEvent search_heliacal_setting(IEvaluator& star, IEvaluator& sun, double jd_start,
                                      double lat, double lon, double arcus_visionis_val,
                                      std::int32_t search_days, double delta_t, IEvaluator* earth,
                                      double setting_elongation_threshold,
                                      double setting_visibility_factor,
                                      double delta_t_rate_seconds_per_day,
                                      NutationEpochCache* cache) {
    validate_search(jd_start, lat, lon, arcus_visionis_val, search_days);
    if (!(std::isfinite(setting_elongation_threshold) && setting_elongation_threshold > 0.0)) {
        throw std::invalid_argument("setting_elongation_threshold must be positive and finite");
    }
    if (!(std::isfinite(setting_visibility_factor) && setting_visibility_factor > 0.0 &&
          setting_visibility_factor <= 1.0)) {
        throw std::invalid_argument("setting_visibility_factor must be in (0, 1]");
    }
    const SearchContext ctx{star,     sun,     earth,    cache,
                            lat,      lon,     arcus_visionis_val,
                            jd_start, delta_t, delta_t_rate_seconds_per_day,
                            local_midnight(jd_start, lon)};
    // Example: threshold 15 and factor 0.8 give close_limit 12. West elongations between 12 and 15
    // neither update the candidate nor end the search.
    const double threshold = setting_elongation_threshold;
    const double close_limit = setting_visibility_factor * threshold;
    std::optional<HeliacalEvent> candidate;
    for (std::int32_t i = 0; i < search_days; ++i) {
        cancellation_point();
        const double dt = ctx.day_delta_t(i);
        const double e = ctx.noon_elongation(i, dt);
        // Each qualifying day overwrites the candidate, so the latest visible day before the
        // approach to the Sun wins.
        if (e < 0.0 && std::fabs(e) >= threshold) {
            const std::optional<double> t = ctx.morning_sun_time(i, dt);
            // Instants before jd_start are skipped, the same as in the rising search.
            if (t && *t >= jd_start) {
                const double a = ctx.target_altitude(*t, dt);
                if (a > kVisibilityLimit) {
                    candidate = found("heliacal_setting", *t, arcus_visionis_val, e, a, i);
                }
            }
        } else if (std::fabs(e) < close_limit && candidate) {
            return *candidate;
        }
    }
    // A candidate left when the days run out is still returned.
    return candidate ? *candidate : not_found("heliacal_setting");
}

}  // namespace zerin::native
