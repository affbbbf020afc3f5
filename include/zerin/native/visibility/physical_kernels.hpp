// Numerical kernels of a photometric visibility model: interpolation of a
// direct-extinction table (magnitudes per spectral bin and tabulated
// condition) and the resolution of photopic/scotopic response weights under a
// colour warp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zerin::native {

// Row-major table of extinction magnitudes, spectral_bin_count bins per row.
class PhysicalVisibilityDirectExtinctionKernel {
public:
    // Throws std::invalid_argument for an incomplete shape or a value that
    // is negative (other than -0.0) or not finite.
    PhysicalVisibilityDirectExtinctionKernel(std::vector<double> extinction_magnitude,
                                             std::uint64_t spectral_bin_count);

    struct Interpolated {
        std::vector<double> magnitudes;
        std::vector<double> transmissions;  // 10^(-0.4 m)
    };

    // Rows low and high blended by fraction. Throws std::out_of_range
    // "direct-extinction interpolation bracket is invalid" unless
    // low <= high < rows and 0 <= fraction <= 1.
    Interpolated interpolate(std::uint64_t low, std::uint64_t high, double fraction) const;

    std::uint64_t spectral_bin_count() const { return bins_; }
    std::uint64_t row_count() const { return rows_; }

private:
    std::vector<double> table_;
    std::uint64_t bins_;
    std::uint64_t rows_;
};

struct ResolvedResponseWeights {
    double scotopic_to_photopic_ratio = 0.0;
    std::vector<double> photopic;
    std::vector<double> scotopic;
};

// Photopic and scotopic weights per spectral bin warped by the differential
// magnitudes interpolated over the band wavelengths (nm), each normalised to
// sum 1, with the ratio base_ratio * S / P of the warped integrals.
ResolvedResponseWeights physical_visibility_resolve_response_weights(
    const std::vector<double>& band_wavelength_nm,
    const std::vector<double>& band_differential_magnitude,
    const std::vector<double>& spectral_bin_start_nm, double base_scotopic_to_photopic_ratio,
    const std::vector<double>& base_photopic, const std::vector<double>& base_scotopic);

}  // namespace zerin::native
