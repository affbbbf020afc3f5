// Harmograms: harmonic (Fourier) components of sets of ecliptic longitudes,
// the discrete spectrum of an aspect orb function, and their projection over
// a series of time samples.
//
// Angles are degrees. A component's phase is atan2(im, re) in degrees reduced
// to [0, 360) (a rounding result at or within 1e-12 of 360 becomes 0), and 0
// when its amplitude is below 1e-12 or NaN.
#pragma once
// Each function refuses (std::bad_alloc), before any work, a result that could
// not be held in memory together with caller_bytes_per_component more bytes
// per component (what the caller builds from each one afterwards). Long loops
// have cancellation points (zerin/native/geometry/cancellation.hpp).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zerin::native {

struct HarmonicComponent {
    std::int32_t harmonic = 0;
    double amplitude = 0.0;
    double phase_deg = 0.0;
};

// For each harmonic h (in the given order): the mean (or, with raw_sum, the
// sum) of the unit vectors at the longitudes multiplied by h. Throws
// std::invalid_argument "longitudes_deg must not be empty", std::bad_alloc
// when the component list cannot fit in memory.
std::vector<HarmonicComponent> harmogram_compute_components(const std::vector<double>& longitudes_deg,
                                                            const std::vector<std::int32_t>& harmonics,
                                                            bool raw_sum,
                                                            std::uint64_t caller_bytes_per_component = 0);

struct IntensitySpectrum {
    double h0_amplitude = 0.0;
    std::vector<HarmonicComponent> components;  // harmonic_start .. harmonic_stop
};

// Samples the intensity of the aspects of harmonic `harmonic_number` (orb
// orb_width_deg / harmonic_number; modes "top_hat", "gaussian",
// "triangular", "cosine_bell") at sample_count equidistant angles and returns
// the mean and the DFT components harmonic_start .. harmonic_stop.
// Throws std::invalid_argument for harmonic_number < 1 or above 65536, an
// unsupported scaling mode, an orb width that is not finite and >= 0,
// sample_count == 0 or an unknown orb mode met inside an orb;
// std::length_error for sample_count < 0 or above 2^24 (16777216) and for
// harmonic_stop < harmonic_start - 1; std::bad_alloc when the component list
// cannot fit in memory.
IntensitySpectrum harmogram_intensity_components(std::int32_t harmonic_number, std::int32_t harmonic_start,
                                                 std::int32_t harmonic_stop, std::int32_t sample_count,
                                                 const std::string& orb_mode, double orb_width_deg,
                                                 bool include_conjunction, const std::string& orb_scaling_mode,
                                                 double gaussian_width_deg = 0.0,
                                                 bool gaussian_fwhm_mode = false,
                                                 std::uint64_t caller_bytes_per_component = 0);

struct HarmogramTrace {
    std::vector<double> total_strengths;            // one per sample
    std::vector<HarmonicComponent> components;      // samples x harmonics, row-major
    std::size_t harmonic_count = 0;
};

// For each sample: the pair differences of its longitudes (within the source
// set, or source minus target), their harmonic components, and the total
// h0_contribution + sum_k 2 Re(I_k (X_k + i Y_k)) with I_k the intensity
// vector of intensity_components[k]. Throws std::invalid_argument when
// intensity_components is shorter than harmonics or, for two sets, the target
// samples are fewer than the source samples; std::bad_alloc when the result
// cannot fit in memory.
HarmogramTrace harmogram_trace_batch(const std::vector<std::vector<double>>& samples_source_lons,
                                     const std::vector<std::vector<double>>& samples_target_lons,
                                     bool same_source_target, bool ordered, bool include_self, bool raw_sum,
                                     double h0_contribution, const std::vector<std::int32_t>& harmonics,
                                     const std::vector<HarmonicComponent>& intensity_components,
                                     std::uint64_t caller_bytes_per_component = 0);

}  // namespace zerin::native
