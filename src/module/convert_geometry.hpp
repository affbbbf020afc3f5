// Converters of the geometry folder: spherical triples and angle pairs.
#pragma once

#include "convert.hpp"
#include "zerin/native/geometry.hpp"

namespace zerin::native::binding {


// (longitude, latitude, distance) as a tuple of floats.
py::tuple spherical_tuple(const SphericalTriple& s);

// (first, second) angles as a tuple of floats.
py::tuple angle_pair_tuple(const AnglePair& a);

}  // namespace zerin::native::binding
