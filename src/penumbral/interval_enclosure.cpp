// Interval Clenshaw recurrence with outward-stepped bounds.
//
// Each bound is the round-to-nearest result of one IEEE binary64 operation
// moved one unit in the last place outward. Under round-to-nearest the
// rounded result is within half an ulp of the exact one, so the step puts the
// exact result inside the interval (IEEE 754-2008, 4.3.1; the same argument
// as in Rump, "Fast and parallel interval arithmetic", BIT 39 (1999)).
// Gradual underflow is needed too: with flush-to-zero a tiny positive result
// becomes 0 and the step from 0 no longer covers it.
#include "zerin/native/penumbral/interval_enclosure.hpp"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

// The record operations are inlined whole into the Clenshaw loop, where the
// copies of their 64-byte records through memory would otherwise cost more
// than their arithmetic.
#if defined(__GNUC__)
#define ZERIN_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define ZERIN_ALWAYS_INLINE inline
#endif

namespace zerin::native {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMaxDouble = std::numeric_limits<double>::max();
constexpr double kSmallestSubnormal = std::numeric_limits<double>::denorm_min();  // bit pattern 1

[[noreturn]] void fail(const char* message) { throw std::invalid_argument(message); }

std::uint64_t bits_of(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

double from_bits(std::uint64_t b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// nextafter(t, +inf): the next double above t, computed on the bit pattern
// (the library call costs more than the rest of a bound). +inf and NaN map
// to themselves, +-0 to the smallest subnormal, -inf to -DBL_MAX; otherwise
// the pattern of a positive t steps up by one and that of a negative t down
// by one (binary64 patterns are ordered like the magnitudes). Written as
// selects on the pattern, which compile to conditional moves: the signs of
// the bounds in an interval recurrence are unpredictable to a branch
// predictor.
inline double up(double t) {
    const std::uint64_t b = bits_of(t);
    const std::uint64_t stepped = b + 1 - ((b >> 63) << 1);  // b + 1, or b - 1 with the sign bit set
    const std::uint64_t nonzero = (b << 1) != 0 ? stepped : std::uint64_t{1};  // +-0: the smallest subnormal
    return from_bits(t < kInf ? nonzero : b);
}

// nextafter(t, -inf) = -nextafter(-t, +inf).
inline double down(double t) { return -up(-t); }

// Finite and ordered: -DBL_MAX <= lo <= hi <= DBL_MAX (an infinite bound
// fails the outer comparisons, directly or through lo <= hi, and NaN fails
// every one), as three comparisons and one branch.
inline bool valid(const Interval& x) {
    return (x.lo >= -kMaxDouble) & (x.hi <= kMaxDouble) & (x.lo <= x.hi);
}

inline Interval checked(const Interval& x) {
    if (!valid(x)) {
        fail("finite ordered interval required");
    }
    return x;
}

// Finite and nonnegative: 0 <= e <= DBL_MAX.
inline bool valid_radius(double e) { return (e >= 0.0) & (e <= kMaxDouble); }

// Both bounds of an interval are stepped at once as a pair of doubles
// (-lo, hi) in one vector register: down(lo) = -up(-lo), and negation is
// exact and commutes with rounding to nearest, so (-x.lo) + (-y.lo) is
// -(x.lo + y.lo) to the bit. The pair is a GCC/Clang vector extension (two
// lanes: SSE2 on x86-64, NEON on AArch64); each lane does up() above.
#if defined(__GNUC__)
using Pair = double __attribute__((vector_size(16)));
using PairBits = std::uint64_t __attribute__((vector_size(16)));

// (down(lo), up(hi)) from p = (-lo, hi): up() on both lanes, for lanes
// that are not NaN. Every caller passes sums or products of finite doubles
// (never NaN) and checks the result at once, so the one case where this
// differs from up(), +inf (stepped here to a NaN pattern instead of kept),
// fails that check just the same.
inline Interval outward(Pair p) {
    using PairMask = std::int64_t __attribute__((vector_size(16)));
    PairBits b;
    std::memcpy(&b, &p, sizeof b);
    const Pair zero = {0.0, 0.0};
    const PairBits one = {1, 1};
    // Lane masks from comparisons of doubles: p < 0 steps the pattern down
    // (adds -1 | 1 = -1), otherwise up; +-0 (p == 0) becomes the smallest
    // subnormal.
    const PairBits step = reinterpret_cast<PairBits>(PairMask(p < zero)) | one;
    const PairBits r = p == zero ? one : b + step;
    Pair q;
    std::memcpy(&q, &r, sizeof q);
    return Interval{-q[0], q[1]};
}

inline Pair negated_lo(const Interval& x) { return Pair{-x.lo, x.hi}; }
#else
struct Pair {
    double v[2];
    double operator[](int i) const { return v[i]; }
};

inline Interval outward(Pair p) { return Interval{-up(p[0]), up(p[1])}; }

inline Pair negated_lo(const Interval& x) { return Pair{{-x.lo, x.hi}}; }

inline Pair operator+(Pair a, Pair b) { return Pair{{a[0] + b[0], a[1] + b[1]}}; }
#endif

// The interval primitives, inlined into the record operations.
inline Interval add(const Interval& x, const Interval& y) {
    return checked(outward(negated_lo(x) + negated_lo(y)));  // (down(x.lo + y.lo), up(x.hi + y.hi))
}

inline Interval mul(const Interval& x, const Interval& y) {
    const double p1 = x.lo * y.lo;
    const double p2 = x.lo * y.hi;
    const double p3 = x.hi * y.lo;
    const double p4 = x.hi * y.hi;
    const double lo = std::min(std::min(p1, p2), std::min(p3, p4));
    const double hi = std::max(std::max(p1, p2), std::max(p3, p4));
    return checked(outward(Pair{-lo, hi}));
}

// mul(x, [-r, r]) for r >= 0: the four products are +-x.lo r and +-x.hi r
// (negation is exact), so the bounds are -+M with M = max(|x.lo|, |x.hi|) r
// (rounding to nearest is monotone). A zero M gives the same stepped bounds
// whatever the signs of the zero products.
inline Interval mul_symmetric(const Interval& x, double r) {
    const double m = std::max(std::fabs(x.lo), std::fabs(x.hi)) * r;
    return checked(outward(Pair{m, m}));  // (down(-m), up(m))
}

inline Interval widen(const Interval& x, double e) {
    if (!valid_radius(e)) {
        fail("finite nonnegative radius required");
    }
    return checked(outward(negated_lo(x) + Pair{e, e}));  // (down(x.lo - e), up(x.hi + e))
}

// 2^(E-53) for m = max(|lo|, |hi|) = f 2^E with f in [0.5, 1), read off the
// biased exponent B of m (E = B - 1022, so the ulp is 2^(B - 1075)): a normal
// power of two for B >= 53, the subnormal 2^(B - 1075) for 1 <= B < 53, and
// below the smallest subnormal for a subnormal or zero m. At least the
// smallest subnormal. Same values as frexp and ldexp give. An infinite or NaN
// m (never reached by the record operations, which only pass valid
// intervals) has no such split and goes through frexp and ldexp themselves.
inline double slack(const Interval& v) {
    const double m = std::max(std::fabs(v.lo), std::fabs(v.hi));
    const std::uint64_t biased = bits_of(m) >> 52;  // m >= 0 or NaN with the sign bit cleared
    if (biased == 2047) {
        int exponent = 0;
        std::frexp(m, &exponent);
        return std::max(std::ldexp(1.0, exponent - 53), kSmallestSubnormal);
    }
    if (biased >= 53) {
        return from_bits((biased - 52) << 52);
    }
    if (biased >= 1) {
        return from_bits(std::uint64_t{1} << (biased - 1));
    }
    return kSmallestSubnormal;
}

// The record operations, inlined into the Clenshaw loop (the exported
// functions below call these).
ZERIN_ALWAYS_INLINE CenteredDifferential make_cd(bool centered, const Interval& value, const Interval& derivative,
                                                 const Interval& center, double radius) {
    CenteredDifferential r;
    r.value_lo = value.lo;
    r.value_hi = value.hi;
    r.derivative_lo = derivative.lo;
    r.derivative_hi = derivative.hi;
    r.center_lo = center.lo;
    r.center_hi = center.hi;
    r.radius = radius;
    r.centered = centered;
    if (!valid_radius(radius)) {
        fail("finite nonnegative radius required");
    }
    if (centered && radius != 0.0) {
        // Mean-value form: u(s) in u(s_c) + u'([box]) (s - s_c).
        const Interval t = add(center, mul_symmetric(derivative, radius));
        r.value_lo = std::max(value.lo, t.lo);
        r.value_hi = std::min(value.hi, t.hi);
        if (r.value_lo > r.value_hi) {
            fail("inconsistent_centered_differential");
        }
        if (!((r.value_lo >= -kMaxDouble) & (r.value_hi <= kMaxDouble))) {  // both finite, given lo <= hi
            fail("finite ordered interval required");
        }
    }
    return r;
}

ZERIN_ALWAYS_INLINE CenteredDifferential cd_add(const CenteredDifferential& x, const CenteredDifferential& y) {
    Interval v = add(x.value(), y.value());
    const Interval d = add(x.derivative(), y.derivative());
    Interval c = add(x.center(), y.center());
    const double e = slack(v);
    v = widen(v, e);
    c = widen(c, e);
    return make_cd(x.centered && y.centered, v, d, c, std::max(x.radius, y.radius));
}

ZERIN_ALWAYS_INLINE CenteredDifferential cd_negate(const CenteredDifferential& y) {
    checked(y.value());
    checked(y.derivative());
    checked(y.center());
    return make_cd(y.centered, Interval{-y.value_hi, -y.value_lo}, Interval{-y.derivative_hi, -y.derivative_lo},
                   Interval{-y.center_hi, -y.center_lo}, y.radius);
}

ZERIN_ALWAYS_INLINE CenteredDifferential cd_mul(const CenteredDifferential& x, const CenteredDifferential& y) {
    Interval v = mul(x.value(), y.value());
    // Product rule: (xy)' = x' y + x y'.
    const Interval d = add(mul(x.derivative(), y.value()), mul(x.value(), y.derivative()));
    Interval c = mul(x.center(), y.center());
    const double e = slack(v);
    v = widen(v, e);
    c = widen(c, e);
    return make_cd(x.centered && y.centered, v, d, c, std::max(x.radius, y.radius));
}

ZERIN_ALWAYS_INLINE CenteredDifferential cd_add_subtract(const CenteredDifferential& a, const CenteredDifferential& b,
                                                         const CenteredDifferential& c) {
    // x - y is x + (-y): the negation is shared by both schedules.
    const CenteredDifferential minus_c = cd_negate(c);
    const CenteredDifferential p = cd_add(cd_add(a, b), minus_c);
    const CenteredDifferential q = cd_add(a, cd_add(b, minus_c));
    const Interval v = checked(Interval{std::min(p.value_lo, q.value_lo), std::max(p.value_hi, q.value_hi)});
    const Interval d = checked(
        Interval{std::min(p.derivative_lo, q.derivative_lo), std::max(p.derivative_hi, q.derivative_hi)});
    const Interval cc =
        checked(Interval{std::min(p.center_lo, q.center_lo), std::max(p.center_hi, q.center_hi)});
    return make_cd(p.centered && q.centered, v, d, cc, std::max(p.radius, q.radius));
}

}  // namespace

Interval interval_add(const Interval& x, const Interval& y) { return add(x, y); }

Interval interval_mul(const Interval& x, const Interval& y) { return mul(x, y); }

Interval interval_widen(const Interval& x, double e) { return widen(x, e); }

double rounding_slack(const Interval& v) { return slack(v); }

CenteredDifferential make_centered_differential(bool centered, const Interval& value,
                                                const Interval& derivative, const Interval& center,
                                                double radius) {
    return make_cd(centered, value, derivative, center, radius);
}

CenteredDifferential constant_differential(double k) {
    CenteredDifferential r;
    r.value_lo = r.value_hi = k;
    r.derivative_lo = r.derivative_hi = 0.0;
    r.center_lo = r.center_hi = k;
    r.radius = 0.0;
    r.centered = true;
    return r;
}

CenteredDifferential operator+(const CenteredDifferential& x, const CenteredDifferential& y) { return cd_add(x, y); }

CenteredDifferential operator-(const CenteredDifferential& y) { return cd_negate(y); }

CenteredDifferential operator-(const CenteredDifferential& x, const CenteredDifferential& y) {
    return x + (-y);
}

CenteredDifferential operator*(const CenteredDifferential& x, const CenteredDifferential& y) { return cd_mul(x, y); }

CenteredDifferential add_subtract(const CenteredDifferential& a, const CenteredDifferential& b,
                                  const CenteredDifferential& c) {
    return cd_add_subtract(a, b, c);
}

bool arithmetic_rounds_to_nearest() {
    // fegetround reports the x87 control word on x86-64 glibc; the SSE unit
    // that does the double arithmetic has its own rounding field (MXCSR), so
    // the rounding of an actual addition is tested as well. 2^-60 is far
    // below half an ulp of 1 on either side: to nearest, 1 +- 2^-60 is 1;
    // upward rounding gives 1 + 2^-52, downward and towards zero 1 - 2^-53.
    if (std::fegetround() != FE_TONEAREST) {
        return false;
    }
    volatile double one = 1.0;
    volatile double tiny = 0x1p-60;
    volatile double above = one + tiny;
    volatile double below = one - tiny;
    return above == 1.0 && below == 1.0;
}

bool arithmetic_has_gradual_underflow() {
    // Flush-to-zero turns the subnormal products and sums into 0;
    // denormals-are-zero reads the subnormal operand as 0. The results are
    // compared by bit pattern, since under denormals-are-zero a comparison
    // would treat a subnormal as 0 as well.
    volatile double min_normal = std::numeric_limits<double>::min();  // 2^-1022
    volatile double half = 0.5;
    volatile double halved = min_normal * half;
    volatile double subnormal = kSmallestSubnormal;
    volatile double doubled = subnormal + subnormal;
    return bits_of(halved) != 0 && bits_of(doubled) == 2;
}

std::pair<CenteredDifferential, CenteredDifferential> chebyshev_enclosure(
    const std::vector<double>& coefficients, const std::array<double, 7>& argument, bool centered) {
    if (!arithmetic_rounds_to_nearest()) {
        fail("marriage_arithmetic_model_requires_round_to_nearest");
    }
    if (!arithmetic_has_gradual_underflow()) {
        fail("marriage_arithmetic_model_requires_gradual_underflow");
    }
    if (coefficients.empty()) {
        fail("nonempty Chebyshev coefficients required");
    }
    for (const double c : coefficients) {
        if (!std::isfinite(c)) {
            fail("finite Chebyshev coefficients required");
        }
    }
    const Interval value = checked(Interval{argument[0], argument[1]});
    const Interval derivative = checked(Interval{argument[2], argument[3]});
    const Interval center = checked(Interval{argument[4], argument[5]});
    const CenteredDifferential x = make_cd(centered, value, derivative, center, argument[6]);

    // Clenshaw: b_k = c_k + 2x b_{k+1} - b_{k+2}, f = c_0 + x b_1 - b_2, and
    // its derivative d_k = 2 b_{k+1} + 2x d_{k+1} - d_{k+2}, f' = b_1 + x d_1 - d_2.
    const CenteredDifferential two = constant_differential(2.0);
    const CenteredDifferential two_x = cd_mul(two, x);
    const CenteredDifferential zero = constant_differential(0.0);
    CenteredDifferential b1 = zero, b2 = zero, d1 = zero, d2 = zero;
    for (std::size_t k = coefficients.size() - 1; k >= 1; --k) {
        // Operands in the order of the schedule, so that the first failing
        // operation is the one reported.
        const CenteredDifferential two_b1 = cd_mul(two, b1);
        const CenteredDifferential two_x_d1 = cd_mul(two_x, d1);
        const CenteredDifferential new_d = cd_add_subtract(two_b1, two_x_d1, d2);
        const CenteredDifferential two_x_b1 = cd_mul(two_x, b1);
        const CenteredDifferential new_b = cd_add_subtract(constant_differential(coefficients[k]), two_x_b1, b2);
        d2 = d1;
        d1 = new_d;
        b2 = b1;
        b1 = new_b;
    }
    CenteredDifferential f = cd_add_subtract(constant_differential(coefficients[0]), cd_mul(x, b1), b2);
    CenteredDifferential df = cd_add_subtract(b1, cd_mul(x, d1), d2);
    return {f, df};
}

}  // namespace zerin::native
