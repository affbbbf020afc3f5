// Nutation series for four epochs at once on 4-wide AVX2 registers, lane l
// being epoch l. Each lane performs exactly the operations of the one-epoch
// loop in nutation.cpp, in the same order (built without -mfma and with
// -ffp-contract=off, so no product is fused): its results are the same bits.
#include <immintrin.h>

#include "nutation_kernel.hpp"

namespace zerin::native::avx2 {

using nutation_kernel::size_type;

namespace {

using nutation_kernel::Row;
using nutation_kernel::Series;

// Row i of a series: sin * S + cos * C, times T from the j0 count on.
__m256d term(const Series& series, size_type i, const double* nodes, __m256d t) {
    const Row& row = series.rows[i];
    const double* node = nodes + 8 * static_cast<size_type>(row.node);
    const __m256d c = _mm256_loadu_pd(node);
    const __m256d s = _mm256_loadu_pd(node + 4);
    const __m256d value = _mm256_add_pd(_mm256_mul_pd(s, _mm256_set1_pd(row.sin_coefficient)),
                                        _mm256_mul_pd(c, _mm256_set1_pd(row.cos_coefficient)));
    return i >= series.j0_count ? _mm256_mul_pd(value, t) : value;
}

// Time derivative of row i (see nutation_kernel.hpp).
[[gnu::always_inline]] inline __m256d term_rate(const Series& series, size_type i, const double* nodes, const double* node_rates, __m256d t) {
    const Row& row = series.rows[i];
    const double* node = nodes + 8 * static_cast<size_type>(row.node);
    const __m256d c = _mm256_loadu_pd(node);
    const __m256d s = _mm256_loadu_pd(node + 4);
    const __m256d sin_c = _mm256_set1_pd(row.sin_coefficient);
    const __m256d cos_c = _mm256_set1_pd(row.cos_coefficient);
    const __m256d d = _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(c, sin_c), _mm256_mul_pd(s, cos_c)),
                                    _mm256_set1_pd(node_rates[row.node]));
    if (i < series.j0_count) return d;
    const __m256d value = _mm256_add_pd(_mm256_mul_pd(s, sin_c), _mm256_mul_pd(c, cos_c));
    return _mm256_add_pd(_mm256_mul_pd(d, t), value);
}

}  // namespace

void nutation_sums4(const nutation_kernel::Plan& plan, double* nodes, const double* t, double* sums) {
    for (size_type k = plan.first_product; k < plan.node_count; ++k) {
        const nutation_kernel::Product& product = plan.products[k - plan.first_product];
        const double* p = nodes + 8 * static_cast<size_type>(product.parent);
        const double* q = nodes + 8 * static_cast<size_type>(product.factor);
        const __m256d pr = _mm256_loadu_pd(p);
        const __m256d pi = _mm256_loadu_pd(p + 4);
        const __m256d qr = _mm256_loadu_pd(q);
        const __m256d qi = _mm256_loadu_pd(q + 4);
        double* out = nodes + 8 * k;
        _mm256_storeu_pd(out, _mm256_sub_pd(_mm256_mul_pd(pr, qr), _mm256_mul_pd(pi, qi)));
        _mm256_storeu_pd(out + 4, _mm256_add_pd(_mm256_mul_pd(pr, qi), _mm256_mul_pd(pi, qr)));
    }
    // Both sums in row order; their chains of additions run side by side.
    const __m256d tv = _mm256_loadu_pd(t);
    const Series& lon = plan.longitude;
    const Series& obl = plan.obliquity;
    __m256d sum_lon = _mm256_setzero_pd();
    __m256d sum_obl = _mm256_setzero_pd();
    size_type i = 0;
    for (; i < lon.row_count && i < obl.row_count; ++i) {
        sum_lon = _mm256_add_pd(sum_lon, term(lon, i, nodes, tv));
        sum_obl = _mm256_add_pd(sum_obl, term(obl, i, nodes, tv));
    }
    for (size_type j = i; j < lon.row_count; ++j) sum_lon = _mm256_add_pd(sum_lon, term(lon, j, nodes, tv));
    for (size_type j = i; j < obl.row_count; ++j) sum_obl = _mm256_add_pd(sum_obl, term(obl, j, nodes, tv));
    _mm256_storeu_pd(sums, sum_lon);
    _mm256_storeu_pd(sums + 4, sum_obl);
}

void nutation_rate_sums4(const nutation_kernel::Plan& plan, const double* nodes, const double* t, double* sums) {
    const __m256d tv = _mm256_loadu_pd(t);
    const Series& lon = plan.longitude;
    const Series& obl = plan.obliquity;
    const double* w = plan.node_rates;
    __m256d sum_lon = _mm256_setzero_pd();
    __m256d sum_obl = _mm256_setzero_pd();
    size_type i = 0;
    for (; i < lon.row_count && i < obl.row_count; ++i) {
        sum_lon = _mm256_add_pd(sum_lon, term_rate(lon, i, nodes, w, tv));
        sum_obl = _mm256_add_pd(sum_obl, term_rate(obl, i, nodes, w, tv));
    }
    for (size_type j = i; j < lon.row_count; ++j) sum_lon = _mm256_add_pd(sum_lon, term_rate(lon, j, nodes, w, tv));
    for (size_type j = i; j < obl.row_count; ++j) sum_obl = _mm256_add_pd(sum_obl, term_rate(obl, j, nodes, w, tv));
    _mm256_storeu_pd(sums, sum_lon);
    _mm256_storeu_pd(sums + 4, sum_obl);
}

}  // namespace zerin::native::avx2
