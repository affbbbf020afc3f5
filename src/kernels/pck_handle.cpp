// PCK kernel handle: body-fixed frame orientation from binary PCK type 2
// segments (Chebyshev series of three Euler angles relative to J2000; NAIF
// PCK Required Reading, "Binary PCK Kernel Format", data type 2).
#include <cmath>
#include <stdexcept>
#include <utility>

#include "zerin/native/kernels.hpp"

namespace zerin::native {

namespace {

constexpr std::int32_t kPckChebyshevType = 2;
constexpr std::int32_t kJ2000FrameId = 1;

double et_to_jd(double seconds) { return seconds / kSecondsPerDay + kJ2000Jd; }

}  // namespace

Mat3 pck_euler_rotation(const Vec3Array& angles) {
    const double cp = std::cos(angles[0]);
    const double sp = std::sin(angles[0]);
    const double cd = std::cos(angles[1]);
    const double sd = std::sin(angles[1]);
    const double cw = std::cos(angles[2]);
    const double sw = std::sin(angles[2]);
    Mat3 r;
    r.data[0] = {cp * cw - sp * cd * sw, sp * cw + cp * cd * sw, sd * sw};
    r.data[1] = {-cp * sw - sp * cd * cw, cp * cd * cw - sp * sw, sd * cw};
    r.data[2] = {sp * sd, -cp * sd, cd};
    return r;
}

NativePckKernelHandle::NativePckKernelHandle(std::string path)
    : path_(std::move(path)), file_(path_), catalog_(read_daf(file_)) {
    if (catalog_.locidw != "DAF/PCK" || catalog_.nd != 2 || catalog_.ni != 5) {
        throw std::runtime_error("PCK catalog requires a DAF/PCK ND=2 NI=5 kernel");
    }
    segments_.reserve(catalog_.summaries.size());
    for (const DafSummary& summary : catalog_.summaries) {
        if (summary.doubles.size() != 2 || summary.ints.size() != 5) {
            throw std::runtime_error("PCK summary requires ND=2 and NI=5");
        }
        PckSegment segment;
        segment.name = summary.name;
        segment.start_et = summary.doubles[0];
        segment.end_et = summary.doubles[1];
        segment.frame_class_id = summary.ints[0];
        segment.inertial_frame = summary.ints[1];
        segment.data_type = summary.ints[2];
        segment.start_i = summary.ints[3];
        segment.end_i = summary.ints[4];
        if (!std::isfinite(segment.start_et) || !std::isfinite(segment.end_et) ||
            segment.end_et < segment.start_et || segment.start_i <= 0 ||
            segment.end_i < segment.start_i) {
            throw std::runtime_error("PCK descriptor metadata is invalid");
        }
        segments_.push_back(std::move(segment));
    }
    if (segments_.empty()) {
        throw std::runtime_error("PCK kernel contains no segments");
    }
    for (const PckSegment& segment : segments_) {
        if (segment.data_type != kPckChebyshevType) {
            throw std::runtime_error("only PCK type 2 segments are supported");
        }
        if (segment.inertial_frame != kJ2000FrameId) {
            throw std::runtime_error("PCK segment inertial frame must be J2000 (frame 1)");
        }
    }
}

std::pair<double, double> NativePckKernelHandle::coverage(std::int32_t frame_class_id) const {
    bool found = false;
    double start_et = 0.0;
    double end_et = 0.0;
    for (const PckSegment& segment : segments_) {
        if (segment.frame_class_id != frame_class_id) {
            continue;
        }
        if (!found || segment.start_et < start_et) {
            start_et = segment.start_et;
        }
        if (!found || segment.end_et > end_et) {
            end_et = segment.end_et;
        }
        found = true;
    }
    if (!found) {
        throw std::invalid_argument("PCK frame class ID is not present in the kernel");
    }
    return {et_to_jd(start_et), et_to_jd(end_et)};
}

Vec3Array NativePckKernelHandle::euler_angles(double jd_tdb, std::int32_t frame_class_id) {
    if (!std::isfinite(jd_tdb)) {
        throw std::invalid_argument("PCK evaluation epoch must be finite JD TDB");
    }
    const double et = (jd_tdb - kJ2000Jd) * kSecondsPerDay;
    // The latest segment in the file that applies takes precedence (NAIF
    // segment-order rule); the list is immutable, so no lock is needed here.
    const PckSegment* chosen = nullptr;
    for (auto it = segments_.rbegin(); it != segments_.rend(); ++it) {
        if (it->frame_class_id == frame_class_id && it->start_et <= et && et <= it->end_et) {
            chosen = &*it;
            break;
        }
    }
    if (chosen == nullptr) {
        throw std::out_of_range("PCK epoch is outside descriptor coverage");
    }

    SpkSegmentEvaluatorPtr evaluator;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) {
            throw std::runtime_error("native PCK kernel handle is closed");
        }
        const SegmentKey key{chosen->start_i, chosen->end_i, kPckChebyshevType};
        const auto found = segment_cache_.find(key);
        if (found != segment_cache_.end()) {
            evaluator = found->second;
        } else {
            // A type 2 PCK record has the layout of an SPK type 2 record, with
            // the three angle series in place of x, y, z.
            ChebyshevPayload payload =
                read_chebyshev_payload(file_, chosen->start_i, chosen->end_i,
                                       catalog_.little_endian, kPckChebyshevType, false);
            evaluator = std::make_shared<SpkSegmentEvaluator>(
                kPckChebyshevType, true, static_cast<std::uint64_t>(payload.record_count),
                static_cast<std::uint64_t>(payload.component_count),
                static_cast<std::uint64_t>(payload.coefficient_count), et_to_jd(chosen->start_et),
                et_to_jd(chosen->end_et), payload.init, payload.intlen,
                std::move(payload.coefficients));
            segment_cache_.emplace(key, evaluator);
        }
    }

    const Vec3Array angles = evaluator->position(jd_tdb, 0.0);
    if (!std::isfinite(angles[0]) || !std::isfinite(angles[1]) || !std::isfinite(angles[2])) {
        throw std::runtime_error("PCK type 2 evaluation produced non-finite Euler angles");
    }
    return angles;
}

Mat3 NativePckKernelHandle::rotation_matrix(double jd_tdb, std::int32_t frame_class_id) {
    return pck_euler_rotation(euler_angles(jd_tdb, frame_class_id));
}

void NativePckKernelHandle::close() {
    std::unordered_map<SegmentKey, SpkSegmentEvaluatorPtr, SegmentKeyHash> released;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) {
            return;
        }
        released.swap(segment_cache_);
        file_.close();
        closed_ = true;
    }
}

bool NativePckKernelHandle::is_closed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

std::size_t NativePckKernelHandle::segment_cache_size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return segment_cache_.size();
}

NativePckKernelHandlePtr open_pck_kernel(const std::string& path) {
    return std::make_shared<NativePckKernelHandle>(path);
}

}  // namespace zerin::native
