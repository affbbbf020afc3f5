// The binary PCK kernel handle: body-fixed frame orientation from type 2
// segments.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zerin/native/geometry/vec3_mat3.hpp"
#include "zerin/native/kernels/daf_kernel_handle.hpp"

namespace zerin::native {

// One summary of a binary PCK, validated at opening.
struct PckSegment {
    std::string name;
    double start_et = 0.0;  // coverage, seconds past J2000 TDB
    double end_et = 0.0;
    std::int32_t frame_class_id = 0;
    std::int32_t inertial_frame = 0;  // 1 (J2000) after validation
    std::int32_t data_type = 0;       // 2 after validation
    std::int32_t start_i = 0;
    std::int32_t end_i = 0;
};

// The matrix taking J2000 vectors to the body-fixed frame whose orientation
// is given by the PCK Euler angles (phi, delta, w) in radians:
// R = R3(w) R1(delta) R3(phi), written out element by element.
Mat3 pck_euler_rotation(const Vec3Array& angles);

// A binary PCK (type 2 segments relative to J2000) kept open. Each segment's
// Chebyshev evaluator is built on first use and kept until close() (the
// cache has no limit). The segment list never changes after opening and is
// read without locking; locking otherwise as described at DafKernelHandle.
class NativePckKernelHandle final : public DafKernelHandle {
public:
    // Opens and validates `path`; throws std::runtime_error "unable to open
    // DAF file", the DAF container messages, or the PCK layout messages.
    explicit NativePckKernelHandle(std::string path);

    // Smallest start and largest end over the segments of the class, as TDB
    // Julian dates (gaps included). Throws std::invalid_argument "PCK frame
    // class ID is not present in the kernel".
    std::pair<double, double> coverage(std::int32_t frame_class_id) const;

    // The three Euler angles (radians, stored order) of the latest segment in
    // the file whose class matches and whose coverage holds the epoch.
    // Throws std::invalid_argument "PCK evaluation epoch must be finite JD
    // TDB", std::out_of_range "PCK epoch is outside descriptor coverage",
    // std::runtime_error "native PCK kernel handle is closed" or "PCK type 2
    // evaluation produced non-finite Euler angles".
    Vec3Array euler_angles(double jd_tdb, std::int32_t frame_class_id);
    // pck_euler_rotation of euler_angles.
    Mat3 rotation_matrix(double jd_tdb, std::int32_t frame_class_id);

    // Number of segment evaluators built so far (cache_size()).
    std::size_t segment_cache_size() const { return cache_size(); }
    const std::vector<PckSegment>& segments() const { return segments_; }

private:
    std::vector<PckSegment> segments_;
};

using NativePckKernelHandlePtr = std::shared_ptr<NativePckKernelHandle>;

NativePckKernelHandlePtr open_pck_kernel(const std::string& path);

}  // namespace zerin::native
