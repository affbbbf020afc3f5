// A pool of station, ingress and occultation searches run over one interval,
// their findings merged in time order and tagged with their kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "zerin/native/evaluators/evaluator.hpp"

namespace zerin::native {

// Kind of a search-pool result. Unscoped (with a fixed 32-bit underlying
// type) so that it converts to its integer: the binding layer then makes the
// Python enumeration compare equal to its integer value, as an integer
// enumeration does (EventType.INGRESS == 1). Write it qualified,
// EventType::STATION.
enum EventType : std::int32_t { STATION = 0, INGRESS = 1, OCCULTATION = 2 };

struct SearchResult {
    EventType type = EventType::STATION;
    double jd = 0.0;          // the event's epoch (t_mid for occultations)
    std::string description;  // "STATION", "INGRESS" or "OCCULTATION"
    double value = 0.0;       // 0, or separation_min for occultations
};

// An ordered list of search tasks. Adding is safe at any time, also while
// another thread runs the pool: run works on a snapshot of the tasks taken
// under the pool's mutex, which is not held during the searches.
class SearchPool {
public:
    SearchPool() = default;
    SearchPool(const SearchPool&) = delete;
    SearchPool& operator=(const SearchPool&) = delete;

    // Throw std::invalid_argument for an empty evaluator pointer.
    void add_station_task(EvaluatorPtr body, EvaluatorPtr observer);
    void add_ingress_task(EvaluatorPtr body, EvaluatorPtr observer);
    void add_occultation_task(EvaluatorPtr target1, double r1, EvaluatorPtr target2, double r2,
                              EvaluatorPtr observer);

    // Every task's findings over [a, b] with step dt, sorted by jd (unstable:
    // equal epochs come in no defined order).
    std::vector<SearchResult> run(double a, double b, double dt) const;

    std::size_t size() const;

private:
    struct Task {
        EventType kind;
        EvaluatorPtr a;
        EvaluatorPtr b;
        EvaluatorPtr c;
        double r1;
        double r2;
    };

    mutable std::mutex mutex_;
    std::vector<Task> tasks_;
};

}  // namespace zerin::native
