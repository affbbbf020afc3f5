// Converters of the planetary folder: body routes and position rows.
#pragma once

#include "convert.hpp"
#include "convert_kernels.hpp"
#include "zerin/native/planetary.hpp"

namespace zerin::native::binding {

// {body name: iterable of specs}, in the dictionary's order, read from a
// snapshot of its items; each route item is made a tuple first and must hold
// 3 items ("body segment spec must be a 3-tuple").
BodyRoutes read_body_routes(const py::dict& specs);

// One (name, longitude, latitude, distance, speed, retrograde) tuple per body.
py::list planetary_rows_to_list(const std::vector<PlanetaryPosition>& rows);

}  // namespace zerin::native::binding
