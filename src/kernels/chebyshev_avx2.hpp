// Entry points of the AVX2 Chebyshev kernels (chebyshev_avx2.cpp, the only
// translation unit built with -mavx2). Callers must have checked
// runtime_avx2_available() first.
//
// This header includes nothing: the AVX2 translation unit must not pull in
// inline library functions, whose AVX2-compiled copies the linker could pick
// for the rest of the program.
#pragma once

namespace zerin::native::avx2 {

using size_type = decltype(sizeof(0));

// Three rows `row_stride` doubles apart, n coefficients each, evaluated
// together: values[0..2] and, when `derivatives` is not null, d/ds in
// derivatives[0..2]. With file_order the rows hold T0 first and are read from
// the end.
void chebyshev3(const double* record, size_type row_stride, size_type n, double s,
                double* values, double* derivatives, bool file_order);

// Values of eight requests at once, n >= 2: records[p] holds three rows of n
// coefficients (highest degree first, n apart), evaluated at s[p] into
// values[3 p .. 3 p + 2], each lane with the operations of the scalar
// recurrence, (t2 * b1 + c) - b2 and finally (s * b1 + c_last) - b2, unfused,
// so each value has the bits of the scalar path.
void chebyshev3_values_eight(const double* const records[8], size_type n, const double s[8], double* values);

// Values and d/ds of two requests at once: records[p] holds three rows of n
// coefficients (highest degree first, n apart), evaluated at s[p] into
// values[3 p .. 3 p + 2] and derivatives[3 p .. 3 p + 2], each request with
// the bits chebyshev3 gives it alone.
void chebyshev3_pair(const double* const records[2], size_type n, const double s[2], double* values,
                     double* derivatives);

}  // namespace zerin::native::avx2
