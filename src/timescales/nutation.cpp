// IAU 2000A nutation from caller-registered series (IERS Conventions 2010,
// tables 5.3a and 5.3b, eq. 5.35), the process-wide table registry and the
// two nutation caches.
//
// The value is defined by the straightforward evaluation: for each row in
// order, arg = sum of multiplier * argument over its columns (left to right,
// from 0.0), term = sin(arg) * S + cos(arg) * C, times T for the rows after
// the j=0 count, summed in row order and scaled by one microarcsecond.
//
// The registered tables are compiled once into a plan: rows of either table
// whose multipliers agree share one argument, whose sine and cosine are
// computed once per evaluation. The plan leaves zero multipliers out of the
// argument sums: the partial sums start at +0.0, and adding a zero product to
// +0.0 or to a non-zero value changes nothing, so every argument, and so every
// term and sum, is bit-identical to the straightforward evaluation as long as
// all fundamental arguments are finite. Otherwise the straightforward loop
// runs (its result is then NaN in practice).
#include "zerin/native/timescales/nutation.hpp"

#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "earth_orientation_units.hpp"

namespace zerin::native {

namespace {

using namespace earth_units;

using Arguments = std::array<double, kNutationArgumentCount>;

double reduce_planetary(double x) {
    double r = std::fmod(x, kTwoPi);
    if (r < 0.0) {
        r += kTwoPi;
    }
    return r;
}

// Fundamental arguments in radians (IERS 2010 eqs. 5.43 and 5.44). The
// luni-solar ones are not reduced modulo 2 pi.
Arguments fundamental_arguments(double t) {
    Arguments a{};
    a[0] = (485868.249036 + t * (1717915923.2178 + t * (31.8792 + t * (0.051635 + t * (-0.0002447))))) *
           kArcsecToRad;
    a[1] = (1287104.793048 + t * (129596581.0481 + t * (-0.5532 + t * (0.000136 + t * (-1.149e-5))))) *
           kArcsecToRad;
    a[2] = (335779.526232 + t * (1739527262.8478 + t * (-12.7512 + t * (-0.001037 + t * 4.17e-6)))) *
           kArcsecToRad;
    a[3] = (1072260.703692 + t * (1602961601.209 + t * (-6.3706 + t * (0.006593 + t * (-3.169e-5))))) *
           kArcsecToRad;
    a[4] = (450160.398036 + t * (-6962890.5431 + t * (7.4722 + t * (0.007702 + t * (-5.939e-5))))) *
           kArcsecToRad;
    a[5] = reduce_planetary(4.402608842 + 2608.7903141574 * t);
    a[6] = reduce_planetary(3.176146697 + 1021.3285546211 * t);
    a[7] = reduce_planetary(1.753470314 + 628.3075849991 * t);
    a[8] = reduce_planetary(6.203480913 + 334.06124267 * t);
    a[9] = reduce_planetary(0.599546497 + 52.9690962641 * t);
    a[10] = reduce_planetary(0.874016757 + 21.329910496 * t);
    a[11] = reduce_planetary(5.481293872 + 7.4781598567 * t);
    a[12] = reduce_planetary(5.311886287 + 3.8133035638 * t);
    a[13] = reduce_planetary((0.02438175 + 5.38691e-6 * t) * t);
    return a;
}

// One factor of a shared argument: multiplier * argument[column].
struct ArgumentFactor {
    std::uint32_t column;
    double multiplier;
};

// A row of the plan: the index of its shared argument and its coefficients.
struct PlannedRow {
    std::uint32_t argument;
    double sin_coefficient;
    double cos_coefficient;
};

struct PreparedNutation {
    NutationTables tables;
    std::uint64_t generation = 0;
    // Distinct arguments; factors of argument k are
    // factors[factor_begin[k]] .. factors[factor_begin[k + 1] - 1].
    std::vector<std::uint32_t> factor_begin;
    std::vector<ArgumentFactor> factors;
    std::vector<PlannedRow> longitude_rows;
    std::vector<PlannedRow> obliquity_rows;
};

class PlanBuilder {
public:
    explicit PlanBuilder(PreparedNutation& plan) : plan_(plan) { plan_.factor_begin.push_back(0); }

