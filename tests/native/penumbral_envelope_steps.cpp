// Steps of the penumbral envelope search that Python cannot reach directly:
// the sample count of the full circle, azimuth clustering across 0, and the
// longitude convention of generator points on the x axis and the polar axis.
// Prints one line per failed expectation; exit status 1 if any.
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "zerin/native/penumbral/envelope.hpp"

using namespace zerin::native;

namespace {

int failures = 0;

void expect(bool ok, const char* what) {
    if (!ok) {
        std::printf("failed: %s\n", what);
        ++failures;
    }
}

bool same(const std::vector<double>& a, const std::vector<double>& b) { return a == b; }

// A degenerate cone (L = T = 0): every generator is the axis line P + s A.
PenumbralGeometry line_geometry(Vec3 p, Vec3 a) {
    PenumbralGeometry g;
    g.shadow.plane_point = p;
    g.shadow.axis = a;
    g.axis_projection_km = -1.0e6;
    g.basis_u = Vec3{a.y != 0.0 ? 1.0 : 0.0, a.y != 0.0 ? 0.0 : 1.0, 0.0};
    g.basis_v = cross(a, g.basis_u);
    return g;
}

}  // namespace

int main() {
    // W = (theta + 2 pi) - theta rounds above 2 pi for part of the azimuths;
    // the full circle still has 360 samples.
    std::mt19937_64 rng(16);
    std::uniform_real_distribution<double> azimuth(0.0, 6.283185307179586);
    int above = 0;
    bool always_360 = true;
    for (int i = 0; i < 100000; ++i) {
        const double theta = azimuth(rng);
        const double width = (theta + 6.283185307179586) - theta;
        if (std::ceil(width / 0.017453292519943295) > 360.0) {
            ++above;
        }
        always_360 = always_360 && envelope_sample_count(width, true) == 360;
    }
    expect(above > 1000, "full-circle widths above 2 pi are exercised");
    expect(always_360, "the full circle has 360 samples");
    expect(envelope_sample_count(0.5 * 0.017453292519943295, false) == 1, "half a degree: one interval");
    expect(envelope_sample_count(0.0, false) == 1, "at least one interval");
    expect(envelope_sample_count(10.5 * 0.017453292519943295, false) == 11, "ceil of the width in degrees");

    const double tau = 1.7453292519943296e-06;
    expect(same(cluster_azimuths({0.5, 0.5 + 1e-7}, tau), {0.5}), "1e-7 apart: merged into the first");
    expect(same(cluster_azimuths({0.5 + 1e-7, 0.5}, tau), {0.5}), "merged after sorting");
    expect(same(cluster_azimuths({1e-7, 6.283185307179586 - 1e-7}, tau), {1e-7}), "merged across 0");
    expect(same(cluster_azimuths({-1e-7, 1e-7}, tau), {1e-7}), "a negative azimuth wraps, then merges across 0");
    expect(same(cluster_azimuths({0.5, 0.5 + 2e-6}, tau), {0.5, 0.5 + 2e-6}), "2e-6 apart: kept");
    expect(same(cluster_azimuths({7.0}, tau), {7.0 - 6.283185307179586}), "wrapped to [0, 2 pi)");
    const std::vector<double> wrapped = cluster_azimuths({-1e-17}, tau);
    expect(wrapped.size() == 1 && wrapped[0] >= 0.0 && wrapped[0] < 6.283185307179586,
           "a tiny negative azimuth wraps into [0, 2 pi)");
    expect(cluster_azimuths({}, tau).empty(), "empty list");

    // Line along +x from x = -20000 km: it enters the ellipsoid at (-a, 0, 0).
    const auto west = generator_intersection(line_geometry({-20000.0, 0.0, 0.0}, {1.0, 0.0, 0.0}), 0.0,
                                             GeneratorPoint::near);
    expect(west.has_value(), "x-axis line meets the ellipsoid");
    if (west) {
        expect(west->xyz_itrf_km[1] == 0.0 && west->xyz_itrf_km[0] < 0.0, "point on the negative x axis");
        expect(west->longitude_deg == -180.0, "longitude -180 on the negative x axis");
        expect(west->latitude_deg == 0.0, "latitude 0 on the equator");
        expect(std::fabs(west->xyz_itrf_km[0] + 6378.137) < 1e-9, "x = -a");
    }
    // Line down the polar axis.
    const auto pole = generator_intersection(line_geometry({0.0, 0.0, 20000.0}, {0.0, 0.0, -1.0}), 0.0,
                                             GeneratorPoint::near);
    expect(pole.has_value(), "polar-axis line meets the ellipsoid");
    if (pole) {
        expect(pole->longitude_deg == 0.0, "longitude 0 on the polar axis");
        expect(pole->latitude_deg == 90.0, "latitude 90 at the north pole");
    }
    // Midpoint mode of the same line: its chord's midpoint is the geocentre.
    const auto middle = generator_intersection(line_geometry({0.0, 0.0, 20000.0}, {0.0, 0.0, -1.0}), 0.0,
                                               GeneratorPoint::midpoint);
    expect(middle.has_value() && std::fabs(middle->xyz_itrf_km[2]) < 1e-9, "midpoint mode: chord midpoint");
    return failures == 0 ? 0 : 1;
}
