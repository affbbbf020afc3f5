// The block pass of the limb maxima: the bracketing arctangent and constants
// shared by the scalar path (point_cloud.cpp) and the entry point of its AVX2
// kernel (position_angle_avx2.cpp, built with -mavx2). Callers of the AVX2
// entry point must have checked runtime_avx2_available() first.
//
// This header includes nothing: the AVX2 translation unit must not pull in
// inline library functions, whose AVX2-compiled copies the linker could pick
// for the rest of the program.
#pragma once

namespace zerin::native::position_angle_kernel {

using size_type = decltype(sizeof(0));

// atan(t) / t as a polynomial in t^2 on [0, 1] (least-squares fit on
// Chebyshev nodes, degree 10): |atan error| < 3e-10 for t in [0, 1],
// measured on 3 * 10^6 arguments against libm. Evaluated by Estrin's scheme.
constexpr double kAtanOverT[11] = {
    0.9999999996145257,   -0.33333323665627207,  0.19999595854183547, -0.14279048417014323,
    0.1105378475387942,   -0.0879611755933859,   0.06710113992207448, -0.04427366830075263,
    0.02220345492834211,  -0.007166164897469162, 0.001084492750137624,
};

// Half-width (radians) of an interval certain to contain the libm atan2
// around the cheap one: over thirty times the polynomial's error plus the
// rounding of the quadrant steps.
constexpr double kAtan2Bracket = 1e-8;

constexpr double kPi = 3.141592653589793;
constexpr double kRadToDeg = 57.29577951308232;

// The position-angle window [a, b) in unwrapped degrees, a0 = a reduced to
// [0, 360), bins of width w, bins_d of them (an integer-valued double).
struct Window {
    double a;
    double b;
    double w;
    double a0;
    double bins_d;
};

// The sky-plane basis: east, north and the observer direction.
struct Basis {
    double ex, ey, ez;
    double nx, ny, nz;
    double ox, oy, oz;
};

// The lower limits of the range of s2 = e^2 + n^2 where sqrt(s2) is within a
// few ulps of hypot(e, n) (no underflow or overflow in the squares), and the
// factor that lifts sqrt(s2) above hypot(e, n) there.
constexpr double kBoundMinS2 = 1e-290;
constexpr double kBoundMaxS2 = 1e300;
constexpr double kBoundFactor = 1.0 + 1e-15;

}  // namespace zerin::native::position_angle_kernel

namespace zerin::native::avx2 {

// One block of the limb maxima for k below the largest multiple of 4 not
// above m, each lane doing exactly the operations of the scalar block loop
// of point_cloud.cpp: e[k], n[k], depth[k] the dot products of point k with
// the basis ((x vx + y vy) + z vz), bound[k] = sqrt(e^2 + n^2) times
// kBoundFactor where e^2 + n^2 lies in [kBoundMinS2, kBoundMaxS2] (else
// +infinity), bins[k] the bin of (e[k], n[k]) as PaWindow::settled_bin gives it (the
// bin, the bin count when skipped, 0xFFFFFFFF when unsettled). Clears *finite when a
// coordinate of one of these points is not finite. Returns the number of
// points done.
position_angle_kernel::size_type limb_block(const position_angle_kernel::Window& window,
                                            const position_angle_kernel::Basis& basis, const double* x,
                                            const double* y, const double* z, position_angle_kernel::size_type m,
                                            double* e, double* n, double* depth, double* bound, unsigned* bins,
                                            bool* finite);

}  // namespace zerin::native::avx2
