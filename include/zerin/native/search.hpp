// Event search: root finding and light time, longitude events, occultations
// and the search pool, angular separation, eclipses and syzygy candidates.
#pragma once

#include "zerin/native/search/angular_separation.hpp"
#include "zerin/native/search/eclipses.hpp"
#include "zerin/native/search/longitude_events.hpp"
#include "zerin/native/search/occultations.hpp"
#include "zerin/native/search/roots.hpp"
#include "zerin/native/search/search_pool.hpp"
