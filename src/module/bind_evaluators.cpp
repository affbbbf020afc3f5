// Python bindings of the evaluators folder: IEvaluator (evaluate,
// evaluate_batch) and the composite evaluators.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <vector>

#include "bindings.hpp"
#include "convert.hpp"
#include "zerin/native/evaluators/composites.hpp"
#include "zerin/native/evaluators/evaluator.hpp"

namespace zerin::native::binding {

void bind_evaluator_base(py::module_& m) {
    shared_class<IEvaluator>(m, "IEvaluator",
                             "Abstract epoch-to-state evaluator with a one-entry cache.")
        .def(
            "evaluate",
            [](IEvaluator& self, double t) {
                const StateVector s = without_gil([&] { return self.evaluate(t); });
                return to_list(s.begin(), s.end());
            },
            py::arg("t"), "State [x, y, z, vx, vy, vz] at epoch t.")
        .def(
            "evaluate_batch",
            [](IEvaluator& self, const FloatSequence& epochs) {
                std::vector<StateVector> out(epochs.values.size(), StateVector{});
                without_gil([&] { self.evaluate_batch(epochs.values.data(), epochs.values.size(), out.data()); });
                return rows_to_list(out);
            },
            py::arg("epochs"), "One state per epoch, in input order.");
}

void bind_composite_evaluators(py::module_& m) {
    shared_class<RelativeEvaluator, IEvaluator>(m, "RelativeEvaluator",
                                                "left.evaluate(t) - right.evaluate(t).")
        .def(py::init<EvaluatorPtr, EvaluatorPtr>(), py::arg("left"), py::arg("right"));
    shared_class<SumEvaluator, IEvaluator>(m, "SumEvaluator", "left.evaluate(t) + right.evaluate(t).")
        .def(py::init<EvaluatorPtr, EvaluatorPtr>(), py::arg("left"), py::arg("right"));
    shared_class<NegateEvaluator, IEvaluator>(m, "NegateEvaluator", "-source.evaluate(t).")
        .def(py::init<EvaluatorPtr>(), py::arg("source"));
}

void bind_site_star_evaluators(py::module_& /*m*/) {}

}  // namespace zerin::native::binding
