// Python bindings of the evaluators folder: IEvaluator (evaluate,
// evaluate_batch) and the composite evaluators.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <vector>

#include "bindings.hpp"
#include "convert.hpp"
#include "zerin/native/evaluators/composites.hpp"
#include "zerin/native/evaluators/evaluator.hpp"
#include "zerin/native/evaluators/site_star.hpp"

namespace zerin::native::binding {

// Registers the abstract base. Both methods run the native evaluation inside without_gil or
// without_gil_interruptible. They build Python objects only after that call returns, because
// creating lists needs the interpreter lock.
void bind_evaluator_base(py::module_& m) {
    shared_class<IEvaluator>(m, "IEvaluator",
                             "Abstract epoch-to-state evaluator with a one-entry cache.")
        .def(
            "evaluate",
            [](IEvaluator& self, double t) {
                // The lambda returns the StateVector by value, so the state leaves the lock-free
                // region as plain doubles, and to_list converts it once the lock is held again.
                const StateVector s = without_gil([&] { return self.evaluate(t); });
                return to_list(s.begin(), s.end());
            },
            py::arg("t"), "State [x, y, z, vx, vy, vz] at epoch t.")
        .def(
            "evaluate_batch",
            [](IEvaluator& self, FloatArray& epochs, const py::object& out) -> py::object {
                // Guards the reinterpret_cast below. An (n, 6) float64 buffer is treated as n
                // consecutive StateVector values, which holds only if the struct has no padding
                // between or after its six doubles.
                static_assert(sizeof(StateVector) == 6 * sizeof(double), "a state is six packed doubles");
                const std::size_t n = epochs.items.size();
                // List form: states are evaluated into a zero-initialised vector of n entries, and
                // each StateVector then becomes one six-item row.
                if (out.is_none()) {
                    std::vector<StateVector> states(n, StateVector{});
                    without_gil_interruptible([&] { self.evaluate_batch(epochs.items.data(), n, states.data()); });
                    return rows_to_list(states);
                }
                // Constructing the buffer checks the shape (n, 6) before any evaluation starts,
                // which is what lets a bad out be refused before anything is written.
                const OutBuffer buffer(out, {n, 6}, "evaluate_batch");
                // If epochs is read in place from memory that overlaps out, it is copied first, so
                // writing row i cannot change an epoch not yet read. The span checked is n * 48
                // bytes, e.g. 480 bytes for 10 epochs.
                epochs.items.copy_if_overlaps(buffer.doubles(), n * sizeof(StateVector));
                auto* states = reinterpret_cast<StateVector*>(buffer.doubles());
                without_gil_interruptible([&] { self.evaluate_batch(epochs.items.data(), n, states); });
                // Returns the caller's own buffer object, now filled, instead of a new list.
                return buffer.object();
            },
            py::arg("epochs"), py::kw_only(), py::arg("out") = py::none(),
            "One state per epoch, in input order: a list of [x, y, z, vx, vy, vz] lists.\n\n"
            "epochs: a sequence of floats; a one-dimensional C-contiguous float64 buffer\n"
            "(NumPy array, array.array, memoryview) is read in place.\n"
            "out (keyword-only): a writable C-contiguous float64 buffer of shape (len(epochs), 6).\n"
            "Row i receives the state at epochs[i] (the values the list form gives, bit for bit),\n"
            "written with the interpreter lock released, and out itself is returned. A buffer of\n"
            "another shape, dtype or layout, or a read-only one, is refused with ValueError before\n"
            "anything is written. If an epoch fails (a non-finite epoch, one outside the data), the\n"
            "error is raised and the contents of out are unspecified.\n\n"
            "Ctrl-C stops a long batch with KeyboardInterrupt (main thread).");
}

// Each composite is bound with IEvaluator as its base, so it inherits the evaluate and
// evaluate_batch bindings above. Only the constructors are added here.
void bind_composite_evaluators(py::module_& m) {
    shared_class<RelativeEvaluator, IEvaluator>(m, "RelativeEvaluator",
                                                "left.evaluate(t) - right.evaluate(t).")
        .def(py::init<EvaluatorPtr, EvaluatorPtr>(), py::arg("left"), py::arg("right"));
    shared_class<SumEvaluator, IEvaluator>(m, "SumEvaluator", "left.evaluate(t) + right.evaluate(t).")
        .def(py::init<EvaluatorPtr, EvaluatorPtr>(), py::arg("left"), py::arg("right"));
    shared_class<NegateEvaluator, IEvaluator>(m, "NegateEvaluator", "-source.evaluate(t).")
        .def(py::init<EvaluatorPtr>(), py::arg("source"));
}

void bind_site_star_evaluators(py::module_& m) {
    // py::pos_only() after the last argument makes all four arguments positional-only, so
    // latitude= and the other keywords are refused even though the names still appear in the
    // signature.
    shared_class<TopocentricEvaluator, IEvaluator>(
        m, "TopocentricEvaluator",
        "State of a body relative to an observing site, from its geocentric state.\n\n"
        "TopocentricEvaluator(inner, latitude, longitude, elevation): geodetic latitude and east\n"
        "longitude in degrees, height above the WGS-84 ellipsoid in metres. The site is rotated\n"
        "into the celestial axes by the Greenwich mean sidereal time taken at the evaluation epoch\n"
        "itself, used as UT (no Delta T: with Delta T near 69 s the site is turned about 0.29 degrees,\n"
        "some 32 km at the equator), and without precession, nutation or polar motion. The\n"
        "velocity subtracts the site's rotational velocity (6.30038736 rad/day).")
        .def(py::init<EvaluatorPtr, double, double, double>(), py::arg("inner"), py::arg("latitude"),
             py::arg("longitude"), py::arg("elevation"), py::pos_only());
    // Unlike TopocentricEvaluator, no pos_only marker is given, so all six arguments may also be
    // passed by keyword.
    shared_class<FixedStarEvaluator, IEvaluator>(
        m, "FixedStarEvaluator",
        "A catalogue star from J2000 astrometry with linear space motion.\n\n"
        "FixedStarEvaluator(ra_deg, dec_deg, pmra_mas, pmdec_mas, parallax, rv): degrees,\n"
        "milliarcseconds per Julian year (pmra includes the cos(dec) factor), milliarcseconds,\n"
        "km/s. Positions in km; without a parallax above 1e-9 mas the star is placed at\n"
        "9.4607e18 km and the radial velocity is ignored. The velocity of the state is always\n"
        "zero, even for a moving star.")
        .def(py::init<double, double, double, double, double, double>(), py::arg("ra_deg"),
             py::arg("dec_deg"), py::arg("pmra_mas"), py::arg("pmdec_mas"), py::arg("parallax"),
             py::arg("rv"));
}

}  // namespace zerin::native::binding
