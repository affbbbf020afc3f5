// Three-component Chebyshev kernel on one 4-wide AVX2 register (lane 3 idle).
//
// Grouping of this kernel (it may differ from the scalar recurrence in the
// last bits):
//   b = (t2*b1 - b2) + c
//   d = (b1 + b1) + (t2*d1 - d2)
//   value = (s*b1 - b2) + c0
//   derivative = b1 + (s*d1 - d2)
// Built without -mfma and with -ffp-contract=off, so no product is fused.
#include "chebyshev_avx2.hpp"

#include <immintrin.h>

namespace zerin::native::avx2 {

namespace {

// Coefficient k (0 = highest degree) of the three rows, lane i = row i.
template <bool FileOrder>
__m256d load_column(const double* record, size_type row_stride, size_type n, size_type k) {
    const size_type j = FileOrder ? n - 1 - k : k;
    return _mm256_set_pd(0.0, record[2 * row_stride + j], record[row_stride + j], record[j]);
}

template <bool FileOrder>
void values_only(const double* record, size_type row_stride, size_type n, double s,
                 double* values) {
    const __m256d sv = _mm256_set1_pd(s);
    const __m256d t2 = _mm256_add_pd(sv, sv);
    __m256d b1 = _mm256_setzero_pd();
    __m256d b2 = _mm256_setzero_pd();
    for (size_type k = 0; k + 1 < n; ++k) {
        const __m256d c = load_column<FileOrder>(record, row_stride, n, k);
        const __m256d b = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(t2, b1), b2), c);
        b2 = b1;
        b1 = b;
    }
    const __m256d c0 = load_column<FileOrder>(record, row_stride, n, n - 1);
    const __m256d value = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(sv, b1), b2), c0);
    alignas(32) double out[4];
    _mm256_store_pd(out, value);
    values[0] = out[0];
    values[1] = out[1];
    values[2] = out[2];
}

// Values and derivatives of P records (P = 1 or 2 requests) advanced
// together: each request's vectors go through the same operations in the
// same order whatever P is, so a request gets the same bits alone or paired.
template <bool FileOrder, size_type P>
void values_and_derivatives(const double* const* records, size_type row_stride, size_type n, const double* s,
                            double* values, double* derivatives) {
    __m256d sv[P];
    __m256d t2[P];
    __m256d b1[P];
    __m256d b2[P];
    __m256d d1[P];
    __m256d d2[P];
    for (size_type p = 0; p < P; ++p) {
        sv[p] = _mm256_set1_pd(s[p]);
        t2[p] = _mm256_add_pd(sv[p], sv[p]);
        b1[p] = _mm256_setzero_pd();
        b2[p] = _mm256_setzero_pd();
        d1[p] = _mm256_setzero_pd();
        d2[p] = _mm256_setzero_pd();
    }
    for (size_type k = 0; k + 1 < n; ++k) {
        for (size_type p = 0; p < P; ++p) {
            const __m256d c = load_column<FileOrder>(records[p], row_stride, n, k);
            const __m256d d = _mm256_add_pd(_mm256_add_pd(b1[p], b1[p]),
                                            _mm256_sub_pd(_mm256_mul_pd(t2[p], d1[p]), d2[p]));
            const __m256d b = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(t2[p], b1[p]), b2[p]), c);
            b2[p] = b1[p];
            b1[p] = b;
            d2[p] = d1[p];
            d1[p] = d;
        }
    }
    for (size_type p = 0; p < P; ++p) {
        const __m256d c0 = load_column<FileOrder>(records[p], row_stride, n, n - 1);
        const __m256d value = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(sv[p], b1[p]), b2[p]), c0);
        // A constant row (n == 1) has derivative 0 whatever s is, NaN included.
        const __m256d derivative =
            n == 1 ? _mm256_setzero_pd()
                   : _mm256_add_pd(b1[p], _mm256_sub_pd(_mm256_mul_pd(sv[p], d1[p]), d2[p]));
        alignas(32) double out[4];
        _mm256_store_pd(out, value);
        values[3 * p] = out[0];
        values[3 * p + 1] = out[1];
        values[3 * p + 2] = out[2];
        _mm256_store_pd(out, derivative);
        derivatives[3 * p] = out[0];
        derivatives[3 * p + 1] = out[1];
        derivatives[3 * p + 2] = out[2];
    }
}

}  // namespace

void chebyshev3(const double* record, size_type row_stride, size_type n, double s,
                double* values, double* derivatives, bool file_order) {
    if (derivatives == nullptr) {
        if (file_order) {
            values_only<true>(record, row_stride, n, s, values);
        } else {
            values_only<false>(record, row_stride, n, s, values);
        }
    } else if (file_order) {
        values_and_derivatives<true, 1>(&record, row_stride, n, &s, values, derivatives);
    } else {
        values_and_derivatives<false, 1>(&record, row_stride, n, &s, values, derivatives);
    }
}

void chebyshev3_values_eight(const double* const records[8], size_type n, const double s[8], double* values) {
    // Lane l of group g is request 4 g + l; chain r = 3 g + c is row c of the group.
    __m256d sv[2];
    __m256d t2[2];
    for (size_type g = 0; g < 2; ++g) {
        sv[g] = _mm256_set_pd(s[4 * g + 3], s[4 * g + 2], s[4 * g + 1], s[4 * g]);
        t2[g] = _mm256_add_pd(sv[g], sv[g]);
    }
    __m256d b1[6];
    __m256d b2[6];
    for (size_type r = 0; r < 6; ++r) {
        b1[r] = _mm256_setzero_pd();
        b2[r] = _mm256_setzero_pd();
    }
    const auto column = [&](size_type g, size_type c, size_type k) {
        const size_type j = c * n + k;
        return _mm256_set_pd(records[4 * g + 3][j], records[4 * g + 2][j], records[4 * g + 1][j], records[4 * g][j]);
    };
    for (size_type k = 0; k + 1 < n; ++k) {
        for (size_type g = 0; g < 2; ++g) {
            for (size_type c = 0; c < 3; ++c) {
                const size_type r = 3 * g + c;
                const __m256d b = _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(t2[g], b1[r]), column(g, c, k)), b2[r]);
                b2[r] = b1[r];
                b1[r] = b;
            }
        }
    }
    for (size_type g = 0; g < 2; ++g) {
        for (size_type c = 0; c < 3; ++c) {
            const size_type r = 3 * g + c;
            const __m256d v = _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(sv[g], b1[r]), column(g, c, n - 1)), b2[r]);
            alignas(32) double out[4];
            _mm256_store_pd(out, v);
            for (size_type l = 0; l < 4; ++l) values[3 * (4 * g + l) + c] = out[l];
        }
    }
}

void chebyshev3_pair(const double* const records[2], size_type n, const double s[2], double* values,
                     double* derivatives) {
    values_and_derivatives<false, 2>(records, n, n, s, values, derivatives);
}

}  // namespace zerin::native::avx2
