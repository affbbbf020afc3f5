// IAU 2000A nutation from caller-registered series (IERS Conventions 2010,
// tables 5.3a and 5.3b, eq. 5.35), the process-wide table registry and the
// two nutation caches.
//
// The series are defined by the straightforward evaluation: for each row in
// order, arg = sum of multiplier * argument over its columns (left to right,
// from 0.0), term = sin(arg) * S + cos(arg) * C, times T for the rows after
// the j=0 count, summed in row order and scaled by one microarcsecond.
//
// The value is computed from unit phasors rather than one libm sine and cosine
// per row (see nutation_kernel.hpp): per epoch, libm gives cos and sin of the
// fundamental arguments a_j themselves; the powers exp(i k a_j), |k| <= 21 in
// the IERS tables, follow by repeated complex multiplication (|k| above 32,
// which no published table has, by halving k), and each distinct
// argument vector (at most 6 non-zero multipliers) by at most 5 more products,
// its leading factors shared with other vectors. Rows of either table with the
// same non-zero multipliers share the vector; the sums run over the rows in
// table order as above.
//
// Accuracy. Each product of two unit complex numbers adds at most about
// 2 units in the last place (2.2e-16 each) to either component, so after the
// at most 20 + 5 products of a vector its sine and cosine lie within some
// 1e-14 of the exact sine and cosine of sum m_j a_j (the a_j being the
// rounded doubles). The series' absolute coefficients add up to below
// 2.6e7 microarcseconds per table, so the sums move by well under 1e-6
// microarcsecond. The straightforward evaluation instead rounds sum m_j a_j
// before its sine: up to some 1e5 rad for unreduced luni-solar arguments at
// |T| = 10, an error of a few 1e-11 rad in the argument, which with the larger
// coefficients of such rows gives about 1e-3 microarcsecond. The two agree
// within 0.01 microarcsecond (4.8e-14 rad) over the years 1000 to 3000.
//
// Rates. nutation_2000a_rates_many also gives d(dpsi)/dt and d(deps)/dt, the
// exact time derivative of the series from the same phasors: each row's
// argument rate is sum m_j da_j/dT with da_j/dT the linear coefficients of
// eqs. 5.43 and 5.44 (kArgumentRates). The omitted higher powers of T change
// the luni-solar rates by less than 4e-7 of themselves for |T| <= 10, and the
// rate of p_A by 1.1e-4 rad per century, which with multipliers of at most a
// few and amplitudes of at most some mas moves a row's rate by below 1e-15 rad
// per day. The series' rates stay within 1e-6 of themselves (about 1e-10
// degrees per day).
//
// One epoch runs the scalar loops below; several epochs run four at a time on
// the AVX2 kernel when the processor has it, whose lanes repeat the scalar
// operations exactly, so every epoch gets the same bits on either path. Epochs
// whose fundamental arguments are not all finite take the straightforward
// evaluation (its result is then NaN in practice).
#include "zerin/native/timescales/nutation.hpp"

#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "earth_orientation_units.hpp"
#include "nutation_kernel.hpp"
#include "zerin/native/geometry/cancellation.hpp"
#include "zerin/native/geometry/cpu_features.hpp"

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

// da_j/dT at T = 0 in radians per Julian century, in the order of
// fundamental_arguments.
constexpr double kArgumentRates[kNutationArgumentCount] = {
    1717915923.2178 * kArcsecToRad, 129596581.0481 * kArcsecToRad, 1739527262.8478 * kArcsecToRad,
    1602961601.209 * kArcsecToRad,  -6962890.5431 * kArcsecToRad,  2608.7903141574,
    1021.3285546211,                628.3075849991,                334.06124267,
    52.9690962641,                  21.329910496,                  7.4781598567,
    3.8133035638,                   0.02438175};

struct Seed {
    std::uint32_t column;
    bool negative;  // exp(-i a_j) rather than exp(+i a_j)
};

struct PreparedNutation {
    NutationTables tables;
    std::uint64_t generation = 0;
    std::vector<Seed> seeds;  // nodes 1 .. seeds.size()
    std::vector<nutation_kernel::Product> products;
    std::vector<nutation_kernel::Row> longitude_rows;
    std::vector<nutation_kernel::Row> obliquity_rows;
    std::vector<double> node_rates;  // d(arg)/dT of every node, radians per Julian century

    std::size_t node_count() const { return 1 + seeds.size() + products.size(); }

