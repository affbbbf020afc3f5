// Planetary positions: apparent geocentric ecliptic coordinates of the major
// bodies from an open SPK kernel.
#pragma once

#include "zerin/native/planetary/planetary_evaluator.hpp"
