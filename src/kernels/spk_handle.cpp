// SPK kernel handle: one open SPK file, its DAF catalog, and a bounded LRU
// cache of segment evaluators keyed by (start_i, end_i, data_type).
#include "zerin/native/kernels/spk_handle.hpp"

#include <stdexcept>
#include <utility>

#include "zerin/native/geometry/cancellation.hpp"

namespace zerin::native {

NativeSpkKernelHandle::NativeSpkKernelHandle(std::string path, std::uint64_t cache_limit)
    : DafKernelHandle(std::move(path), cache_limit, "native SPK kernel handle is closed") {
    const DafCatalog& daf = catalog();
    const bool spk_id = daf.locidw == "DAF/SPK" || daf.locidw == "NAIF/DAF";
    if (!spk_id || daf.nd != 2 || daf.ni != 6) {
        throw std::runtime_error("native SPK handle requires a DAF/SPK ND=2 NI=6 kernel");
    }
}

SpkSegmentEvaluatorPtr NativeSpkKernelHandle::segment_evaluator(std::int32_t start_i,
                                                                std::int32_t end_i,
                                                                std::int32_t data_type) {
    return segment_evaluator(SegmentKey{start_i, end_i, data_type});
}

SpkSegmentEvaluatorPtr NativeSpkKernelHandle::segment_evaluator(const SegmentKey& key) {
    // Rows stay in file order: no reversal pass over the payload on a miss.
    return cached_segment(key);
}

Vec3Array NativeSpkKernelHandle::segment_position(const SegmentKey& key, double jd, double jd2) {
    return segment_evaluator(key)->position(jd, jd2);
}

PositionVelocity NativeSpkKernelHandle::segment_position_and_velocity(const SegmentKey& key,
                                                                      double jd, double jd2) {
    return segment_evaluator(key)->position_and_velocity(jd, jd2);
}

namespace {

// work(i, evaluator) for i = 0 .. count - 1 in order, with the evaluator of
// the segment key_at(i). A run of equal keys fetches its evaluator once:
// further fetches would be cache hits returning the same evaluator (already
// the most recently used), so the results are the same and the handle's
// mutex is taken once per run instead of once per item. Cancellation points:
// before each fetch (a cache miss reads the file; the handle's mutex is not
// held here) and every 4096 items.
template <typename KeyAt, typename Work>
void for_each_request(NativeSpkKernelHandle& handle, std::size_t count, KeyAt key_at, Work work) {
    SpkSegmentEvaluatorPtr evaluator;
    SegmentKey current;
    for (std::size_t i = 0; i < count; ++i) {
        const SegmentKey key = key_at(i);
        if (!evaluator || key != current) {
            cancellation_point();
            evaluator = handle.segment_evaluator(key);
            current = key;
        } else {
            cancellation_point_every(i);
        }
        work(i, *evaluator);
    }
}

void put_position(const Vec3Array& p, double* row) {
    row[0] = p[0];
    row[1] = p[1];
    row[2] = p[2];
}

template <typename Int>
void positions_of_table(NativeSpkKernelHandle& handle, const SegmentRequestTable<Int>& table,
                        double* positions) {
    for_each_request(
        handle, table.count,
        [&table](std::size_t i) {
            const Int* key = table.keys + 3 * i;
            return SegmentKey{static_cast<std::int32_t>(key[0]), static_cast<std::int32_t>(key[1]),
                              static_cast<std::int32_t>(key[2])};
        },
        [&table, positions](std::size_t i, const SpkSegmentEvaluator& evaluator) {
            const double jd2 = table.jd2 != nullptr ? table.jd2[i] : 0.0;
            put_position(evaluator.position(table.jd[i], jd2), positions + 3 * i);
        });
}

}  // namespace

void NativeSpkKernelHandle::batch_segment_position_and_velocity(const std::vector<SegmentKey>& specs,
                                                                double jd, double jd2, double* states) {
    for_each_request(
        *this, specs.size(), [&specs](std::size_t i) { return specs[i]; },
        [jd, jd2, states](std::size_t i, const SpkSegmentEvaluator& evaluator) {
            const PositionVelocity pv = evaluator.position_and_velocity(jd, jd2);
            put_position(pv.position, states + 6 * i);
            put_position(pv.velocity, states + 6 * i + 3);
        });
}

void NativeSpkKernelHandle::batch_segment_position_requests(const std::vector<SegmentRequest>& requests,
                                                            double* positions) {
    for_each_request(
        *this, requests.size(), [&requests](std::size_t i) { return requests[i].key; },
        [&requests, positions](std::size_t i, const SpkSegmentEvaluator& evaluator) {
            put_position(evaluator.position(requests[i].jd, requests[i].jd2), positions + 3 * i);
        });
}

void NativeSpkKernelHandle::batch_segment_position_requests(
    const SegmentRequestTable<std::int32_t>& requests, double* positions) {
    positions_of_table(*this, requests, positions);
}

void NativeSpkKernelHandle::batch_segment_position_requests(
    const SegmentRequestTable<std::int64_t>& requests, double* positions) {
    positions_of_table(*this, requests, positions);
}

NativeSpkKernelHandlePtr open_spk_kernel(const std::string& path) {
    return open_spk_kernel(path, segment_cache_limit_from_environment());
}

NativeSpkKernelHandlePtr open_spk_kernel(const std::string& path, std::uint64_t cache_limit) {
    return std::make_shared<NativeSpkKernelHandle>(path, cache_limit);
}

}  // namespace zerin::native