    std::vector<PlannedRow> rows(const std::vector<NutationTerm>& terms) {
        std::vector<PlannedRow> out;
        out.reserve(terms.size());
        for (const NutationTerm& term : terms) {
            out.push_back({argument_of(term), term.sin_coefficient, term.cos_coefficient});
        }
        return out;
    }

private:
    // Rows share an argument only when their argument counts and multipliers
    // are equal, so that the straightforward sums agree term by term.
    std::uint32_t argument_of(const NutationTerm& term) {
        const std::size_t count = static_cast<std::size_t>(term.argument_count);
        std::vector<std::int32_t> key(term.multipliers.begin(), term.multipliers.begin() + count);
        key.push_back(static_cast<std::int32_t>(count));
        const auto found = index_.find(key);
        if (found != index_.end()) {
            return found->second;
        }
        const auto k = static_cast<std::uint32_t>(plan_.factor_begin.size() - 1);
        for (std::size_t j = 0; j < count; ++j) {
            if (term.multipliers[j] != 0) {
                plan_.factors.push_back(
                    {static_cast<std::uint32_t>(j), static_cast<double>(term.multipliers[j])});
            }
        }
        plan_.factor_begin.push_back(static_cast<std::uint32_t>(plan_.factors.size()));
        index_.emplace(std::move(key), k);
        return k;
    }

