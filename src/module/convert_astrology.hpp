// Converters of the astrology folder: speculum points, arc pairs, harmonic components, local angles.
#pragma once

#include "convert.hpp"
#include "zerin/native/astrology.hpp"

namespace zerin::native::binding {


// A speculum point from a NativeSpeculumPoint (copied unchanged) or from any
// object with attributes: `ra`, `dec` and `ha` are required (a missing
// attribute or a value that is not a number raises its Python error);
// `name` (as str()), `dsa`, `nsa`, `upper` (truth value) and `f` are read when
// present and not None, otherwise left at their defaults; `is_eastern` is
// read as a truth value when present, otherwise taken as ha < 0.
NativeSpeculumPoint read_speculum_point(py::handle obj);

// Every item of a sequence of points, read as above, before any arithmetic.
std::vector<NativeSpeculumPoint> read_speculum_points(py::handle seq);

// (direct, converse) as a tuple of floats.
inline py::tuple arc_pair_tuple(const ArcPair& p) { return py::make_tuple(p[0], p[1]); }

// A row-major n x n matrix of pairs as a list of n lists of n tuples.
py::list arc_pair_matrix(const std::vector<ArcPair>& pairs, std::size_t n);

// Components as a list of (harmonic, amplitude, phase_deg) tuples.
py::list component_list(const HarmonicComponent* first, std::size_t count);

// Components given as (harmonic, amplitude, phase_deg) tuples.
std::vector<HarmonicComponent> components_from_tuples(
    const std::vector<std::tuple<std::int32_t, double, double>>& tuples);

// The seven local angles in the order ARMC, true obliquity, nutation in
// longitude, MC, ASC, Vertex, East Point.
inline py::tuple local_angles_tuple(const LocalAngles& a) {
    return py::make_tuple(a.armc, a.true_obliquity, a.nutation_longitude, a.mc, a.asc, a.vertex, a.east_point);
}

}  // namespace zerin::native::binding
