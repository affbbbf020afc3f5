// The interval primitives, rounding_slack and the mean-value tightening of
// make_centered_differential against their defining formulas written with
// the library calls: nextafter for the one-ulp outward step, frexp and ldexp
// for the rounding allowance, interval_mul(derivative, [-r, r]) for the
// slope term. Operands: signed zeros, subnormals, the normal/subnormal
// boundary, the largest finite double, infinities, NaN, and random bit
// patterns. Results are compared bit for bit, failures by message.
// Prints one line per mismatch (at most 20); exit status 1 if any.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "zerin/native/penumbral/interval_enclosure.hpp"

using namespace zerin::native;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
int failures = 0;

std::uint64_t bits(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Turns the random 64-bit words in main into arbitrary doubles, which may be NaNs, infinities or
// subnormals.
double from_bits(std::uint64_t b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// The one-ulp outward step: up(1.0) is 1 + 0x1p-52 and down(0.0) is -denorm_min, so even an exact
// zero endpoint widens to straddle zero.
double down(double t) { return std::nextafter(t, -kInf); }
double up(double t) { return std::nextafter(t, kInf); }

// Any NaN or infinite endpoint, or lo > hi, becomes this message, so an overflowing reference
// result is compared as a failure text.
Interval checked(const Interval& x) {
    if (!(std::isfinite(x.lo) && std::isfinite(x.hi) && x.lo <= x.hi)) {
        throw std::invalid_argument("finite ordered interval required");
    }
    return x;
}

// Each end moves a full ulp outward even when the sum is exact, e.g. [1, 1] + [1, 1] gives
// [down(2), up(2)].
Interval ref_add(const Interval& x, const Interval& y) { return checked({down(x.lo + y.lo), up(x.hi + y.hi)}); }

// Takes the minimum and maximum of the four endpoint products; p[0] seeds both and is scanned
// again, which changes nothing.
Interval ref_mul(const Interval& x, const Interval& y) {
    const double p[4] = {x.lo * y.lo, x.lo * y.hi, x.hi * y.lo, x.hi * y.hi};
    double lo = p[0], hi = p[0];
    for (const double q : p) {
        lo = q < lo ? q : lo;
        hi = q > hi ? q : hi;
    }
    return checked({down(lo), up(hi)});
}

// The test is written as e > 0 || e == 0 so that -0.0 passes while NaN, negative values and
// infinity fail.
Interval ref_widen(const Interval& x, double e) {
    if (!(std::isfinite(e) && (e > 0.0 || e == 0.0))) {
        throw std::invalid_argument("finite nonnegative radius required");
    }
    return checked({down(x.lo - e), up(x.hi + e)});
}

// frexp writes m as f * 2^e with f in [0.5, 1), so 2^(e-53) is one ulp of m: for m = 1.0, e = 1
// gives 2^-52. Zero or tiny m is raised to denorm_min.
double ref_slack(const Interval& v) {
    const double m = std::max(std::fabs(v.lo), std::fabs(v.hi));
    double ulp = 0.0;
    if (m != 0.0) {
        int e = 0;
        std::frexp(m, &e);
        ulp = std::ldexp(1.0, e - 53);
    }
    return std::max(ulp, std::numeric_limits<double>::denorm_min());
}

// All fields are copied before the radius check, so a zero radius returns the value interval
// untouched.
CenteredDifferential ref_make(const Interval& value, const Interval& derivative, const Interval& center,
                              double radius) {
    CenteredDifferential r;
    r.value_lo = value.lo;
    r.value_hi = value.hi;
    r.derivative_lo = derivative.lo;
    r.derivative_hi = derivative.hi;
    r.center_lo = center.lo;
    r.center_hi = center.hi;
    r.radius = radius;
    if (!(std::isfinite(radius) && (radius > 0.0 || radius == 0.0))) {
        throw std::invalid_argument("finite nonnegative radius required");
    }
    // -0.0 compares equal to 0.0, so it also skips the tightening.
    if (radius != 0.0) {
        // Example: derivative [1, 2], r = 0.5, centre [0, 0] gives the product [down(-1), up(1)],
        // then one more outward ulp on each end from the add; the value interval is intersected
        // with that.
        const Interval t = ref_add(center, ref_mul(derivative, {-radius, radius}));
        r.value_lo = std::max(value.lo, t.lo);
        r.value_hi = std::min(value.hi, t.hi);
        if (r.value_lo > r.value_hi) {
            throw std::invalid_argument("inconsistent_centered_differential");
        }
        // Gives a non-finite intersection the same message that checked uses.
        if (!std::isfinite(r.value_lo) || !std::isfinite(r.value_hi)) {
            throw std::invalid_argument("finite ordered interval required");
        }
    }
    return r;
}

// Bits of the result, or the failure message.
template <typename F>
std::string outcome(F&& f) {
    // Only std::invalid_argument is caught; the result is 16 hex digits per double, so outcomes
    // match only bit for bit or by identical message.
    try {
        const auto r = f();
        std::string s;
        char buffer[24];
        for (const double x : r) {
            std::snprintf(buffer, sizeof buffer, "%016llx ", static_cast<unsigned long long>(bits(x)));
            s += buffer;
        }
        return s;
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
}

std::vector<double> pair(const Interval& x) { return {x.lo, x.hi}; }
std::vector<double> record(const CenteredDifferential& r) {
    return {r.value_lo, r.value_hi, r.derivative_lo, r.derivative_hi, r.center_lo, r.center_hi, r.radius};
}

// Every mismatch is counted, but only the first 20 are printed, with operands in %a so they can be
// pasted back as exact input.
void compare(const char* what, const std::string& got, const std::string& expected, double a, double b,
             double c, double d) {
    if (got != expected) {
        if (++failures <= 20) {
            std::printf("%s(%a, %a, %a, %a): got %s, expected %s\n", what, a, b, c, d, got.c_str(),
                        expected.c_str());
        }
    }
}

}  // namespace

int main() {
    const double dmax = std::numeric_limits<double>::max();
    const double dmin = std::numeric_limits<double>::min();
    const double sub = std::numeric_limits<double>::denorm_min();
    std::vector<double> edges{0.0,        sub,        2 * sub,      dmin - sub,  dmin,        dmin + sub,
                              2 * dmin,   0x1p-970,   0x1p-969,     0x1p-1021,   0.5,         1.0 - 0x1p-53,
                              1.0,        1.0 + 0x1p-52, 0.3,       3.0,         0x1p52,      0x1p970,
                              dmax / 2,   dmax - 0x1p970, dmax,     kInf,        std::nan("")};
    // The size is captured first, so the loop negates only the original entries, adding -0.0, -inf
    // and a negated NaN, and does not run over the values it appends.
    const std::size_t positive = edges.size();
    for (std::size_t i = 0; i < positive; ++i) {
        edges.push_back(-edges[i]);
    }
    // A fixed seed gives the same twelve random patterns on every run, so a mismatch reproduces.
    std::mt19937_64 rng(1075);
    for (int i = 0; i < 12; ++i) {
        edges.push_back(from_bits(rng()));
    }

    // Second operands: every edge value as a point and paired with a few
    // others (the first operand runs over all pairs of edge values).
    std::vector<Interval> second;
    // Each edge becomes a point interval; every fourth edge is also paired with the fixed
    // partners. Pairs may be unordered or hold NaN, which both sides must reject alike, and some
    // points are pushed twice, e.g. 0.0 with both 0.0 and -0.0.
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const double c = edges[i];
        for (const double d : {c, 0.0, -0.0, sub, -1.0, dmax, kInf}) {
            if (i % 4 == 0 || d == c) {
                second.push_back({c, d});
            }
        }
    }

    for (const double a : edges) {
        for (const double b : edges) {
            const Interval x{a, b};
            compare("rounding_slack", outcome([&] { return std::vector<double>{rounding_slack(x)}; }),
                    outcome([&] { return std::vector<double>{ref_slack(x)}; }), a, b, 0, 0);
            // -0.0 must be accepted like 0.0; -sub, infinity and NaN must fail.
            for (const double e : {0.0, -0.0, sub, dmin, 1.0, dmax, -sub, kInf, std::nan("")}) {
                compare("interval_widen", outcome([&] { return pair(interval_widen(x, e)); }),
                        outcome([&] { return pair(ref_widen(x, e)); }), a, b, e, 0);
            }
            for (const Interval y : second) {
                {
                    const double c = y.lo, d = y.hi;
                    compare("interval_add", outcome([&] { return pair(interval_add(x, y)); }),
                            outcome([&] { return pair(ref_add(x, y)); }), a, b, c, d);
                    // The products use raw endpoints; 0 * inf or a NaN endpoint gives NaN, where
                    // the reference's result depends on scan order.
                    const double products[4] = {a * c, a * d, b * c, b * d};
                    bool nan_product = false;
                    for (const double p : products) {
                        nan_product = nan_product || std::isnan(p);
                    }
                    if (!nan_product) {  // the minimum of a set holding NaN is not defined
                        compare("interval_mul", outcome([&] { return pair(interval_mul(x, y)); }),
                                outcome([&] { return pair(ref_mul(x, y)); }), a, b, c, d);
                    }
                }
            }
        }
    }

    // Mean-value tightening: derivative [a, b] (valid), radius r, around a
    // centre and value interval that meet.
    for (const double a : edges) {
        for (const double b : edges) {
            // Only finite ordered derivative intervals are tried, so failures here come from the
            // radius, overflow or an empty intersection.
            if (!(std::isfinite(a) && std::isfinite(b) && a <= b)) {
                continue;
            }
            for (const double r : {0.0, -0.0, sub, 3 * sub, dmin, 1e-300, 0.5, 1.0, 1e300, dmax, -sub}) {
                for (const Interval c : {Interval{0.0, 0.0}, Interval{-1.0, 1.0}, Interval{1e300, 1e300},
                                         Interval{-dmax, -dmax / 2}, Interval{-sub, sub}}) {
                    // The value interval spans every finite double, so the centred bound alone
                    // decides the result.
                    const Interval v{-dmax, dmax};
                    // Only c.lo is printed, which tells the five centres apart.
                    compare("make_centered_differential",
                            outcome([&] { return record(make_centered_differential(true, v, {a, b}, c, r)); }),
                            outcome([&] { return record(ref_make(v, {a, b}, c, r)); }), a, b, r, c.lo);
                }
            }
        }
    }
    // Reports the full count when the per-line output stopped at 20.
    if (failures > 20) {
        std::printf("... %d mismatches in all\n", failures);
    }
    return failures == 0 ? 0 : 1;
}