    PreparedNutation& plan_;
    std::map<std::vector<std::int32_t>, std::uint32_t> index_;
};

// The defining evaluation of one series.
double sum_series_reference(const std::vector<NutationTerm>& terms, std::uint64_t j0_count,
                            const Arguments& a, double t) {
    double sum = 0.0;
    for (std::size_t i = 0; i < terms.size(); ++i) {
        const NutationTerm& term = terms[i];
        double arg = 0.0;
        for (std::size_t j = 0; j < term.argument_count; ++j) {
            arg += static_cast<double>(term.multipliers[j]) * a[j];
        }
        double value = std::sin(arg) * term.sin_coefficient + std::cos(arg) * term.cos_coefficient;
        if (i >= j0_count) {
            value = value * t;
        }
        sum += value;
    }
    return sum * kMicroarcsecToRad;
}

double sum_series_planned(const std::vector<PlannedRow>& rows, std::uint64_t j0_count,
                          const double* sincos, double t) {
    const std::size_t n = rows.size();
    const std::size_t j0 = static_cast<std::size_t>(j0_count);
    double sum = 0.0;
    std::size_t i = 0;
    for (; i < j0; ++i) {
        const PlannedRow& r = rows[i];
        const double* sc = sincos + 2 * static_cast<std::size_t>(r.argument);
        sum += sc[0] * r.sin_coefficient + sc[1] * r.cos_coefficient;
    }
    for (; i < n; ++i) {
        const PlannedRow& r = rows[i];
        const double* sc = sincos + 2 * static_cast<std::size_t>(r.argument);
        sum += (sc[0] * r.sin_coefficient + sc[1] * r.cos_coefficient) * t;
    }
    return sum * kMicroarcsecToRad;
}

NutationAngles evaluate(const PreparedNutation& plan, double jd_tt) {
    const double t = julian_centuries(jd_tt);
    const Arguments a = fundamental_arguments(t);
    bool finite = true;
    for (double x : a) {
        finite = finite && std::isfinite(x);
    }
    const NutationTables& tables = plan.tables;
    if (!finite) {
        return {sum_series_reference(tables.longitude_terms, tables.longitude_j0_count, a, t),
                sum_series_reference(tables.obliquity_terms, tables.obliquity_j0_count, a, t)};
    }

    const std::size_t n_args = plan.factor_begin.size() - 1;
    thread_local std::vector<double> sincos;
    sincos.resize(2 * n_args);
    const ArgumentFactor* factors = plan.factors.data();
    for (std::size_t k = 0; k < n_args; ++k) {
        double arg = 0.0;
        for (std::uint32_t f = plan.factor_begin[k]; f < plan.factor_begin[k + 1]; ++f) {
            arg += factors[f].multiplier * a[factors[f].column];
        }
        sincos[2 * k] = std::sin(arg);
        sincos[2 * k + 1] = std::cos(arg);
    }
    return {sum_series_planned(plan.longitude_rows, tables.longitude_j0_count, sincos.data(), t),
            sum_series_planned(plan.obliquity_rows, tables.obliquity_j0_count, sincos.data(), t)};
}

void validate_table(const std::vector<NutationTerm>& terms, std::uint64_t j0_count,
                    const char* name) {
    const std::string prefix(name);
    if (terms.empty()) {
        throw std::invalid_argument(prefix + " nutation table is empty");
    }
    if (j0_count > terms.size()) {
        throw std::invalid_argument(prefix + " j=0 count exceeds table size");
    }
    for (const NutationTerm& term : terms) {
        if (term.argument_count < 1 || term.argument_count > kNutationArgumentCount) {
            throw std::invalid_argument(prefix + " term has invalid argument count");
        }
    }
}

// The registry: tables are immutable once published and shared by reference
// count; the pointer is exchanged atomically. Each published object carries
// the generation it was published under, and the per-thread cache keys its
// entries by the generation of the very tables it computed with.
std::shared_ptr<const PreparedNutation> g_tables;
std::atomic<std::uint64_t> g_generation{0};
std::mutex g_publish_mutex;  // serialises registrations only

struct ThreadSlot {
    double jd_tt = 0.0;
    std::uint64_t generation = 0;  // 0: empty (published generations start at 1)
    NutationAngles value;
};

struct ThreadNutationCache {
    std::array<ThreadSlot, 8> slots{};
    std::size_t next = 0;
};

thread_local ThreadNutationCache t_cache;

}  // namespace

void set_nutation_2000a_tables(NutationTables tables) {
    validate_table(tables.longitude_terms, tables.longitude_j0_count, "longitude");
    validate_table(tables.obliquity_terms, tables.obliquity_j0_count, "obliquity");

    auto plan = std::make_shared<PreparedNutation>();
    plan->tables = std::move(tables);
    PlanBuilder builder(*plan);
    plan->longitude_rows = builder.rows(plan->tables.longitude_terms);
    plan->obliquity_rows = builder.rows(plan->tables.obliquity_terms);

    const std::lock_guard<std::mutex> lock(g_publish_mutex);
    const std::uint64_t generation = g_generation.load() + 1;
    plan->generation = generation;
    std::atomic_store(&g_tables, std::shared_ptr<const PreparedNutation>(std::move(plan)));
    g_generation.store(generation);
}

bool nutation_2000r06_series_ready() noexcept { return std::atomic_load(&g_tables) != nullptr; }

std::uint64_t nutation_tables_generation() noexcept { return g_generation.load(); }

NutationAngles nutation_2000a(double jd_tt) {
    const std::shared_ptr<const PreparedNutation> plan = std::atomic_load(&g_tables);
    if (!plan) {
        throw std::runtime_error("Native IERS 2000_R06 nutation tables are not registered");
    }
    const std::uint64_t generation = plan->generation;
    ThreadNutationCache& cache = t_cache;
    for (const ThreadSlot& slot : cache.slots) {
        if (slot.generation == generation && slot.jd_tt == jd_tt) {
            return slot.value;
        }
    }
    const NutationAngles value = evaluate(*plan, jd_tt);
    cache.slots[cache.next] = ThreadSlot{jd_tt, generation, value};
    cache.next = (cache.next + 1) % cache.slots.size();
    return value;
}

NutationAngles nutation_2000a_degrees(double jd_tt) {
    const NutationAngles n = nutation_2000a(jd_tt);
    return {n.dpsi * kRadToDeg, n.deps * kRadToDeg};
}

NutationAngles NutationEpochCache::get(double jd_tt) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto found = entries_.find(jd_tt);
        if (found != entries_.end()) {
            return found->second;
        }
    }
    const NutationAngles value = nutation_2000a(jd_tt);
    const std::lock_guard<std::mutex> lock(mutex_);
    // Another thread may have stored this epoch meanwhile: its pair wins.
    return entries_.emplace(jd_tt, value).first->second;
}

std::size_t NutationEpochCache::size() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

}  // namespace zerin::native
