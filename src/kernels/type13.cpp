// SPK type 13: Hermite interpolation over a window of unequally spaced
// states. Each state contributes its position and velocity, so every node is
// doubled and the interpolating polynomial has degree 2 * window - 1 (NAIF
// "SPK Required Reading", type 13). Node times are seconds past J2000 TDB;
// velocities in the payload are km/s and are returned as km/day.
#include "zerin/native/kernels/type13.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "zerin/native/geometry/julian_dates.hpp"

namespace zerin::native {

namespace {

// Scratch for one interpolation: on the stack for common windows, on the
// heap only for windows above 32 states.
class Scratch {
public:
    explicit Scratch(std::size_t n) {
        if (n > small_.size()) {
            large_.resize(n);
            data_ = large_.data();
        } else {
            data_ = small_.data();
        }
    }
    double* data() { return data_; }

private:
    std::array<double, 64> small_;
    std::vector<double> large_;
    double* data_;
};

}  // namespace

void validate_type13_payload(const std::string& name, const std::vector<double>& epochs_jd,
                             const std::vector<double>& states, std::uint64_t window_size) {
    const std::size_t n = epochs_jd.size();
    if (window_size == 0 || n == 0 || window_size > n) {
        throw std::invalid_argument(name + ": window must be in [1, epoch_count]");
    }
    if (states.size() / 6 != n || states.size() % 6 != 0) {
        throw std::invalid_argument(name + ": states must contain six rows per epoch");
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(epochs_jd[i]) || (i > 0 && !(epochs_jd[i] > epochs_jd[i - 1]))) {
            throw std::invalid_argument(name + ": epochs must be finite and strictly increasing");
        }
    }
    for (const double v : states) {
        if (!std::isfinite(v)) {
            throw std::invalid_argument(name + ": states must be finite");
        }
    }
}

namespace {

// The Hermite interpolation behind both public forms. `epochs` holds the node
// epochs in the caller's unit, `key` is the query epoch in that unit (used
// only to find the window) and `seconds` converts a node epoch to seconds
// past J2000 TDB; w is the query epoch in seconds.
template <typename ToSeconds>
StateVector hermite_window(const double* epochs, const double* states, std::size_t state_count,
                           std::size_t window_size, double key, double w, ToSeconds seconds,
                           Type13Centre centre) {
    // Window: centred on the first epoch >= t (or, for an odd window read
    // from a file, on the nearest epoch), kept inside the data.
    std::size_t middle =
        static_cast<std::size_t>(std::lower_bound(epochs, epochs + state_count, key) - epochs);
    if (centre == Type13Centre::nearest && window_size % 2 == 1 && middle > 0 &&
        (middle == state_count ||
         w - seconds(epochs[middle - 1]) < seconds(epochs[middle]) - w)) {
        middle -= 1;
    }
    std::size_t start = middle > window_size / 2 ? middle - window_size / 2 : 0;
    start = std::min(start, state_count - window_size);

    const std::size_t m = 2 * window_size;  // doubled nodes
    Scratch z_buf(m);
    Scratch d_buf(m);
    Scratch c_buf(m);
    double* z = z_buf.data();
    double* d = d_buf.data();
    double* c = c_buf.data();
    for (std::size_t k = 0; k < window_size; ++k) {
        const double zk = seconds(epochs[start + k]);
        z[2 * k] = zk;
        z[2 * k + 1] = zk;
    }

    StateVector out{};
    for (std::size_t comp = 0; comp < 3; ++comp) {
        const double* pos = states + comp * state_count + start;
        const double* vel = states + (comp + 3) * state_count + start;
        // Divided differences over the doubled nodes, computed in place: order
        // k at index j replaces order k - 1 at j, which is read (with j + 1)
        // before it is overwritten.
        for (std::size_t k = 0; k < window_size; ++k) {
            d[2 * k] = pos[k];
            d[2 * k + 1] = pos[k];
        }
        c[0] = d[0];
        for (std::size_t j = 0; j + 1 < m; ++j) {
            // Equal nodes: the first divided difference is the derivative.
            d[j] = (j % 2 == 0) ? vel[j / 2] : (d[j + 1] - d[j]) / (z[j + 1] - z[j]);
        }
        c[1] = d[0];
        for (std::size_t k = 2; k < m; ++k) {
            for (std::size_t j = 0; j + k < m; ++j) {
                d[j] = (d[j + 1] - d[j]) / (z[j + k] - z[j]);
            }
            c[k] = d[0];
        }
        // Newton form and its derivative, highest coefficient first.
        const std::size_t n = m - 1;
        double p = c[n] * (w - z[n - 1]) + c[n - 1];
        double dp = c[n];
        for (std::size_t k = n - 1; k-- > 0;) {
            const double dz = w - z[k];
            dp = dz * dp + p;
            p = dz * p + c[k];
        }
        out[comp] = p;
        out[comp + 3] = dp * kSecondsPerDay;
    }
    return out;
}

void check_interpolation_arguments(std::size_t state_count, std::size_t window_size, double t) {
    if (window_size == 0 || window_size > state_count || !std::isfinite(t)) {
        throw std::invalid_argument(
            "SPK type-13 interpolation requires a finite epoch and a window in [1, state_count]");
    }
}

}  // namespace

StateVector interpolate_type13(const double* epochs_jd, const double* states,
                               std::size_t state_count, std::size_t window_size, double t,
                               Type13Centre centre) {
    check_interpolation_arguments(state_count, window_size, t);
    return hermite_window(epochs_jd, states, state_count, window_size, t,
                          jd_to_seconds_past_j2000(t),
                          [](double jd) { return jd_to_seconds_past_j2000(jd); }, centre);
}

StateVector interpolate_type13_seconds(const double* epoch_seconds, const double* states,
                                       std::size_t state_count, std::size_t window_size,
                                       double t, Type13Centre centre) {
    check_interpolation_arguments(state_count, window_size, t);
    const double w = jd_to_seconds_past_j2000(t);
    return hermite_window(epoch_seconds, states, state_count, window_size, w, w,
                          [](double s) { return s; }, centre);
}

StateVector spk_type13_record(const std::vector<double>& epochs_jd,
                              const std::vector<double>& states, std::size_t state_rows,
                              std::size_t state_cols, std::int64_t window_size, double jd) {
    if (state_rows != 6 || state_cols != epochs_jd.size()) {
        throw std::invalid_argument("Type13 states must have shape (6, epoch_count)");
    }
    const std::uint64_t window = window_size < 0 ? 0 : static_cast<std::uint64_t>(window_size);
    validate_type13_payload("spk_type13_record", epochs_jd, states, window);
    return interpolate_type13(epochs_jd.data(), states.data(), epochs_jd.size(),
                              static_cast<std::size_t>(window), jd);
}

Type13Evaluator::Type13Evaluator(std::vector<double> epochs_jd, std::vector<double> states,
                                 std::uint64_t window_size)
    : epochs_jd_(std::move(epochs_jd)), states_(std::move(states)), window_size_(window_size) {
    validate_type13_payload("Type13Evaluator", epochs_jd_, states_, window_size_);
}

StateVector Type13Evaluator::compute(double t) {
    return interpolate_type13(epochs_jd_.data(), states_.data(), epochs_jd_.size(),
                              static_cast<std::size_t>(window_size_), t);
}

}  // namespace zerin::native
