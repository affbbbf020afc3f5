// Occultation search and the search pool.
#include "zerin/native/search/occultations.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "zerin/native/geometry/angles.hpp"
#include "zerin/native/geometry/vec3_mat3.hpp"
#include "zerin/native/search/longitude_events.hpp"
#include "zerin/native/search/roots.hpp"

namespace zerin::native {

namespace {

constexpr double kTolerance = 1e-12;  // days

double distance(const StateVector& target, const StateVector& observer) {
    return (position_of(target) - position_of(observer)).norm();
}

EvaluatorPtr required(EvaluatorPtr evaluator, const char* operation, const char* role) {
    if (!evaluator) {
        throw std::invalid_argument(std::string("SearchPool.") + operation + ": " + role +
                                    " evaluator must not be None");
    }
    return evaluator;
}

}  // namespace

double occultation_angular_radius(double r, double d) {
    const double q = r / d;
    if (!(q > 0.0)) return 0.0;
    return std::asin(std::min(q, 1.0)) * kRadToDeg;
}

std::vector<OccultationEvent> find_occultations(IEvaluator& target1, double r1, IEvaluator& target2,
                                                double r2, IEvaluator& observer, double a, double b,
                                                double dt) {
    require_scan_step("find_occultations", a, b, dt);
    require_radius("find_occultations", "r1_km", r1);
    require_radius("find_occultations", "r2_km", r2);
    const ScalarFunction s = [&target1, &target2, &observer](double t) {
        return angular_separation(target1, target2, observer, t);
    };
    const std::vector<double> extrema = find_extrema(s, a, b, dt, kTolerance);
    const double h = std::min(dt, 0.1);

    std::vector<OccultationEvent> events;
    for (const double tm : extrema) {
        const double sigma = s(tm);
        const StateVector o = observer.evaluate(tm);
        const double rho1 = occultation_angular_radius(r1, distance(target1.evaluate(tm), o));
        const double rho2 = occultation_angular_radius(r2, distance(target2.evaluate(tm), o));
        if (rho1 + rho2 <= sigma) continue;

        OccultationEvent event;
        event.t_mid = tm;
        event.separation_min = sigma;
        event.is_total = std::fabs(rho1 - rho2) > sigma;
        const double contact = rho1 + rho2;
        const ScalarFunction g = [&s, contact](double t) { return s(t) - contact; };
        const ContactTimes contacts = refine_contacts(g, tm, h, kTolerance);
        event.t_start = contacts.start;
        event.t_end = contacts.end;
        events.push_back(event);
    }
    return events;
}

void SearchPool::add_station_task(EvaluatorPtr body, EvaluatorPtr observer) {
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

std::vector<SearchResult> SearchPool::run(double a, double b, double dt) const {
    require_scan_step("SearchPool.run", a, b, dt);
    std::vector<Task> tasks;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        tasks = tasks_;
    }
    std::vector<SearchResult> results;
    for (const Task& task : tasks) {
        switch (task.kind) {
            case EventType::STATION:
                for (const double t : find_stations(*task.a, *task.c, a, b, dt)) {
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
    std::sort(results.begin(), results.end(),
              [](const SearchResult& x, const SearchResult& y) { return x.jd < y.jd; });
    return results;
}

}  // namespace zerin::native
