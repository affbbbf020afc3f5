// Direct-extinction interpolation and response-weight resolution for the
// photometric visibility model. Magnitudes convert to flux ratios by
// 10^(-0.4 m) (Pogson); -0.4 ln 10 = -0.9210340371976184.
#include "zerin/native/visibility/physical_kernels.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace zerin::native {

namespace {

// Finite and either positive or a signed zero.
bool finite_nonnegative(double v) { return std::isfinite(v) && !(v < 0.0); }

// Kahan compensated sum of terms[j] * warp[j] in index order.
double compensated_weighted_sum(const std::vector<double>& terms, const std::vector<double>& warp) {
    // compensation holds the low-order bits lost when y was added to sum and is taken off the next
    // term. warp must be at least as long as terms; an empty terms gives 0.
    double sum = 0.0;
    double compensation = 0.0;
    for (std::size_t j = 0; j < terms.size(); ++j) {
        const double y = terms[j] * warp[j] - compensation;
        const double t = sum + y;
        compensation = (t - sum) - y;
        sum = t;
    }
    return sum;
}

}  // namespace

PhysicalVisibilityDirectExtinctionKernel::PhysicalVisibilityDirectExtinctionKernel(
    std::vector<double> extinction_magnitude, std::uint64_t spectral_bin_count)
    : table_(std::move(extinction_magnitude)), bins_(spectral_bin_count), rows_(0) {
    // bins_ == 0 is tested before the modulo, which would otherwise divide by zero. Storage is
    // row-major, so 12 values with 4 bins make 3 rows.
    if (bins_ == 0 || table_.empty() || table_.size() % bins_ != 0) {
        throw std::invalid_argument("direct-extinction storage must contain complete nonempty rows");
    }
    for (double v : table_) {
        if (!finite_nonnegative(v)) {
            throw std::invalid_argument("direct-extinction storage must be finite and nonnegative");
        }
    }
    rows_ = table_.size() / bins_;
}

PhysicalVisibilityDirectExtinctionKernel::Interpolated
PhysicalVisibilityDirectExtinctionKernel::interpolate(std::uint64_t low, std::uint64_t high,
                                                      double fraction) const {
    // Requires low <= high < rows_ and fraction in [0, 1]; isfinite also catches NaN.
    if (high < low || low >= rows_ || high >= rows_ || !std::isfinite(fraction) || fraction < 0.0 ||
        fraction > 1.0) {
        throw std::out_of_range("direct-extinction interpolation bracket is invalid");
    }
    Interpolated out;
    out.magnitudes.resize(bins_);
    out.transmissions.resize(bins_);
    const double* row_low = table_.data() + low * bins_;
    const double* row_high = table_.data() + high * bins_;
    for (std::uint64_t i = 0; i < bins_; ++i) {
        double m = row_low[i];
        // When low == high the row is copied exactly, whatever fraction is.
        if (low != high) {
            m = m + (row_high[i] - m) * fraction;
        }
        out.magnitudes[i] = m;
        // m = 0 gives transmission 1; m = 2.5 gives 0.1.
        out.transmissions[i] = std::pow(10.0, -0.4 * m);
    }
    return out;
}

