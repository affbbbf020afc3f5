// Time scales and Earth orientation: calendar, leap seconds, UTC to TDB,
// TT to TDB, Earth rotation angle, sidereal time, IAU 2006 obliquity and
// precession, IAU 2000A nutation, frame bias and aberration.
//
// References: IERS Conventions (2010) chapter 5; SOFA documentation of the
// IAU 2006/2000A models; Vondrak, Capitaine and Wallace (2011) for the
// long-term precession; NAIF "Time" required reading for the LSK model.
#pragma once

#include "zerin/native/timescales/calendar.hpp"
#include "zerin/native/timescales/earth_rotation.hpp"
#include "zerin/native/timescales/frames.hpp"
#include "zerin/native/timescales/leap_seconds.hpp"
#include "zerin/native/timescales/nutation.hpp"
#include "zerin/native/timescales/precession.hpp"
#include "zerin/native/timescales/tdb.hpp"
