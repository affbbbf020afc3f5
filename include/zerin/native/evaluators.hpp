// Evaluators: the epoch-to-state interface and the composite evaluators.
#pragma once

#include "zerin/native/evaluators/composites.hpp"
#include "zerin/native/evaluators/evaluator.hpp"
#include "zerin/native/evaluators/site_star.hpp"
