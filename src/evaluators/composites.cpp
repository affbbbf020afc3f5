// Composite evaluators over shared operands.
#include "zerin/native/evaluators/composites.hpp"

#include <stdexcept>
#include <utility>

namespace zerin::native {

namespace {

// The operand itself; an empty pointer throws std::invalid_argument(message).
EvaluatorPtr required(EvaluatorPtr operand, const char* message) {
    // Each constructor below runs this in its member initialisers, so an operand is never empty
    // and the compute methods dereference it without a check.
    if (!operand) {
        throw std::invalid_argument(message);
    }
    return operand;
}

}  // namespace

// The left operand is checked first, so when both are empty the left message is the one thrown.
RelativeEvaluator::RelativeEvaluator(EvaluatorPtr left, EvaluatorPtr right)
    : left_(required(std::move(left), "RelativeEvaluator requires a left evaluator")),
      right_(required(std::move(right), "RelativeEvaluator requires a right evaluator")) {}

StateVector RelativeEvaluator::compute(double t) {
    // Both operands go through evaluate, not compute, so each uses its own one-entry cache, and an
    // operand shared with another composite at the same epoch is not recomputed.
    const StateVector a = left_->evaluate(t);
    const StateVector b = right_->evaluate(t);
    StateVector out;
    // Component-wise left minus right over six entries, e.g. left x 7 km and right x 3 km give 4
    // km.
    for (int i = 0; i < 6; ++i) out[i] = a[i] - b[i];
    return out;
}

SumEvaluator::SumEvaluator(EvaluatorPtr left, EvaluatorPtr right)
    : left_(required(std::move(left), "SumEvaluator requires a left evaluator")),
      right_(required(std::move(right), "SumEvaluator requires a right evaluator")) {}

StateVector SumEvaluator::compute(double t) {
    const StateVector a = left_->evaluate(t);
    const StateVector b = right_->evaluate(t);
    StateVector out;
    for (int i = 0; i < 6; ++i) out[i] = a[i] + b[i];
    return out;
}

NegateEvaluator::NegateEvaluator(EvaluatorPtr source)
    : source_(required(std::move(source), "NegateEvaluator requires a source evaluator")) {}

StateVector NegateEvaluator::compute(double t) {
    const StateVector a = source_->evaluate(t);
    StateVector out;
    // Every component, position and velocity alike, changes sign.
    for (int i = 0; i < 6; ++i) out[i] = -a[i];
    return out;
}

}  // namespace zerin::native
