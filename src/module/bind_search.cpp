// Python bindings of the search folder.
//
// Every search, batch and pool run releases the interpreter lock with
// without_gil_interruptible: called from the main thread, Ctrl-C stops it at
// the next scan step or refinement iteration and raises KeyboardInterrupt.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "bindings.hpp"
#include "convert.hpp"
#include "zerin/native/search.hpp"

namespace zerin::native::binding {

// ---- longitude_events ----
namespace {

using Epochs = std::vector<double>;

// What the searches, batches and pool runs add to their docstrings.
#define ZERIN_INTERRUPT_DOC                                                                 \
    " Called from the main thread, Ctrl-C stops it between scan steps or refinement "       \
    "iterations and raises KeyboardInterrupt (no partial result); the evaluators stay usable."

// What the three batch functions add to their docstrings.
#define ZERIN_BATCH_OUT_DOC                                                                      \
    " With out= (keyword-only), a writable C-contiguous float64 buffer of shape (n,) for n "     \
    "epochs, the values are written into out with the interpreter lock released and out is "   \
    "returned instead of a list; a wrong buffer raises ValueError before any work and is left " \
    "untouched, and after an error partway through its contents are unspecified."           \
    ZERIN_INTERRUPT_DOC

// One value per epoch: a list of floats, or `out` (shape (n,)) filled in
// place. The buffer is checked before any work; the values are those of the
// list path, copied with the lock released.
template <typename Compute>
py::object per_epoch(const char* function, const FloatSequence& epochs, const py::object& out,
                     Compute compute) {
    // Without out, the values are computed with the lock released, and the Python list of floats
    // is built afterwards, once the lock is back.
    if (out.is_none()) {
        // compute runs on the sequence's values vector; the Epochs result stays in C++ until
        // to_list.
        const Epochs values = without_gil_interruptible([&] { return compute(epochs.values); });
        return to_list(values.begin(), values.end());
    }
    // OutBuffer is built while the lock is still held; for 5 epochs the required shape is (5,).
    const OutBuffer buffer(out, {epochs.values.size()}, function);
    // The computation and the copy into out both happen inside the released region. The copy
    // begins only after compute has returned the complete vector, so an exception from compute
    // leaves out as it was.
    without_gil_interruptible([&] {
        const Epochs values = compute(epochs.values);
        std::copy(values.begin(), values.end(), buffer.doubles());
    });
    return buffer.object();
}

}  // namespace

// Registers the longitude-difference function, the single-body batches and the event searches.
// Each binding resolves its evaluators with required_evaluator before any lock release, passing
// the function and argument names.
void bind_longitude_events(py::module_& m) {
    m.def(
        "longitude_difference",
        [](const EvaluatorPtr& body1, const EvaluatorPtr& body2, const EvaluatorPtr& observer,
           double t) {
            // This single-epoch call keeps the lock held: its evaluators are resolved inline and
            // the difference at t is returned directly as a float.
            return longitude_difference(required_evaluator(body1, "longitude_difference", "body1"),
                                        required_evaluator(body2, "longitude_difference", "body2"),
                                        required_evaluator(observer, "longitude_difference", "observer"),
                                        t);
        },
        py::arg("body1"), py::arg("body2"), py::arg("observer"), py::arg("t"), py::pos_only(),
        "Frame longitude of body1 minus that of body2 seen from observer at epoch t, degrees "
        "wrapped to (-180, 180].");
    // Takes epochs as a FloatSequence. epochs is positional-only, while out, which follows
    // kw_only, can only be passed by keyword.
    m.def(
        "longitude_difference_batch",
        [](const EvaluatorPtr& body1, const EvaluatorPtr& body2, const EvaluatorPtr& observer,
           const FloatSequence& epochs, const py::object& out) {
            // The three references are resolved outside per_epoch, so the compute lambda below can
            // capture them by reference and run without the lock.
            IEvaluator& b1 = required_evaluator(body1, "longitude_difference_batch", "body1");
            IEvaluator& b2 = required_evaluator(body2, "longitude_difference_batch", "body2");
            IEvaluator& o = required_evaluator(observer, "longitude_difference_batch", "observer");
            // The same name string goes to per_epoch for the out buffer as was given to
            // required_evaluator.
            return per_epoch("longitude_difference_batch", epochs, out, [&](const Epochs& t) {
                return longitude_difference_batch(b1, b2, o, t);
            });
        },
        py::arg("body1"), py::arg("body2"), py::arg("observer"), py::arg("epochs"), py::pos_only(),
        py::kw_only(), py::arg("out") = py::none(),
        "longitude_difference at each epoch." ZERIN_BATCH_OUT_DOC);
    // Takes two evaluators only: the longitude is that of body minus observer, with the same out
    // handling as longitude_difference_batch.
    m.def(
        "ecliptic_longitude_batch",
        [](const EvaluatorPtr& body, const EvaluatorPtr& observer, const FloatSequence& epochs,
           const py::object& out) {
            IEvaluator& b = required_evaluator(body, "ecliptic_longitude_batch", "body");
            IEvaluator& o = required_evaluator(observer, "ecliptic_longitude_batch", "observer");
            return per_epoch("ecliptic_longitude_batch", epochs, out,
                             [&](const Epochs& t) { return ecliptic_longitude_batch(b, o, t); });
        },
        py::arg("body"), py::arg("observer"), py::arg("epochs"), py::pos_only(), py::kw_only(),
        py::arg("out") = py::none(),
        "True ecliptic longitude of date (IAU 2006/2000A, epochs read as TT) of body - observer "
        "at each epoch, degrees in [0, 360); geometric, without light time or aberration."
        ZERIN_BATCH_OUT_DOC);
    // longitude and aspect are both passed through to find_aspects_to_longitude, which searches
    // [a, b] at step dt; the result vector is turned into a list only after the lock is
    // reacquired.
    m.def(
        "find_aspects_to_longitude",
        [](const EvaluatorPtr& body, const EvaluatorPtr& observer, double longitude,
           double aspect, double a, double b, double dt) {
            IEvaluator& bd = required_evaluator(body, "find_aspects_to_longitude", "body");
            IEvaluator& o = required_evaluator(observer, "find_aspects_to_longitude", "observer");
            const Epochs out = without_gil_interruptible(
                [&] { return find_aspects_to_longitude(bd, o, longitude, aspect, a, b, dt); });
            return to_list(out.begin(), out.end());
        },
        py::arg("body"), py::arg("observer"), py::arg("longitude"), py::arg("aspect"),
        py::arg("a"), py::arg("b"), py::arg("dt"), py::pos_only(),
        "Epochs in [a, b] where the true ecliptic longitude of date of body - observer minus "
        "longitude minus aspect, wrapped to (-180, 180], changes sign (the folds at +-180 "
        "included), sampled every dt." ZERIN_INTERRUPT_DOC);
    // Follows the same pattern as ecliptic_longitude_batch, with declination_batch as the
    // computation.
    m.def(
        "declination_batch",
        [](const EvaluatorPtr& body, const EvaluatorPtr& observer, const FloatSequence& epochs,
           const py::object& out) {
            IEvaluator& b = required_evaluator(body, "declination_batch", "body");
            IEvaluator& o = required_evaluator(observer, "declination_batch", "observer");
            return per_epoch("declination_batch", epochs, out,
                             [&](const Epochs& t) { return declination_batch(b, o, t); });
        },
        py::arg("body"), py::arg("observer"), py::arg("epochs"), py::pos_only(), py::kw_only(),
        py::arg("out") = py::none(),
        "Declination of body - observer in the evaluators' frame at each epoch, degrees."
        ZERIN_BATCH_OUT_DOC);
    // Four positional-only arguments select this overload of angular_separation. The two-vector
    // overloads with the same name are registered in bind_roots, and pybind11 chooses among them
    // by argument count and type, in registration order.
    m.def(
        "angular_separation",
        [](const EvaluatorPtr& target1, const EvaluatorPtr& target2, const EvaluatorPtr& observer,
           double t) {
            return angular_separation(required_evaluator(target1, "angular_separation", "target1"),
                                      required_evaluator(target2, "angular_separation", "target2"),
                                      required_evaluator(observer, "angular_separation", "observer"),
                                      t);
        },
        py::arg("target1"), py::arg("target2"), py::arg("observer"), py::arg("t"), py::pos_only(),
        "Angle in degrees between two targets seen from observer at epoch t, or between two "
        "vectors.");
    // The conjunction search returns a vector of epochs. As in the other searches, the list is
    // built after without_gil_interruptible returns, so no Python object is made without the lock.
    m.def(
        "find_conjunctions",
        [](const EvaluatorPtr& body1, const EvaluatorPtr& body2, const EvaluatorPtr& observer,
           double a, double b, double dt) {
            IEvaluator& b1 = required_evaluator(body1, "find_conjunctions", "body1");
            IEvaluator& b2 = required_evaluator(body2, "find_conjunctions", "body2");
            IEvaluator& o = required_evaluator(observer, "find_conjunctions", "observer");
            const Epochs out =
                without_gil_interruptible([&] { return find_conjunctions(b1, b2, o, a, b, dt); });
            return to_list(out.begin(), out.end());
        },
        py::arg("body1"), py::arg("body2"), py::arg("observer"), py::arg("a"), py::arg("b"),
        py::arg("dt"), py::pos_only(),
        "Epochs in [a, b] where longitude_difference changes sign: conjunctions in frame "
        "longitude, and the oppositions as its folds at +-180." ZERIN_INTERRUPT_DOC);
    // aspect is the offset in degrees subtracted from longitude_difference. With aspect = 90, the
    // folds at aspect + 180 put the second set of crossings at 270, which is -90 after wrapping.
    m.def(
        "find_aspects",
        [](const EvaluatorPtr& body1, const EvaluatorPtr& body2, const EvaluatorPtr& observer,
           double aspect, double a, double b, double dt) {
            IEvaluator& b1 = required_evaluator(body1, "find_aspects", "body1");
            IEvaluator& b2 = required_evaluator(body2, "find_aspects", "body2");
            IEvaluator& o = required_evaluator(observer, "find_aspects", "observer");
            const Epochs out =
                without_gil_interruptible([&] { return find_aspects(b1, b2, o, aspect, a, b, dt); });
            return to_list(out.begin(), out.end());
        },
        py::arg("body1"), py::arg("body2"), py::arg("observer"), py::arg("aspect"), py::arg("a"),
        py::arg("b"), py::arg("dt"), py::pos_only(),
        "Epochs in [a, b] where longitude_difference minus aspect, wrapped to (-180, 180], "
        "changes sign (the folds at aspect + 180 included)." ZERIN_INTERRUPT_DOC);
    // Only body and observer are resolved here; the interval and step go straight to
    // find_stations.
    m.def(
        "find_stations",
        [](const EvaluatorPtr& body, const EvaluatorPtr& observer, double a, double b, double dt) {
            IEvaluator& bd = required_evaluator(body, "find_stations", "body");
            IEvaluator& o = required_evaluator(observer, "find_stations", "observer");
            // find_stations gets only the two evaluator references and the interval; the returned
            // epochs do not record which way the rate turned.
            const Epochs out = without_gil_interruptible([&] { return find_stations(bd, o, a, b, dt); });
            return to_list(out.begin(), out.end());
        },
        py::arg("body"), py::arg("observer"), py::arg("a"), py::arg("b"), py::arg("dt"),
        py::pos_only(),
        "Epochs in [a, b] where the rate of the frame longitude changes sign." ZERIN_INTERRUPT_DOC);
    // With crossings at multiples of 30 and folds halfway between them, a sweep from 29 to 46
    // degrees meets 30 and then the fold at 45.
    m.def(
        "find_ingresses",
        [](const EvaluatorPtr& body, const EvaluatorPtr& observer, double a, double b, double dt) {
            IEvaluator& bd = required_evaluator(body, "find_ingresses", "body");
            IEvaluator& o = required_evaluator(observer, "find_ingresses", "observer");
            // The list holds epochs only, not which multiple of 30 was crossed.
            const Epochs out = without_gil_interruptible([&] { return find_ingresses(bd, o, a, b, dt); });
            return to_list(out.begin(), out.end());
        },
        py::arg("body"), py::arg("observer"), py::arg("a"), py::arg("b"), py::arg("dt"),
        py::pos_only(),
        "Epochs in [a, b] where the frame longitude crosses a multiple of 30 degrees (and the "
        "folds halfway between)." ZERIN_INTERRUPT_DOC);
}

// ---- occultations ----
void bind_occultations(py::module_& m) {
    // t_start and t_end fall back to t_mid, so a caller can read all three fields without checking
    // for missing contacts.
    def_record_repr(py::class_<OccultationEvent>(m, "OccultationEvent",
                                 "One occultation or transit: minimum separation and contacts.")
        .def_readonly("t_mid", &OccultationEvent::t_mid, "Epoch of minimum separation.")
        .def_readonly("separation_min", &OccultationEvent::separation_min,
                      "Separation at t_mid, degrees.")
        .def_readonly("t_start", &OccultationEvent::t_start,
                      "Epoch of first contact, or t_mid when none was found.")
        .def_readonly("t_end", &OccultationEvent::t_end,
                      "Epoch of last contact, or t_mid when none was found.")
        .def_readonly("is_total", &OccultationEvent::is_total,
                      "True when one disk lies wholly within the other at t_mid."));
    // The radii are in km and belong to their targets: r1_km goes with target1 and r2_km with
    // target2. Unlike the other searches, no pos_only marker is added, so every argument can also
    // be given by keyword. The event vector is returned as it is and is converted by pybind11 once
    // the lock is back.
    m.def(
        "find_occultations",
        [](const EvaluatorPtr& target1, double r1_km, const EvaluatorPtr& target2, double r2_km,
           const EvaluatorPtr& observer, double a, double b, double dt) {
            IEvaluator& t1 = required_evaluator(target1, "find_occultations", "target1");
            IEvaluator& t2 = required_evaluator(target2, "find_occultations", "target2");
            IEvaluator& o = required_evaluator(observer, "find_occultations", "observer");
            return without_gil_interruptible(
                [&] { return find_occultations(t1, r1_km, t2, r2_km, o, a, b, dt); });
        },
        py::arg("target1"), py::arg("r1_km"), py::arg("target2"), py::arg("r2_km"),
        py::arg("observer"), py::arg("a"), py::arg("b"), py::arg("dt"),
        "Occultations and transits of target1 and target2 (radii in km) seen from observer in "
        "[a, b]: minima of their separation (grid step dt) where the disks overlap." ZERIN_INTERRUPT_DOC);
    // The three enum values match the three add_*_task methods of SearchPool.
    py::enum_<EventType>(m, "EventType", "Kind of a search-pool result.")
        .value("STATION", EventType::STATION)
        .value("INGRESS", EventType::INGRESS)
        .value("OCCULTATION", EventType::OCCULTATION);
    // description repeats the kind as text next to the enum in type, so either can be used to sort
    // results by kind.
    def_record_repr(py::class_<SearchResult>(m, "SearchResult", "One finding of a SearchPool run.")
        .def_readonly("type", &SearchResult::type, "Kind of the task that found it.")
        .def_readonly("jd", &SearchResult::jd, "Epoch of the event (t_mid for occultations).")
        .def_readonly("description", &SearchResult::description,
                      "\"STATION\", \"INGRESS\" or \"OCCULTATION\".")
        .def_readonly("value", &SearchResult::value,
                      "0 for stations and ingresses, the minimum separation for occultations."));
    // Tasks are added first and executed later by run, which uses one interval and one step for
    // all of them; the pool starts empty.
    py::class_<SearchPool>(m, "SearchPool",
                           "Station, ingress and occultation searches run over one interval, "
                           "results merged by epoch.")
        .def(py::init<>())
        .def("add_station_task", &SearchPool::add_station_task, py::arg("body"),
             py::arg("observer"), py::pos_only(), "Add a search for the stations of body.")
        .def("add_ingress_task", &SearchPool::add_ingress_task, py::arg("body"),
             py::arg("observer"), py::pos_only(), "Add a search for the sign ingresses of body.")
        .def("add_occultation_task", &SearchPool::add_occultation_task, py::arg("target1"),
             py::arg("r1_km"), py::arg("target2"), py::arg("r2_km"), py::arg("observer"),
             py::pos_only(), "Add a search for occultations of target1 and target2.")
        .def(
            "run",
            [](const SearchPool& self, double a, double b, double dt) {
                // run is const and is called with the lock released; the add_* methods are bound
                // directly and run with the lock held.
                return without_gil_interruptible([&] { return self.run(a, b, dt); });
            },
            py::arg("a"), py::arg("b"), py::arg("dt"),
            "Run every task over [a, b] with grid step dt; the results sorted by jd." ZERIN_INTERRUPT_DOC);
}

// ---- roots ----
void bind_roots(py::module_& m) {
    // The root finders call back into Python through PyScalarFunction, so none of these bindings
    // releases the lock; f is evaluated as Python code.
    m.def(
        "brent_root",
        [](py::function f, double a, double b, double tol, int max_iter) {
            return brent_root(PyScalarFunction(std::move(f)), a, b, tol, max_iter);
        },
        py::arg("f"), py::arg("a"), py::arg("b"), py::arg("tol") = 1e-12, py::arg("max_iter") = 100,
        "Root of f in [a, b] by Brent's method; f(a) and f(b) must not have the same sign.");
    m.def(
        "brent_minimize",
        [](py::function f, double a, double b, double tol, int max_iter) {
            // brent_minimize requires a <= b, as its docstring states; a and b are passed as
            // given, with no reordering here.
            return brent_minimize(PyScalarFunction(std::move(f)), a, b, tol, max_iter);
        },
        py::arg("f"), py::arg("a"), py::arg("b"), py::arg("tol") = 1e-12, py::arg("max_iter") = 100,
        "Abscissa of a minimum of f on [a, b] (a <= b) by Brent's parabolic and golden-section "
        "method.");
    // f and df are each wrapped as their own PyScalarFunction, and both are Python callables that
    // run with the lock held.
    m.def(
        "newton_safe",
        [](py::function f, py::function df, double a, double b, double tol, int max_iter) {
            return newton_safe(PyScalarFunction(std::move(f)), PyScalarFunction(std::move(df)), a, b,
                               tol, max_iter);
        },
        py::arg("f"), py::arg("df"), py::arg("a"), py::arg("b"), py::arg("tol") = 1e-12,
        py::arg("max_iter") = 100,
        "Root of f in [a, b] by Newton's method with the derivative df, kept inside the bracket "
        "by bisection.");
    // The grid step dt decides which roots are found. On [0, 10] with dt = 1, a function with
    // roots at 3.2 and 3.7 shows no sign change between 3 and 4, so neither root is bracketed.
    m.def(
        "find_roots",
        [](py::function f, double a, double b, double dt, double tol) {
            const std::vector<double> out = find_roots(PyScalarFunction(std::move(f)), a, b, dt, tol);
            return to_list(out.begin(), out.end());
        },
        py::arg("f"), py::arg("a"), py::arg("b"), py::arg("dt"), py::arg("tol") = 1e-12,
        "Roots of f in [a, b]: sign changes on a grid of step dt, each refined by brent_root.");
    // Uses the same grid-then-refine pattern as find_roots, with brent_minimize refining each
    // extremum it brackets.
    m.def(
        "find_extrema",
        [](py::function f, double a, double b, double dt, double tol) {
            const std::vector<double> out =
                find_extrema(PyScalarFunction(std::move(f)), a, b, dt, tol);
            return to_list(out.begin(), out.end());
        },
        py::arg("f"), py::arg("a"), py::arg("b"), py::arg("dt"), py::arg("tol") = 1e-12,
        "Abscissae of the local minima and maxima of f in [a, b], found on a grid of step dt and "
        "refined by brent_minimize.");
    // target_ephemeris is a Python callable from epoch to Vec3, wrapped in PyVec3Function.
    // initial_tau defaults to 0 and max_iter to 10, fewer than the 100 of the root finders.
    m.def(
        "solve_light_time",
        [](py::function target_ephemeris, const Vec3& observer_pos, double t_obs,
           double initial_tau, double tol, int max_iter) {
            return solve_light_time(PyVec3Function(std::move(target_ephemeris)), observer_pos, t_obs,
                                    initial_tau, tol, max_iter);
        },
        py::arg("target_ephemeris"), py::arg("observer_pos"), py::arg("t_obs"),
        py::arg("initial_tau") = 0.0, py::arg("tol") = 1e-12, py::arg("max_iter") = 10,
        "Light time in days from the target (a function of the epoch returning its position in "
        "au as a Vec3) to observer_pos (au) at t_obs.");
    // Overload for two Vec3 objects; pybind11 tries it before the sequence form registered next.
    m.def(
        "angular_separation",
        [](const Vec3& u, const Vec3& v) { return angular_separation(u, v); }, py::arg("u"),
        py::arg("v"), py::pos_only());
    // Accepts two length-3 sequences of floats, converted with vec3_from, for callers that have no
    // Vec3 objects.
    m.def(
        "angular_separation",
        [](const std::array<double, 3>& u, const std::array<double, 3>& v) {
            return angular_separation(vec3_from(u), vec3_from(v));
        },
        py::arg("u"), py::arg("v"), py::pos_only());
}

// ---- eclipses ----
void bind_eclipses(py::module_& m) {
    // Both evaluators go through required_evaluator before the lock is released, and its return
    // values are discarded; find_solar_eclipses receives the EvaluatorPtr values themselves.
    m.def(
        "find_solar_eclipses",
        [](const EvaluatorPtr& sun, const EvaluatorPtr& moon, double jd_start, double jd_end,
           double r_sun_km, double r_moon_km, double dt_days) {
            required_evaluator(sun, "find_solar_eclipses", "sun");
            required_evaluator(moon, "find_solar_eclipses", "moon");
            return without_gil_interruptible([&] {
                return find_solar_eclipses(sun, moon, jd_start, jd_end, r_sun_km, r_moon_km,
                                           dt_days);
            });
        },
        py::arg("sun"), py::arg("moon"), py::arg("jd_start"), py::arg("jd_end"),
        py::arg("r_sun_km"), py::arg("r_moon_km"), py::arg("dt_days"),
        "Solar eclipses seen from the Earth's centre (geocentric Sun and Moon evaluators): "
        "overlaps of the two disks near each conjunction in [jd_start, jd_end]." ZERIN_INTERRUPT_DOC);
    m.def(
        "find_lunar_eclipses",
        [](const EvaluatorPtr& sun, const EvaluatorPtr& moon, double jd_start, double jd_end,
           double r_sun_km, double r_moon_km, double r_earth_km, double dt_days) {
            // Follows the same pattern as find_solar_eclipses, with r_earth_km added as the
            // Earth's radius.
            required_evaluator(sun, "find_lunar_eclipses", "sun");
            required_evaluator(moon, "find_lunar_eclipses", "moon");
            return without_gil_interruptible([&] {
                return find_lunar_eclipses(sun, moon, jd_start, jd_end, r_sun_km, r_moon_km,
                                           r_earth_km, dt_days);
            });
        },
        py::arg("sun"), py::arg("moon"), py::arg("jd_start"), py::arg("jd_end"),
        py::arg("r_sun_km"), py::arg("r_moon_km"), py::arg("r_earth_km"), py::arg("dt_days"),
        "Lunar eclipses, penumbral included (geocentric Sun and Moon evaluators), near each "
        "opposition in [jd_start, jd_end]." ZERIN_INTERRUPT_DOC);
    m.def(
        "find_solar_syzygy_candidates",
        [](const EvaluatorPtr& sun, const EvaluatorPtr& moon, double jd_start_tt, double jd_end_tt,
           double max_separation_deg, double step_days) {
            // The solar and lunar candidate functions share find_eclipse_syzygy_candidates; the
            // boolean chooses the case, and false here compares the Sun and the Moon directly.
            const std::vector<double> out = without_gil_interruptible([&] {
                return find_eclipse_syzygy_candidates(sun, moon, jd_start_tt, jd_end_tt, false,
                                                      max_separation_deg, step_days);
            });
            return to_list(out.begin(), out.end());
        },
        py::arg("sun"), py::arg("moon"), py::arg("jd_start_tt"), py::arg("jd_end_tt"),
        py::arg("max_separation_deg") = 3.0, py::arg("step_days") = 2.0,
        "Epochs of minimum Sun-Moon separation no larger than max_separation_deg." ZERIN_INTERRUPT_DOC);
    m.def(
        "find_lunar_syzygy_candidates",
        [](const EvaluatorPtr& sun, const EvaluatorPtr& moon, double jd_start_tt, double jd_end_tt,
           double max_separation_deg, double step_days) {
            const std::vector<double> out = without_gil_interruptible([&] {
                // true selects the anti-Sun comparison; the defaults of 3 degrees and a 2-day step
                // are the same as in the solar variant.
                return find_eclipse_syzygy_candidates(sun, moon, jd_start_tt, jd_end_tt, true,
                                                      max_separation_deg, step_days);
            });
            return to_list(out.begin(), out.end());
        },
        py::arg("sun"), py::arg("moon"), py::arg("jd_start_tt"), py::arg("jd_end_tt"),
        py::arg("max_separation_deg") = 3.0, py::arg("step_days") = 2.0,
        "Epochs of minimum anti-Sun-Moon separation no larger than max_separation_deg." ZERIN_INTERRUPT_DOC);
    // Unlike the other records in this file, Event's fields are bound read-write, so Python code
    // can change the type, epochs, value and description of an Event.
    def_record_repr(py::class_<Event>(m, "Event", "One eclipse: greatest eclipse, contacts and separation.")
        .def_readwrite("type", &Event::type, "\"Solar Eclipse\" or \"Lunar Eclipse\".")
        .def_readwrite("t_mid", &Event::t_mid, "Epoch of greatest eclipse.")
        .def_readwrite("t_start", &Event::t_start, "First contact, or t_mid when none was found.")
        .def_readwrite("t_end", &Event::t_end, "Last contact, or t_mid when none was found.")
        .def_readwrite("value", &Event::value, "Separation at t_mid, degrees.")
        .def_readwrite("description", &Event::description, "Empty for eclipses found here."));
}

}  // namespace zerin::native::binding
