// PCK kernel handle: body-fixed frame orientation from binary PCK type 2
// segments (Chebyshev series of three Euler angles relative to J2000; NAIF
// PCK Required Reading, "Binary PCK Kernel Format", data type 2).
#include "zerin/native/kernels/pck_handle.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "zerin/native/geometry/julian_dates.hpp"

namespace zerin::native {

namespace {

// The only PCK data type the constructor accepts. It is also the data type in every cache key, so
// each PCK segment is read as a Chebyshev type 2 payload with three rows per record.
constexpr std::int32_t kPckChebyshevType = 2;
// The constructor rejects any segment whose inertial frame field differs from this ID.
constexpr std::int32_t kJ2000FrameId = 1;

}  // namespace

// Returns the product of three frame rotations: about z by angles[2], then x by angles[1], then z
// by angles[0] applied first. Each factor has the form [[c, s, 0], [-s, c, 0], [0, 0, 1]].
// All-zero angles give the identity matrix.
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

// Validates the whole catalog up front and throws on the first problem. Later lookups can then
// rely on every stored segment being type 2, relative to J2000, and having ordered, finite bounds.
NativePckKernelHandle::NativePckKernelHandle(std::string path)
    // Every segment gets its evaluator on first use and keeps it: no limit.
    : DafKernelHandle(std::move(path), std::numeric_limits<std::uint64_t>::max(),
                      "native PCK kernel handle is closed") {
    const DafCatalog& daf = catalog();
    if (daf.locidw != "DAF/PCK" || daf.nd != 2 || daf.ni != 5) {
        throw std::runtime_error("PCK catalog requires a DAF/PCK ND=2 NI=5 kernel");
    }
    // Segments keep the file's summary order. euler_angles depends on that order to give later
    // segments precedence.
    segments_.reserve(daf.summaries.size());
    for (const DafSummary& summary : daf.summaries) {
        if (summary.doubles.size() != 2 || summary.ints.size() != 5) {
            throw std::runtime_error("PCK summary requires ND=2 and NI=5");
        }
        PckSegment segment;
        segment.name = summary.name;
        // The five integer fields are unpacked into the members in the order this list gives.
        unpack_descriptor(summary, segment.start_et, segment.end_et,
                          {&segment.frame_class_id, &segment.inertial_frame, &segment.data_type,
                           &segment.start_i, &segment.end_i});
        // Equal start and end times pass, so a segment may cover a single instant. start_i must be
        // positive, and end_i may not precede it.
        if (!std::isfinite(segment.start_et) || !std::isfinite(segment.end_et) ||
            segment.end_et < segment.start_et || segment.start_i <= 0 ||
            segment.end_i < segment.start_i) {
            throw std::runtime_error("PCK descriptor metadata is invalid");
        }
        segments_.push_back(std::move(segment));
    }
    // This check runs only after every descriptor is parsed. A malformed descriptor therefore
    // reports a metadata error before an empty file could be reported.
    if (segments_.empty()) {
        throw std::runtime_error("PCK kernel contains no segments");
    }
    // Data type and frame are checked in a second pass. Any descriptor with bad metadata fails
    // before these checks run.
    for (const PckSegment& segment : segments_) {
        if (segment.data_type != kPckChebyshevType) {
            throw std::runtime_error("only PCK type 2 segments are supported");
        }
        if (segment.inertial_frame != kJ2000FrameId) {
            throw std::runtime_error("PCK segment inertial frame must be J2000 (frame 1)");
        }
    }
}

// Returns the smallest start and the largest end over all segments of the frame class, as Julian
// dates. Gaps are not reported. For example, segments [0, 100] s and [200, 300] s give [0, 300] s,
// yet euler_angles still throws at 150 s.
std::pair<double, double> NativePckKernelHandle::coverage(std::int32_t frame_class_id) const {
    bool found = false;
    double start_et = 0.0;
    double end_et = 0.0;
    for (const PckSegment& segment : segments_) {
        if (segment.frame_class_id != frame_class_id) {
            continue;
        }
        // The found flag makes the first matching segment seed both bounds.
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
    return {seconds_past_j2000_to_jd(start_et), seconds_past_j2000_to_jd(end_et)};
}

Vec3Array NativePckKernelHandle::euler_angles(double jd_tdb, std::int32_t frame_class_id) {
    if (!std::isfinite(jd_tdb)) {
        throw std::invalid_argument("PCK evaluation epoch must be finite JD TDB");
    }
    const double et = jd_to_seconds_past_j2000(jd_tdb);
    // The latest segment in the file that applies takes precedence (NAIF
    // segment-order rule); the list is immutable, so no lock is needed here.
    const PckSegment* chosen = nullptr;
    // Searches from the back so the last matching segment in file order wins where coverages
    // overlap.
    for (auto it = segments_.rbegin(); it != segments_.rend(); ++it) {
        // Both ends of the coverage are inclusive.
        if (it->frame_class_id == frame_class_id && it->start_et <= et && et <= it->end_et) {
            chosen = &*it;
            break;
        }
    }
    if (chosen == nullptr) {
        throw std::out_of_range("PCK epoch is outside descriptor coverage");
    }

    // A type 2 PCK record has the layout of an SPK type 2 record, with the
    // three angle series in place of x, y, z.
    const SegmentCoverage coverage{seconds_past_j2000_to_jd(chosen->start_et),
                                   seconds_past_j2000_to_jd(chosen->end_et)};
    // Passing the coverage lets cached_segment skip its catalog search on a miss. On a hit the
    // coverage is ignored.
    const SpkSegmentEvaluatorPtr evaluator =
        cached_segment(SegmentKey{chosen->start_i, chosen->end_i, kPckChebyshevType}, &coverage);

    // The first three Chebyshev series are the angles; jd2 is 0 because the whole epoch is already
    // in jd_tdb. The evaluator checks coverage again against the same bounds.
    const Vec3Array angles = evaluator->position(jd_tdb, 0.0);
    if (!std::isfinite(angles[0]) || !std::isfinite(angles[1]) || !std::isfinite(angles[2])) {
        throw std::runtime_error("PCK type 2 evaluation produced non-finite Euler angles");
    }
    return angles;
}

// Any exception from euler_angles propagates unchanged.
Mat3 NativePckKernelHandle::rotation_matrix(double jd_tdb, std::int32_t frame_class_id) {
    return pck_euler_rotation(euler_angles(jd_tdb, frame_class_id));
}

NativePckKernelHandlePtr open_pck_kernel(const std::string& path) {
    return std::make_shared<NativePckKernelHandle>(path);
}

}  // namespace zerin::native
