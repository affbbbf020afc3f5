// Event search: root finding and light time, longitude events.
#pragma once

#include "zerin/native/search/longitude_events.hpp"
#include "zerin/native/search/roots.hpp"
