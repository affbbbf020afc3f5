// Penumbral clearance: interval Chebyshev enclosure, site clearance scanner
// and the penumbral cone's envelope on the WGS-84 ellipsoid.
#pragma once

#include "zerin/native/penumbral/clearance.hpp"
#include "zerin/native/penumbral/envelope.hpp"
#include "zerin/native/penumbral/interval_enclosure.hpp"
