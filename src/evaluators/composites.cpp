// Composite evaluators over shared operands.
#include "zerin/native/evaluators.hpp"

#include <stdexcept>
#include <utility>

namespace zerin::native {

RelativeEvaluator::RelativeEvaluator(EvaluatorPtr left, EvaluatorPtr right)
    : left_(std::move(left)), right_(std::move(right)) {
    if (!left_) {
        throw std::invalid_argument("RelativeEvaluator requires a left evaluator");
    }
    if (!right_) {
        throw std::invalid_argument("RelativeEvaluator requires a right evaluator");
    }
}

StateVector RelativeEvaluator::compute(double t) {
    const StateVector a = left_->evaluate(t);
    const StateVector b = right_->evaluate(t);
    StateVector out;
    for (int i = 0; i < 6; ++i) out[i] = a[i] - b[i];
    return out;
}

SumEvaluator::SumEvaluator(EvaluatorPtr left, EvaluatorPtr right)
    : left_(std::move(left)), right_(std::move(right)) {
    if (!left_) {
        throw std::invalid_argument("SumEvaluator requires a left evaluator");
    }
    if (!right_) {
        throw std::invalid_argument("SumEvaluator requires a right evaluator");
    }
}

StateVector SumEvaluator::compute(double t) {
    const StateVector a = left_->evaluate(t);
    const StateVector b = right_->evaluate(t);
    StateVector out;
    for (int i = 0; i < 6; ++i) out[i] = a[i] + b[i];
    return out;
}

NegateEvaluator::NegateEvaluator(EvaluatorPtr source) : source_(std::move(source)) {
    if (!source_) {
        throw std::invalid_argument("NegateEvaluator requires a source evaluator");
    }
}

StateVector NegateEvaluator::compute(double t) {
    const StateVector a = source_->evaluate(t);
    StateVector out;
    for (int i = 0; i < 6; ++i) out[i] = -a[i];
    return out;
}

}  // namespace zerin::native
