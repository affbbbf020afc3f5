// The block pass of the limb maxima (sky-plane coordinates, radius bounds and
// settled position-angle bins) four points at a time on 4-wide AVX2
// registers. Each lane performs exactly the operations of the scalar block
// loop and PaWindow::settled_bin in point_cloud.cpp, in the same order (built without
// -mfma and with -ffp-contract=off, so no product is fused): the bins are the
// same on either path. Selects are blends, so no lane branches.
#include <immintrin.h>

#include "position_angle_kernel.hpp"

namespace zerin::native::avx2 {

using position_angle_kernel::size_type;

namespace {

using position_angle_kernel::Window;

// cond ? yes : no, lane by lane (cond all ones or all zeros).
inline __m256d select(__m256d cond, __m256d yes, __m256d no) { return _mm256_blendv_pd(no, yes, cond); }

// The cheap atan2(y, x) of point_cloud.cpp (approx_atan2).
inline __m256d approx_atan2(__m256d y, __m256d x) {
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d ay = _mm256_andnot_pd(sign, y);
    const __m256d ax = _mm256_andnot_pd(sign, x);
    // std::min(ax, ay) is (ay < ax ? ay : ax), std::max(ax, ay) is (ax < ay ? ay : ax).
    const __m256d lo = select(_mm256_cmp_pd(ay, ax, _CMP_LT_OQ), ay, ax);
    const __m256d hi = select(_mm256_cmp_pd(ax, ay, _CMP_LT_OQ), ay, ax);
    const __m256d t = _mm256_div_pd(lo, hi);
    const __m256d s = _mm256_mul_pd(t, t);
    const __m256d s2 = _mm256_mul_pd(s, s);
    const __m256d s4 = _mm256_mul_pd(s2, s2);
    const __m256d s8 = _mm256_mul_pd(s4, s4);
    const double* c = position_angle_kernel::kAtanOverT;
    const auto k = [](double v) { return _mm256_set1_pd(v); };
    const auto lin = [&](int i) { return _mm256_add_pd(k(c[i]), _mm256_mul_pd(k(c[i + 1]), s)); };
    // ((c0 + c1 s) + (c2 + c3 s) s2) + ((c4 + c5 s) + (c6 + c7 s) s2) s4 + ((c8 + c9 s) + c10 s2) s8
    const __m256d g0 = _mm256_add_pd(lin(0), _mm256_mul_pd(lin(2), s2));
    const __m256d g1 = _mm256_add_pd(lin(4), _mm256_mul_pd(lin(6), s2));
    const __m256d g2 = _mm256_add_pd(lin(8), _mm256_mul_pd(k(c[10]), s2));
    const __m256d p = _mm256_add_pd(_mm256_add_pd(g0, _mm256_mul_pd(g1, s4)), _mm256_mul_pd(g2, s8));
    const __m256d pt = _mm256_mul_pd(p, t);
    const __m256d r = select(_mm256_cmp_pd(ay, ax, _CMP_GT_OQ),
                             _mm256_sub_pd(k(0.5 * position_angle_kernel::kPi), pt), pt);
    const __m256d v = select(_mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_LT_OQ),
                             _mm256_sub_pd(k(position_angle_kernel::kPi), r), r);
    return _mm256_or_pd(_mm256_andnot_pd(sign, v), _mm256_and_pd(sign, y));  // copysign(v, y)
}

// PaWindow::bin_d_of: the bin as an integer-valued double, or bins_d when
// skipped; u the unwrapped position angle.
inline __m256d bin_of(const Window& w, __m256d theta, __m256d& u) {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d turn = _mm256_set1_pd(360.0);
    __m256d pa = _mm256_mul_pd(theta, _mm256_set1_pd(position_angle_kernel::kRadToDeg));
    pa = _mm256_add_pd(pa, select(_mm256_cmp_pd(pa, zero, _CMP_LT_OQ), turn, zero));
    pa = _mm256_sub_pd(pa, select(_mm256_cmp_pd(pa, turn, _CMP_GE_OQ), turn, zero));
    __m256d d = _mm256_sub_pd(pa, _mm256_set1_pd(w.a0));
    d = _mm256_add_pd(d, select(_mm256_cmp_pd(d, zero, _CMP_LT_OQ), turn, zero));
    const __m256d a = _mm256_set1_pd(w.a);
    u = _mm256_add_pd(a, d);
    const __m256d q = _mm256_div_pd(_mm256_sub_pd(u, a), _mm256_set1_pd(w.w));
    const __m256d bins = _mm256_set1_pd(w.bins_d);
    const __m256d take = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(a, u, _CMP_LE_OQ), _mm256_cmp_pd(u, _mm256_set1_pd(w.b), _CMP_LT_OQ)),
        _mm256_cmp_pd(q, bins, _CMP_LT_OQ));
    return select(take, _mm256_round_pd(q, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), bins);
}

}  // namespace