    // Fills node_rates once the nodes are all built.
    void compute_node_rates() {
        node_rates.assign(node_count(), 0.0);
        for (std::size_t k = 0; k < seeds.size(); ++k) {
            const double rate = kArgumentRates[seeds[k].column];
            node_rates[k + 1] = seeds[k].negative ? -rate : rate;
        }
        const std::size_t first = 1 + seeds.size();
        for (std::size_t k = 0; k < products.size(); ++k) {
            node_rates[first + k] = node_rates[products[k].parent] + node_rates[products[k].factor];
        }
    }

    nutation_kernel::Plan view() const {
        return nutation_kernel::Plan{
            node_count(),
            1 + seeds.size(),
            products.data(),
            {longitude_rows.data(), longitude_rows.size(), static_cast<std::size_t>(tables.longitude_j0_count)},
            {obliquity_rows.data(), obliquity_rows.size(), static_cast<std::size_t>(tables.obliquity_j0_count)},
            node_rates.data()};
    }
};

// Builds the node list of nutation_kernel.hpp: the seeds of every column in
// use, then powers and argument vectors as products, each after its operands.
class PlanBuilder {
public:
    explicit PlanBuilder(PreparedNutation& plan) : plan_(plan) {
        for (const auto* terms : {&plan_.tables.longitude_terms, &plan_.tables.obliquity_terms}) {
            for (const NutationTerm& term : *terms) {
                for (std::size_t j = 0; j < term.argument_count; ++j) {
                    const std::int32_t m = term.multipliers[j];
                    if (m != 0) {
                        needed_[j][m < 0 ? 1 : 0] = true;
                    }
                }
            }
        }
        for (std::uint32_t j = 0; j < kNutationArgumentCount; ++j) {
            for (int sign = 0; sign < 2; ++sign) {
                if (needed_[j][sign]) {
                    plan_.seeds.push_back({j, sign == 1});
                    powers_[{j, sign == 1 ? -1 : 1}] = static_cast<std::uint32_t>(plan_.seeds.size());
                }
            }
        }
    }

    std::vector<nutation_kernel::Row> rows(const std::vector<NutationTerm>& terms) {
        std::vector<nutation_kernel::Row> out;
        out.reserve(terms.size());
        for (const NutationTerm& term : terms) {
            out.push_back({vector_node(term), term.sin_coefficient, term.cos_coefficient});
        }
        return out;
    }

private:
    using Factor = std::pair<std::uint32_t, std::int64_t>;  // column, multiplier

    std::uint32_t product(std::uint32_t parent, std::uint32_t factor) {
        plan_.products.push_back({parent, factor});
        return static_cast<std::uint32_t>(plan_.node_count() - 1);
    }

    // exp(i k a_j), k != 0.
    std::uint32_t power(std::uint32_t column, std::int64_t k) {
        const auto found = powers_.find({column, k});
        if (found != powers_.end()) {
            return found->second;
        }
        const std::int64_t sign = k < 0 ? -1 : 1;
        std::uint32_t node;
        if (k * sign <= 32) {
            const std::uint32_t previous = power(column, k - sign);
            node = product(previous, power(column, sign));
        } else {
            const std::int64_t half = k / 2;
            const std::uint32_t first = power(column, half);
            node = product(first, power(column, k - half));
        }
        powers_.emplace(Factor{column, k}, node);
        return node;
    }

    // The node of a row's argument vector: the product of the powers of its
    // non-zero multipliers in column order, prefixes shared (node 0 when all
    // multipliers are zero).
    std::uint32_t vector_node(const NutationTerm& term) {
        std::vector<Factor> prefix;
        std::uint32_t node = 0;
        for (std::uint32_t j = 0; j < term.argument_count; ++j) {
            const std::int32_t m = term.multipliers[j];
            if (m == 0) {
                continue;
            }
            const std::uint32_t p = power(j, m);
            prefix.emplace_back(j, m);
            if (prefix.size() == 1) {
                node = p;
                continue;
            }
            const auto found = prefixes_.find(prefix);
            if (found != prefixes_.end()) {
                node = found->second;
            } else {
                node = product(node, p);
                prefixes_.emplace(prefix, node);
            }
        }
        return node;
    }

