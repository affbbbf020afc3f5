// Converters of the geometry folder: spherical triples and angle pairs.
#include "convert_geometry.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zerin::native::binding {


py::tuple spherical_tuple(const SphericalTriple& s) {
    return py::make_tuple(s.longitude_deg, s.latitude_deg, s.distance);
}

py::tuple angle_pair_tuple(const AnglePair& a) { return py::make_tuple(a.first_deg, a.second_deg); }

}  // namespace zerin::native::binding
