// The compiled form of the nutation series and the entry point of its AVX2
// kernel (nutation_avx2.cpp, built with -mavx2). Callers of the AVX2 entry
// point must have checked runtime_avx2_available() first.
//
// This header includes nothing: the AVX2 translation unit must not pull in
// inline library functions, whose AVX2-compiled copies the linker could pick
// for the rest of the program.
//
// Unit phasors. Every distinct argument vector of the two series, sum of
// m_j * a_j over the 14 fundamental arguments a_j, is held as the unit
// complex number exp(i * arg) = cos(arg) + i sin(arg). The node array of one
// epoch holds, in this order:
//   node 0               1 + 0i;
//   seeds                exp(+i a_j) and exp(-i a_j) of the columns in use,
//                        from the caller's libm cos and sin of a_j;
//   products             node[parent] * node[factor], in an order in which
//                        both operands come earlier: the powers
//                        exp(i k a_j) = exp(i (k -+ 1) a_j) * exp(+-i a_j),
//                        and each argument vector as the product of the
//                        vector of its leading non-zero multipliers and the
//                        power of its last one (a trie over the columns).
// One complex product is (pr qr - pi qi) + i (pr qi + pi qr), the same four
// products, one subtraction and one addition on every path, unfused; so a
// lane of the four-epoch kernel gives the bits of the one-epoch kernel.
//
// Rates. node_rates[k] is d(arg)/dT of node k in radians per Julian century
// (0 for node 0, +-da_j/dT for the seeds, the sum of its operands' rates for a
// product). The time derivative of a row, in microarcseconds per century, is
//   w (cos * S - sin * C)                         for the constant rows,
//   w (cos * S - sin * C) * T + (sin * S + cos * C) for the rows times T,
// w being its node's rate; the rate sums run over the rows in table order,
// with the same operations on every path.
#pragma once

namespace zerin::native::nutation_kernel {

using size_type = decltype(sizeof(0));

struct Product {
    unsigned parent;
    unsigned factor;
};

// One row of a series: its argument vector's node and its coefficients
// (microarcseconds).
struct Row {
    unsigned node;
    double sin_coefficient;
    double cos_coefficient;
};

// One series: rows in table order; rows from j0_count on are multiplied by T.
struct Series {
    const Row* rows;
    size_type row_count;
    size_type j0_count;
};

struct Plan {
    size_type node_count;
    size_type first_product;  // node 0 and the seeds come before
    const Product* products;  // node_count - first_product entries
    Series longitude;
    Series obliquity;
    const double* node_rates;  // node_count entries, radians per Julian century
};

}  // namespace zerin::native::nutation_kernel

namespace zerin::native::avx2 {

// Four epochs at once, lane l of every vector being epoch l. nodes holds
// 8 doubles per node (the real parts of lanes 0-3, then the imaginary parts),
// with node 0 and the seeds filled in; the products are written here.
// sums receives the two raw series sums (microarcseconds) of each lane:
// sums[0..3] longitude, sums[4..7] obliquity. t: T of each lane.
void nutation_sums4(const nutation_kernel::Plan& plan, double* nodes, const double* t, double* sums);

// The rate sums (microarcseconds per Julian century) of the same four epochs
// from the nodes nutation_sums4 left: sums[0..3] longitude, sums[4..7]
// obliquity.
void nutation_rate_sums4(const nutation_kernel::Plan& plan, const double* nodes, const double* t, double* sums);

}  // namespace zerin::native::avx2
