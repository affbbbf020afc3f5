// The search pool: tasks run one after another, findings merged by epoch.
#include "zerin/native/search/search_pool.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "zerin/native/geometry/cancellation.hpp"
#include "zerin/native/search/longitude_events.hpp"
#include "zerin/native/search/occultations.hpp"
#include "zerin/native/search/roots.hpp"

namespace zerin::native {

namespace {

// Returns the evaluator unchanged when it is set; a null one throws std::invalid_argument whose
// text joins the operation and role, for example "SearchPool.add_station_task: body evaluator must
// not be None".
EvaluatorPtr required(EvaluatorPtr evaluator, const char* operation, const char* role) {
    if (!evaluator) {
        throw std::invalid_argument(std::string("SearchPool.") + operation + ": " + role +
                                    " evaluator must not be None");
    }
    return evaluator;
}

}  // namespace

void SearchPool::add_station_task(EvaluatorPtr body, EvaluatorPtr observer) {
    // The body goes in slot a and the observer in slot c, which is where run reads them; slot b is
    // null and both radii are zero. Both checks run before the lock is taken, so a throw leaves
    // tasks_ as it was.
    Task task{EventType::STATION, required(std::move(body), "add_station_task", "body"), nullptr,
              required(std::move(observer), "add_station_task", "observer"), 0.0, 0.0};
    const std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
}

void SearchPool::add_ingress_task(EvaluatorPtr body, EvaluatorPtr observer) {
    Task task{EventType::INGRESS, required(std::move(body), "add_ingress_task", "body"), nullptr,
              required(std::move(observer), "add_ingress_task", "observer"), 0.0, 0.0};
    const std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
}

void SearchPool::add_occultation_task(EvaluatorPtr target1, double r1, EvaluatorPtr target2,
                                      double r2, EvaluatorPtr observer) {
    // The radii are checked before any evaluator, so a bad radius is the error reported even when
    // an evaluator is also null.
    require_radius("SearchPool.add_occultation_task", "r1_km", r1);
    require_radius("SearchPool.add_occultation_task", "r2_km", r2);
    Task task{EventType::OCCULTATION, required(std::move(target1), "add_occultation_task", "target1"),
              required(std::move(target2), "add_occultation_task", "target2"),
              required(std::move(observer), "add_occultation_task", "observer"), r1, r2};
    const std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
}

std::size_t SearchPool::size() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return tasks_.size();
}

// Copies the task list under the lock and searches without holding it, so tasks added during a run
// neither block nor join that run.
std::vector<SearchResult> SearchPool::run(double a, double b, double dt) const {
    require_scan_step("SearchPool.run", a, b, dt);
    std::vector<Task> tasks;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        tasks = tasks_;
    }
    std::vector<SearchResult> results;
    for (const Task& task : tasks) {
        // Checked once before each task starts, not inside a task's own search.
        cancellation_point();
        switch (task.kind) {
            case EventType::STATION:
                for (const double t : find_stations(*task.a, *task.c, a, b, dt)) {
                    // Stations and ingresses have no separation, so the last field is 0.0;
                    // occultations store e.separation_min there and their mid time as jd.
                    results.push_back(SearchResult{EventType::STATION, t, "STATION", 0.0});
                }
                break;
            case EventType::INGRESS:
                for (const double t : find_ingresses(*task.a, *task.c, a, b, dt)) {
                    results.push_back(SearchResult{EventType::INGRESS, t, "INGRESS", 0.0});
                }
                break;
            case EventType::OCCULTATION:
                for (const OccultationEvent& e :
                     find_occultations(*task.a, task.r1, *task.b, task.r2, *task.c, a, b, dt)) {
                    results.push_back(
                        SearchResult{EventType::OCCULTATION, e.t_mid, "OCCULTATION", e.separation_min});
                }
                break;
        }
    }
    // std::sort is not stable, so findings of equal jd from different tasks may come out in either
    // order.
    std::sort(results.begin(), results.end(),
              [](const SearchResult& x, const SearchResult& y) { return x.jd < y.jd; });
    return results;
}

}  // namespace zerin::native
