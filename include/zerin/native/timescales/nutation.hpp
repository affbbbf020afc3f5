// IAU 2000A nutation from caller-registered series (IERS Conventions 2010,
// tables 5.3a/b), the table registry and the nutation caches.
// Units: Julian dates as doubles, T = (JD - 2451545.0) / 36525 Julian
// centuries; angles handed to Python in degrees; nutation angles inside the
// library in radians.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zerin::native {

// Fundamental arguments of IAU 2000A nutation: the columns of IERS 2010
// tables 5.3a/b.
constexpr std::size_t kNutationArgumentCount = 14;

// One row of a nutation series: coefficient * sin(arg) + coefficient * cos(arg)
// in microarcseconds, arg = sum of multipliers[j] * argument[j] over
// j < argument_count, the arguments in the column order of IERS 2010 tables
// 5.3a/b (l, l', F, D, Om, L_Me, L_Ve, L_E, L_Ma, L_J, L_Sa, L_U, L_Ne, p_A).
struct NutationTerm {
    double sin_coefficient = 0.0;
    double cos_coefficient = 0.0;
    std::array<std::int32_t, kNutationArgumentCount> multipliers{};
    std::uint64_t argument_count = 0;
};

// The two series of IAU 2000A nutation. The first *_j0_count rows of each are
// constant; the remaining rows are multiplied by T.
struct NutationTables {
    std::vector<NutationTerm> longitude_terms;
    std::vector<NutationTerm> obliquity_terms;
    std::uint64_t longitude_j0_count = 0;
    std::uint64_t obliquity_j0_count = 0;
};

// Nutation in longitude and obliquity, radians.
struct NutationAngles {
    double dpsi = 0.0;
    double deps = 0.0;
};

// Validates the tables (longitude first: empty table, j=0 count, argument
// counts; std::invalid_argument on failure) and publishes them for every
// thread; advances the generation. A failure leaves the tables in force.
void set_nutation_2000a_tables(NutationTables tables);

// True once tables have been registered.
bool nutation_2000r06_series_ready() noexcept;

// Number of successful registrations so far.
std::uint64_t nutation_tables_generation() noexcept;

// IAU 2000A nutation at a TT Julian date from the registered tables, through
// this thread's 8-slot cache (keyed by exact epoch and table generation).
// Throws std::runtime_error when no tables are registered. Lock-free.
NutationAngles nutation_2000a(double jd_tt);

// nutation_2000a at count epochs, out[i] bit for bit nutation_2000a(jd_tt[i]),
// with one table snapshot for all. Epochs that miss this thread's cache are
// computed together (four at a time on processors with AVX2); afterwards the
// cache holds the last eight of them, as after calls in order. Throws
// std::runtime_error when no tables are registered. Lock-free.
void nutation_2000a_many(const double* jd_tt, std::size_t count, NutationAngles* out);

// nutation_2000a_many's values (bit for bit) and their time derivatives
// (d dpsi/dt, d deps/dt) in radians per day of TT, the exact derivative of the
// series (nutation.cpp says how exact). Epochs whose arguments are not finite
// get NaN rates. This thread's cache is neither read nor written. Throws
// std::runtime_error when no tables are registered. Lock-free.
void nutation_2000a_rates_many(const double* jd_tt, std::size_t count, NutationAngles* values,
                               NutationAngles* rates);

// nutation_2000a in degrees: (dpsi * kRadToDeg, deps * kRadToDeg).
NutationAngles nutation_2000a_degrees(double jd_tt);

// nutation_2000a_degrees at count epochs: out[2 i] and out[2 i + 1] are the
// two angles of epoch i, through nutation_2000a_many.
void nutation_2000a_degrees_many(const double* jd_tt, std::size_t count, double* out);

// Caller-owned map from exact TT epoch to nutation. Entries are never
// invalidated, also not by a later registration. get() never holds the
// mutex while it computes.
class NutationEpochCache {
public:
    NutationEpochCache() = default;
    NutationEpochCache(const NutationEpochCache&) = delete;
    NutationEpochCache& operator=(const NutationEpochCache&) = delete;

    NutationAngles get(double jd_tt);
    // get() for count epochs in order (the same pairs and the same entries
    // afterwards), the missing epochs computed together by
    // nutation_2000a_many outside the lock.
    void get_many(const double* jd_tt, std::size_t count, NutationAngles* out);
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<double, NutationAngles> entries_;
};

}  // namespace zerin::native