    PreparedNutation& plan_;
    bool needed_[kNutationArgumentCount][2] = {};
    std::map<Factor, std::uint32_t> powers_;
    std::map<std::vector<Factor>, std::uint32_t> prefixes_;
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

NutationAngles evaluate_reference(const NutationTables& tables, const Arguments& a, double t) {
    return {sum_series_reference(tables.longitude_terms, tables.longitude_j0_count, a, t),
            sum_series_reference(tables.obliquity_terms, tables.obliquity_j0_count, a, t)};
}

bool all_finite(const Arguments& a) {
    bool finite = true;
    for (double x : a) {
        finite = finite && std::isfinite(x);
    }
    return finite;
}

// Node 0 and the seeds of one lane. Node k's real part is at
// nodes[k * stride + lane], its imaginary part stride / 2 further.
void fill_seeds(const PreparedNutation& plan, const Arguments& a, double* nodes, std::size_t stride,
                std::size_t lane) {
    const std::size_t imag = stride / 2;
    nodes[lane] = 1.0;
    nodes[imag + lane] = 0.0;
    for (std::size_t k = 0; k < plan.seeds.size(); ++k) {
        const Seed& seed = plan.seeds[k];
        const double x = a[seed.column];
        const double s = std::sin(x);
        double* node = nodes + (k + 1) * stride;
        node[lane] = std::cos(x);
        node[imag + lane] = seed.negative ? -s : s;
    }
}

// Row i of a series on one epoch: sin * S + cos * C, times T from j0 on.
double series_term(const nutation_kernel::Series& series, std::size_t i, const double* nodes, double t) {
    const nutation_kernel::Row& row = series.rows[i];
    const double* node = nodes + 2 * static_cast<std::size_t>(row.node);
    const double value = node[1] * row.sin_coefficient + node[0] * row.cos_coefficient;
    return i >= series.j0_count ? value * t : value;
}

// Time derivative of row i of a series on one epoch (nutation_kernel.hpp).
double series_term_rate(const nutation_kernel::Series& series, std::size_t i, const double* nodes,
                        const double* node_rates, double t) {
    const nutation_kernel::Row& row = series.rows[i];
    const double* node = nodes + 2 * static_cast<std::size_t>(row.node);
    const double d = (node[0] * row.sin_coefficient - node[1] * row.cos_coefficient) * node_rates[row.node];
    if (i < series.j0_count) return d;
    const double value = node[1] * row.sin_coefficient + node[0] * row.cos_coefficient;
    return d * t + value;
}

// Raw rate sums (microarcseconds per century) to radians per day.
NutationAngles rates_from_sums(double sum_lon, double sum_obl) {
    constexpr double kScale = kMicroarcsecToRad / kDaysPerJulianCentury;
    return {sum_lon * kScale, sum_obl * kScale};
}

// One epoch: the products and both sums (the operations of the AVX2 lanes),
// and with rate the rate sums from the same nodes.
NutationAngles evaluate_one(const PreparedNutation& plan, double t, const Arguments& a,
                            NutationAngles* rate = nullptr) {
    thread_local std::vector<double> scratch;
    const nutation_kernel::Plan view = plan.view();
    scratch.resize(2 * view.node_count);
    double* nodes = scratch.data();
    fill_seeds(plan, a, nodes, 2, 0);
    for (std::size_t k = view.first_product; k < view.node_count; ++k) {
        const nutation_kernel::Product& product = view.products[k - view.first_product];
        const double* p = nodes + 2 * static_cast<std::size_t>(product.parent);
        const double* q = nodes + 2 * static_cast<std::size_t>(product.factor);
        const double pr = p[0];
        const double pi = p[1];
        const double qr = q[0];
        const double qi = q[1];
        nodes[2 * k] = pr * qr - pi * qi;
        nodes[2 * k + 1] = pr * qi + pi * qr;
    }
    const nutation_kernel::Series& lon = view.longitude;
    const nutation_kernel::Series& obl = view.obliquity;
    double sum_lon = 0.0;
    double sum_obl = 0.0;
    std::size_t i = 0;
    for (; i < lon.row_count && i < obl.row_count; ++i) {
        sum_lon += series_term(lon, i, nodes, t);
        sum_obl += series_term(obl, i, nodes, t);
    }
    for (std::size_t j = i; j < lon.row_count; ++j) sum_lon += series_term(lon, j, nodes, t);
    for (std::size_t j = i; j < obl.row_count; ++j) sum_obl += series_term(obl, j, nodes, t);
    if (rate != nullptr) {
        const double* w = view.node_rates;
        double rate_lon = 0.0;
        double rate_obl = 0.0;
        std::size_t r = 0;
        for (; r < lon.row_count && r < obl.row_count; ++r) {
            rate_lon += series_term_rate(lon, r, nodes, w, t);
            rate_obl += series_term_rate(obl, r, nodes, w, t);
        }
        for (std::size_t j = r; j < lon.row_count; ++j) rate_lon += series_term_rate(lon, j, nodes, w, t);
        for (std::size_t j = r; j < obl.row_count; ++j) rate_obl += series_term_rate(obl, j, nodes, w, t);
        *rate = rates_from_sums(rate_lon, rate_obl);
    }
    return {sum_lon * kMicroarcsecToRad, sum_obl * kMicroarcsecToRad};
}

// One epoch; with rate, its rates too (NaN where the arguments are not finite).
NutationAngles evaluate(const PreparedNutation& plan, double jd_tt, NutationAngles* rate = nullptr) {
    const double t = julian_centuries(jd_tt);
    const Arguments a = fundamental_arguments(t);
    if (!all_finite(a)) {
        if (rate != nullptr) {
            constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
            *rate = {kNaN, kNaN};
        }
        return evaluate_reference(plan.tables, a, t);
    }
    return evaluate_one(plan, t, a, rate);
}

// Up to four epochs with finite arguments on the AVX2 kernel (unused lanes
// repeat the first epoch); with rates, their rates too.
void evaluate_four(const PreparedNutation& plan, const double* t, const Arguments* a, std::size_t count,
                   NutationAngles* out, NutationAngles* rates) {
#ifdef ZERIN_FORCE_SCALAR
    // A scalar-only build (CMake option ZERIN_FORCE_SCALAR) has no AVX2 unit;
    // its processor check reports no AVX2, so this is never reached, and the
    // scalar kernel gives the same bits anyway.
    for (std::size_t l = 0; l < count; ++l) {
        out[l] = evaluate_one(plan, t[l], a[l], rates != nullptr ? rates + l : nullptr);
    }
#else
    thread_local std::vector<double> scratch;
    const nutation_kernel::Plan view = plan.view();
    scratch.resize(8 * view.node_count);
    double lanes_t[4];
    for (std::size_t l = 0; l < 4; ++l) {
        const std::size_t k = l < count ? l : 0;
        lanes_t[l] = t[k];
        fill_seeds(plan, a[k], scratch.data(), 8, l);
    }
    double sums[8];
    avx2::nutation_sums4(view, scratch.data(), lanes_t, sums);
    for (std::size_t l = 0; l < count; ++l) {
        out[l] = {sums[l] * kMicroarcsecToRad, sums[4 + l] * kMicroarcsecToRad};
    }
    if (rates != nullptr) {
        avx2::nutation_rate_sums4(view, scratch.data(), lanes_t, sums);
        for (std::size_t l = 0; l < count; ++l) rates[l] = rates_from_sums(sums[l], sums[4 + l]);
    }
#endif
}

// nutation of count epochs, without the per-thread cache; with rates, their
// rates too (NaN where the arguments are not finite).
void evaluate_many(const PreparedNutation& plan, const double* jd_tt, std::size_t count, NutationAngles* out,
                   NutationAngles* rates = nullptr) {
    if (!runtime_avx2_available()) {
        for (std::size_t i = 0; i < count; ++i) {
            cancellation_point();
            out[i] = evaluate(plan, jd_tt[i], rates != nullptr ? rates + i : nullptr);
        }
        return;
    }
    // Finite epochs are collected four at a time; a last group of one runs
    // the scalar loop, which gives the same bits.
    std::size_t index[4];
    double t[4];
    Arguments a[4];
    NutationAngles values[4];
    NutationAngles lane_rates[4];
    NutationAngles* want_rates = rates != nullptr ? lane_rates : nullptr;
    std::size_t filled = 0;
    const auto flush = [&] {
        if (filled == 1) {
            values[0] = evaluate_one(plan, t[0], a[0], want_rates);
        } else if (filled > 1) {
            evaluate_four(plan, t, a, filled, values, want_rates);
        }
        for (std::size_t l = 0; l < filled; ++l) {
            out[index[l]] = values[l];
            if (rates != nullptr) rates[index[l]] = lane_rates[l];
        }
        filled = 0;
    };
    for (std::size_t i = 0; i < count; ++i) {
        cancellation_point();
        const double ti = julian_centuries(jd_tt[i]);
        const Arguments ai = fundamental_arguments(ti);
        if (!all_finite(ai)) {
            out[i] = evaluate(plan, jd_tt[i], rates != nullptr ? rates + i : nullptr);
            continue;
        }
        index[filled] = i;
        t[filled] = ti;
        a[filled] = ai;
        if (++filled == 4) flush();
    }
    flush();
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
    plan->compute_node_rates();

    const std::lock_guard<std::mutex> lock(g_publish_mutex);
    const std::uint64_t generation = g_generation.load() + 1;
    plan->generation = generation;
    std::atomic_store(&g_tables, std::shared_ptr<const PreparedNutation>(std::move(plan)));
    g_generation.store(generation);
}

bool nutation_2000r06_series_ready() noexcept { return std::atomic_load(&g_tables) != nullptr; }

std::uint64_t nutation_tables_generation() noexcept { return g_generation.load(); }

namespace {

std::shared_ptr<const PreparedNutation> registered_tables() {
    std::shared_ptr<const PreparedNutation> plan = std::atomic_load(&g_tables);
    if (!plan) {
        throw std::runtime_error("Native IERS 2000_R06 nutation tables are not registered");
    }
    return plan;
}

const ThreadSlot* cached_slot(const ThreadNutationCache& cache, std::uint64_t generation, double jd_tt) {
    for (const ThreadSlot& slot : cache.slots) {
        if (slot.generation == generation && slot.jd_tt == jd_tt) {
            return &slot;
        }
    }
    return nullptr;
}

void store_slot(ThreadNutationCache& cache, std::uint64_t generation, double jd_tt, NutationAngles value) {
    cache.slots[cache.next] = ThreadSlot{jd_tt, generation, value};
    cache.next = (cache.next + 1) % cache.slots.size();
}

}  // namespace

NutationAngles nutation_2000a(double jd_tt) {
    const std::shared_ptr<const PreparedNutation> plan = registered_tables();
    const std::uint64_t generation = plan->generation;
    ThreadNutationCache& cache = t_cache;
    if (const ThreadSlot* slot = cached_slot(cache, generation, jd_tt)) {
        return slot->value;
    }
    const NutationAngles value = evaluate(*plan, jd_tt);
    store_slot(cache, generation, jd_tt, value);
    return value;
}

void nutation_2000a_many(const double* jd_tt, std::size_t count, NutationAngles* out) {
    const std::shared_ptr<const PreparedNutation> plan = registered_tables();
    const std::uint64_t generation = plan->generation;
    ThreadNutationCache& cache = t_cache;
    std::vector<double> missing;
    std::vector<std::size_t> where;
    for (std::size_t i = 0; i < count; ++i) {
        if (const ThreadSlot* slot = cached_slot(cache, generation, jd_tt[i])) {
            out[i] = slot->value;
        } else {
            missing.push_back(jd_tt[i]);
            where.push_back(i);
        }
    }
    std::vector<NutationAngles> values(missing.size());
    evaluate_many(*plan, missing.data(), missing.size(), values.data());
    for (std::size_t k = 0; k < missing.size(); ++k) {
        out[where[k]] = values[k];
    }
    // The slots end as after calls in order: the last eight computed epochs.
    const std::size_t first = missing.size() > cache.slots.size() ? missing.size() - cache.slots.size() : 0;
    for (std::size_t k = first; k < missing.size(); ++k) {
        store_slot(cache, generation, missing[k], values[k]);
    }
}

void nutation_2000a_rates_many(const double* jd_tt, std::size_t count, NutationAngles* values,
                               NutationAngles* rates) {
    const std::shared_ptr<const PreparedNutation> plan = registered_tables();
    evaluate_many(*plan, jd_tt, count, values, rates);
}

NutationAngles nutation_2000a_degrees(double jd_tt) {
    const NutationAngles n = nutation_2000a(jd_tt);
    return {n.dpsi * kRadToDeg, n.deps * kRadToDeg};
}

void nutation_2000a_degrees_many(const double* jd_tt, std::size_t count, double* out) {
    std::vector<NutationAngles> values(count);
    nutation_2000a_many(jd_tt, count, values.data());
    for (std::size_t i = 0; i < count; ++i) {
        out[2 * i] = values[i].dpsi * kRadToDeg;
        out[2 * i + 1] = values[i].deps * kRadToDeg;
    }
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

void NutationEpochCache::get_many(const double* jd_tt, std::size_t count, NutationAngles* out) {
    std::vector<double> missing;
    std::vector<std::size_t> where;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (std::size_t i = 0; i < count; ++i) {
            if (entries_.find(jd_tt[i]) == entries_.end()) {
                missing.push_back(jd_tt[i]);
                where.push_back(i);
            }
        }
    }
    std::vector<NutationAngles> values(missing.size());
    nutation_2000a_many(missing.data(), missing.size(), values.data());
    // As get() epoch by epoch: a pair already stored (earlier in this batch,
    // or meanwhile by another thread) wins over the one computed here.
    const std::lock_guard<std::mutex> lock(mutex_);
    std::size_t k = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (k < where.size() && where[k] == i) {
            out[i] = entries_.emplace(jd_tt[i], values[k]).first->second;
            ++k;
        } else {
            out[i] = entries_.find(jd_tt[i])->second;
        }
    }
}

std::size_t NutationEpochCache::size() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

}  // namespace zerin::native
