// Composite evaluators over shared operands: difference, sum, negation.
#pragma once

#include "zerin/native/evaluators/evaluator.hpp"

namespace zerin::native {

// left.evaluate(t) - right.evaluate(t), component by component.
class RelativeEvaluator final : public IEvaluator {
public:
    RelativeEvaluator(EvaluatorPtr left, EvaluatorPtr right);

protected:
    StateVector compute(double t) override;

private:
    EvaluatorPtr left_;
    EvaluatorPtr right_;
};

// left.evaluate(t) + right.evaluate(t), component by component.
class SumEvaluator final : public IEvaluator {
public:
    SumEvaluator(EvaluatorPtr left, EvaluatorPtr right);

protected:
    StateVector compute(double t) override;

private:
    EvaluatorPtr left_;
    EvaluatorPtr right_;
};

// -source.evaluate(t) (a sign flip: 0.0 becomes -0.0).
class NegateEvaluator final : public IEvaluator {
public:
    explicit NegateEvaluator(EvaluatorPtr source);

protected:
    StateVector compute(double t) override;

private:
    EvaluatorPtr source_;
};

}  // namespace zerin::native
