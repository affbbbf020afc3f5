// Lunar limb profile: point clouds and bulk kernels.
#pragma once

#include "zerin/native/lola/bulk.hpp"
#include "zerin/native/lola/point_cloud.hpp"