namespace {

// The settled bins of four directions.
inline __m128i settle4(const Window& window, __m256d ek, __m256d nk) {
    const __m256d bracket = _mm256_set1_pd(position_angle_kernel::kAtan2Bracket);
    const __m256d largest = _mm256_set1_pd(1.7976931348623157e308);
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d theta = approx_atan2(ek, nk);
    __m256d u_lo;
    __m256d u_hi;
    const __m256d lo = bin_of(window, _mm256_sub_pd(theta, bracket), u_lo);
    const __m256d hi = bin_of(window, _mm256_add_pd(theta, bracket), u_hi);
    const __m256d finite = _mm256_and_pd(_mm256_cmp_pd(_mm256_andnot_pd(sign, ek), largest, _CMP_LE_OQ),
                                         _mm256_cmp_pd(_mm256_andnot_pd(sign, nk), largest, _CMP_LE_OQ));
    const __m256d settled = _mm256_and_pd(
        finite, _mm256_and_pd(_mm256_cmp_pd(lo, hi, _CMP_EQ_OQ), _mm256_cmp_pd(u_lo, u_hi, _CMP_LE_OQ)));
    // -1 converts to the integer 0xFFFFFFFF (unsettled).
    return _mm256_cvttpd_epi32(select(settled, lo, _mm256_set1_pd(-1.0)));
}

// (x vx + y vy) + z vz.
inline __m256d dot(__m256d x, __m256d y, __m256d z, double vx, double vy, double vz) {
    return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(x, _mm256_set1_pd(vx)), _mm256_mul_pd(y, _mm256_set1_pd(vy))),
                         _mm256_mul_pd(z, _mm256_set1_pd(vz)));
}

}  // namespace

size_type limb_block(const Window& window, const position_angle_kernel::Basis& basis, const double* x,
                     const double* y, const double* z, size_type m, double* e, double* n, double* depth,
                     double* bound, unsigned* bins, bool* finite) {
    const __m256d largest = _mm256_set1_pd(1.7976931348623157e308);
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d min_s2 = _mm256_set1_pd(position_angle_kernel::kBoundMinS2);
    const __m256d max_s2 = _mm256_set1_pd(position_angle_kernel::kBoundMaxS2);
    const __m256d factor = _mm256_set1_pd(position_angle_kernel::kBoundFactor);
    const __m256d infinity = _mm256_set1_pd(__builtin_inf());
    __m256d all_finite = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    const size_type done = m - m % 4;
    for (size_type k = 0; k < done; k += 4) {
        const __m256d xk = _mm256_loadu_pd(x + k);
        const __m256d yk = _mm256_loadu_pd(y + k);
        const __m256d zk = _mm256_loadu_pd(z + k);
        const __m256d ek = dot(xk, yk, zk, basis.ex, basis.ey, basis.ez);
        const __m256d nk = dot(xk, yk, zk, basis.nx, basis.ny, basis.nz);
        _mm256_storeu_pd(e + k, ek);
        _mm256_storeu_pd(n + k, nk);
        _mm256_storeu_pd(depth + k, dot(xk, yk, zk, basis.ox, basis.oy, basis.oz));
        all_finite = _mm256_and_pd(all_finite, _mm256_cmp_pd(_mm256_andnot_pd(sign, xk), largest, _CMP_LE_OQ));
        all_finite = _mm256_and_pd(all_finite, _mm256_cmp_pd(_mm256_andnot_pd(sign, yk), largest, _CMP_LE_OQ));
        all_finite = _mm256_and_pd(all_finite, _mm256_cmp_pd(_mm256_andnot_pd(sign, zk), largest, _CMP_LE_OQ));
        const __m256d s2 = _mm256_add_pd(_mm256_mul_pd(ek, ek), _mm256_mul_pd(nk, nk));
        const __m256d in_range =
            _mm256_and_pd(_mm256_cmp_pd(s2, min_s2, _CMP_GE_OQ), _mm256_cmp_pd(s2, max_s2, _CMP_LE_OQ));
        _mm256_storeu_pd(bound + k, select(in_range, _mm256_mul_pd(_mm256_sqrt_pd(s2), factor), infinity));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bins + k), settle4(window, ek, nk));
    }
    if (_mm256_movemask_pd(all_finite) != 0xF) {
        *finite = false;
    }
    return done;
}

}  // namespace zerin::native::avx2
