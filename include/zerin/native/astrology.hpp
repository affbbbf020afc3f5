// Astrological frames: chart angles and house cusps, primary directions,
// harmograms.
#pragma once

#include "zerin/native/astrology/angles_houses.hpp"
#include "zerin/native/astrology/harmograms.hpp"
#include "zerin/native/astrology/input_checks.hpp"
#include "zerin/native/astrology/primary_directions.hpp"
