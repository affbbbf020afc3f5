// Primary directions: the arc (degrees of right ascension) through which the
// diurnal rotation carries a promissor to the significator's position.
//
// Two families. Under the pole: the significator's circle of position is the
// horizon of a fictitious latitude P (its pole), and arcs are differences of
// oblique ascensions (eastern) or descensions (western) under P; P follows the
// Campanus-Regiomontanus rule or the Topocentric proportional semi-arc rule.
// Placidian mundane: the promissor is brought to the significator's temporal
// fraction of the semi-arc.
//
// All angles are degrees. Reduced means x - 360 floor(x / 360), with a
// rounding result outside [0, 360) replaced by 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zerin::native {

// One row of a speculum. `lon` and `lat` (ecliptic) are carried for the
// caller; the arcs use the equatorial data.
struct NativeSpeculumPoint {
    std::string name;
    double lon = 0.0;
    double lat = 0.0;
    double ra = 0.0;   // right ascension
    double dec = 0.0;  // declination
    double ha = 0.0;   // hour angle (ARMC - ra; negative in the east)
    double dsa = 0.0;  // diurnal semi-arc
    double nsa = 0.0;  // nocturnal semi-arc
    bool upper = true; // above the horizon
    double f = 0.0;    // Placidian temporal fraction of the semi-arc
    bool is_eastern = false;
};

// Sine of the zenith distance of the point where the circle of position
// through the north and south points of the horizon and a body at (dec, ha)
// crosses the prime vertical: |p| / hypot(p, q), p = sin ha cos dec (the
// body's east-west component), q = cos z (its zenith component); the same for
// the body and its antipode.
// Throws std::invalid_argument for a latitude outside (-90, 90) or non-finite
// coordinates, std::domain_error when the circle is undefined.
double campanus_regio_sin_zenith_distance(double dec, double ha, double geo_lat);

// Pole height of the Regiomontanus circle of position through (dec, ha).
double regiomontanus_pole_height(double dec, double ha, double geo_lat);

// Pole height by the Topocentric rule: tan P = tan(phi) D / S, with D the
// distance from the meridian (|ha| above, 180 - |ha| below) and S the
// matching semi-arc. Throws std::invalid_argument for a latitude outside
// (-90, 90) or a non-finite hour angle or semi-arc, std::domain_error for a
// semi-arc <= 1e-9.
double topocentric_pole_height(double ha, double dsa, double nsa, bool upper, double geo_lat);

// Oblique ascension (eastern) or descension (western) under pole P, reduced.
double under_pole_w(double ra, double dec, double pole_deg, bool is_eastern);

// W(prom) - W(sig) under pole P with the significator's side, reduced.
double under_pole_arc_native(double sig_ra, double sig_dec, bool sig_is_eastern, double prom_ra,
                             double prom_dec, double pole_deg);

double regiomontanus_under_pole_arc(double sig_ra, double sig_dec, double sig_ha, bool sig_is_eastern,
                                    double prom_ra, double prom_dec, double geo_lat);

double topocentric_under_pole_arc(double sig_ra, double sig_dec, double sig_ha, double sig_dsa,
                                  double sig_nsa, bool sig_upper, bool sig_is_eastern, double prom_ra,
                                  double prom_dec, double geo_lat);

// (direct, converse) arc of one pair.
using ArcPair = std::array<double, 2>;

// An under-pole method code, checked once: it must not be empty
// (std::invalid_argument "Primary direction method code cannot be empty").
// Only its first character selects the pole; an unknown one is reported by
// the first pair computed with it.
class UnderPoleMethod {
public:
    explicit UnderPoleMethod(std::string method);
    const std::string& text() const { return text_; }
    char code() const { return text_.front(); }

private:
    std::string text_;
};

// Method character of an under-pole code: its first character. Throws
// std::invalid_argument "Primary direction method code cannot be empty".
char under_pole_method_code(const std::string& method);

// Refuses (std::bad_alloc) an N x N matrix of arc pairs that could not be held
// in memory together with extra_bytes_per_pair more per pair (what a caller
// builds from each pair afterwards).
void require_arc_matrix_allocatable(std::size_t n, std::uint64_t extra_bytes_per_pair);

// Direct arc under the significator's pole, converse arc under the
// promissor's pole. method: C, M or R (Campanus-Regiomontanus pole) or T
// (Topocentric); anything else throws std::invalid_argument.
ArcPair compute_under_pole_pair_arcs(const NativeSpeculumPoint& sig, const NativeSpeculumPoint& prom,
                                     double geo_lat, const std::string& method);
ArcPair compute_under_pole_pair_arcs(const NativeSpeculumPoint& sig, const NativeSpeculumPoint& prom,
                                     double geo_lat, const UnderPoleMethod& method);

// Row-major N x N pairs: [i * N + j] is the pair with points[i] as
// significator and points[j] as promissor; the diagonal is (0, 0). The method
// is checked at the first computed pair (none for fewer than two points).
// Throws std::bad_alloc, before any pair, when the N x N result could not be
// held in memory.
std::vector<ArcPair> compute_under_pole_arcs_matrix(const std::vector<NativeSpeculumPoint>& points,
                                                    double geo_lat, const std::string& method);

// The same matrix written into out[N * N] (no allocation), row by row, with a
// cancellation point before each row. On an error out is partly written.
void compute_under_pole_arcs_matrix(const std::vector<NativeSpeculumPoint>& points, double geo_lat,
                                    const UnderPoleMethod& method, ArcPair* out);

// Hour angle at the temporal fraction f of the semi-arcs: f in [-1, 1] on the
// diurnal arc, beyond on the nocturnal arc. Not reduced.
double placidian_required_ha(double f, double dsa, double nsa);

// required_ha(sig_f, prom_dsa, prom_nsa) - prom_ha, reduced.
double placidian_mundane_arc(double sig_f, double prom_ha, double prom_dsa, double prom_nsa);

// Direct arc, and the converse: 360 - direct when converse_mode begins with
// N or n, otherwise the significator brought to the promissor's fraction.
ArcPair compute_placidian_pair_arcs(const NativeSpeculumPoint& sig, const NativeSpeculumPoint& prom,
                                    const std::string& converse_mode);

// Row-major N x N Placidian pairs, as compute_under_pole_arcs_matrix lays
// them out. Throws std::bad_alloc, before any pair, when the result could not
// be held in memory.
std::vector<ArcPair> compute_placidian_arcs_matrix(const std::vector<NativeSpeculumPoint>& points,
                                                   const std::string& converse_mode);

// The same matrix written into out[N * N] (no allocation), row by row, with a
// cancellation point before each row. On an error out is partly written.
void compute_placidian_arcs_matrix(const std::vector<NativeSpeculumPoint>& points,
                                   const std::string& converse_mode, ArcPair* out);

}  // namespace zerin::native