ResolvedResponseWeights physical_visibility_resolve_response_weights(
    const std::vector<double>& band_wavelength_nm,
    const std::vector<double>& band_differential_magnitude,
    const std::vector<double>& spectral_bin_start_nm, double base_scotopic_to_photopic_ratio,
    const std::vector<double>& base_photopic, const std::vector<double>& base_scotopic) {
    const std::vector<double>& wl = band_wavelength_nm;
    const std::vector<double>& dm = band_differential_magnitude;
    const std::vector<double>& bins = spectral_bin_start_nm;
    if (wl.size() < 2 || dm.size() != wl.size()) {
        throw std::invalid_argument(
            "band wavelengths and differential magnitudes must have equal length >= 2");
    }
    if (bins.empty() || base_photopic.size() != bins.size() || base_scotopic.size() != bins.size()) {
        throw std::invalid_argument("spectral bins and response weights must have equal nonzero length");
    }
    if (!(std::isfinite(base_scotopic_to_photopic_ratio) && base_scotopic_to_photopic_ratio > 0.0)) {
        throw std::invalid_argument("base scotopic-to-photopic ratio must be positive and finite");
    }
    constexpr const char* kBandMessage =
        "band wavelengths must be finite and strictly increasing; magnitudes must be finite";
    if (!std::isfinite(wl[0]) || !std::isfinite(dm[0])) {
        throw std::invalid_argument(kBandMessage);
    }
    for (std::size_t k = 1; k < wl.size(); ++k) {
        if (!std::isfinite(wl[k]) || !std::isfinite(dm[k]) || !(wl[k] > wl[k - 1])) {
            throw std::invalid_argument(kBandMessage);
        }
    }
    for (std::size_t j = 0; j < bins.size(); ++j) {
        if (!std::isfinite(bins[j]) || !finite_nonnegative(base_photopic[j]) ||
            !finite_nonnegative(base_scotopic[j])) {
            throw std::invalid_argument(
                "spectral bins and response weights must be finite; weights must be nonnegative");
        }
    }

    // Logarithmic colour correction per bin, linear in wavelength between bands.
    std::vector<double> corr(bins.size());
    for (std::size_t j = 0; j < bins.size(); ++j) {
        const double lambda = bins[j];
        // upper_bound finds the first band strictly above lambda. k == 0 means lambda is below
        // wl[0], and k == size means it is at or past the last band, so a bin exactly on wl[0] is
        // accepted but one on the last wavelength is rejected.
        const std::size_t k =
            static_cast<std::size_t>(std::upper_bound(wl.begin(), wl.end(), lambda) - wl.begin());
        if (k == 0 || k == wl.size()) {
            throw std::out_of_range("spectral wavelength is outside the color-warp domain");
        }
        // Linear in wavelength. Example: wl {400, 500}, dm {0, 1}, lambda 450 gives k = 1, d = 0.5
        // and corr = -0.4605.
        const double d =
            dm[k - 1] + (dm[k] - dm[k - 1]) * ((lambda - wl[k - 1]) / (wl[k] - wl[k - 1]));
        // corr is the natural log of the flux factor 10^(-0.4 d).
        corr[j] = d * -0.9210340371976184;
        if (!std::isfinite(corr[j])) {
            throw std::runtime_error("color warp produced a nonfinite logarithmic correction");
        }
    }

    // Shifting by the maximum makes the largest warp exactly 1, so exp cannot overflow. The common
    // factor cancels in the normalisations and the ratio below.
    double c_max = corr[0];
    for (std::size_t j = 1; j < corr.size(); ++j) {
        if (corr[j] > c_max) {
            c_max = corr[j];
        }
    }
    std::vector<double> warp(corr.size());
    for (std::size_t j = 0; j < corr.size(); ++j) {
        warp[j] = std::exp(corr[j] - c_max);
    }

    // All-zero weights, or warps that underflow to zero, give a zero integral and throw.
    const double photopic_integral = compensated_weighted_sum(base_photopic, warp);
    const double scotopic_integral = compensated_weighted_sum(base_scotopic, warp);
    if (!(std::isfinite(photopic_integral) && photopic_integral > 0.0 &&
          std::isfinite(scotopic_integral) && scotopic_integral > 0.0)) {
        throw std::runtime_error("resolved response integral is nonpositive or nonfinite");
    }
    // The base ratio is rescaled by how the warp changes the scotopic integral relative to the
    // photopic one.
    const double ratio = base_scotopic_to_photopic_ratio * scotopic_integral / photopic_integral;
    if (!(std::isfinite(ratio) && ratio > 0.0)) {
        throw std::runtime_error("resolved scotopic-to-photopic ratio is nonpositive or nonfinite");
    }

    ResolvedResponseWeights out;
    out.scotopic_to_photopic_ratio = ratio;
    out.photopic.resize(bins.size());
    out.scotopic.resize(bins.size());
    // Each output vector sums to 1 up to rounding, because each is divided by its own compensated
    // integral.
    for (std::size_t j = 0; j < bins.size(); ++j) {
        out.photopic[j] = base_photopic[j] * warp[j] / photopic_integral;
        out.scotopic[j] = base_scotopic[j] * warp[j] / scotopic_integral;
    }
    return out;
}

}  // namespace zerin::native
