// Harmonic analysis of longitude sets and aspect orb functions.
//
// The components are direct sums (no FFT): sample and harmonic counts are
// small, and the stated summation order keeps results reproducible to the bit.
#include "zerin/native/astrology/harmograms.hpp"

#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "zerin/native/astrology/input_checks.hpp"
#include "zerin/native/geometry/angles.hpp"
#include "zerin/native/geometry/cancellation.hpp"

namespace zerin::native {

namespace {

// Phase of (re, im) in degrees by the component rule.
double phase_deg(double amplitude, double re, double im) {
    if (!(amplitude >= 1e-12)) return 0.0;
    double p = reduce_degrees_strict(std::atan2(im, re) * kRadToDeg);
    if (360.0 - p < 1e-12) p = 0.0;
    return p;
}

HarmonicComponent component(std::int32_t harmonic, double re, double im) {
    const double amplitude = std::hypot(re, im);
    return HarmonicComponent{harmonic, amplitude, phase_deg(amplitude, re, im)};
}


// Largest accepted sample count: 2^24 samples, 0.28 arcseconds apart.
constexpr std::int32_t kMaxSampleCount = 16777216;
// Aspects of one harmonic: 65536 (a spacing of 20 arcseconds) is far past any
// chart use and keeps the orb function to milliseconds per sample.
constexpr std::int32_t kMaxHarmonicNumber = 65536;

// Difference of two longitudes reduced to [0, 360).
double difference(double a, double b) { return reduce_degrees_strict(a - b); }

enum class OrbMode { TopHat, Gaussian, Triangular, CosineBell, Unknown };

OrbMode parse_orb_mode(const std::string& mode) {
    if (mode == "top_hat") return OrbMode::TopHat;
    if (mode == "gaussian") return OrbMode::Gaussian;
    if (mode == "triangular") return OrbMode::Triangular;
    if (mode == "cosine_bell") return OrbMode::CosineBell;
    return OrbMode::Unknown;
}

// The orb function: the largest contribution of the aspects at the sample
// angle x (degrees), 0 outside every orb.
class OrbFunction {
public:
    OrbFunction(std::int32_t harmonic_number, const std::string& orb_mode, double orb_width_deg,
                bool include_conjunction, double gaussian_width_deg, bool gaussian_fwhm_mode)
        : mode_(parse_orb_mode(orb_mode)), mode_name_(orb_mode) {
        const double n = static_cast<double>(harmonic_number);
        const double spacing = 360.0 / n;
        for (std::int32_t j = include_conjunction ? 0 : 1; j < harmonic_number; ++j) {
            aspects_.push_back(static_cast<double>(j) * spacing);
        }
        if (mode_ == OrbMode::Gaussian) {
            sigma_ = gaussian_width_deg / n;
            if (gaussian_fwhm_mode) sigma_ = sigma_ / 2.3548200450309493;  // FWHM / sigma
        }
        orb_ = orb_width_deg / n;
    }

    OrbMode mode() const { return mode_; }

    double operator()(double x) const {
        double s = 0.0;
        for (const double a : aspects_) {
            const double d = difference(x, a);
            const double m = std::fabs(d < 180.0 ? d : d - 360.0);
            if (!(m <= orb_)) continue;
            const double v = contribution(m);
            if (v > s) s = v;
        }
        return s;
    }

private:
    double contribution(double m) const {
        switch (mode_) {
            case OrbMode::TopHat:
                return 1.0;
            case OrbMode::Gaussian: {
                const double q = m / sigma_;
                return std::exp(-0.5 * (q * q));
            }
            case OrbMode::Triangular:
                return 1.0 - m / orb_;
            case OrbMode::CosineBell:
                return (std::cos(m * kPi / orb_) + 1.0) * 0.5;
            case OrbMode::Unknown:
                break;
        }
        throw std::invalid_argument("unknown orb_mode: " + mode_name_);
    }

    OrbMode mode_;
    std::string mode_name_;
    std::vector<double> aspects_;
    double sigma_ = 0.0;
    double orb_ = 0.0;
};

// Harmonic sums of a list of angles: X = sum cos((d h) pi/180), Y likewise.
struct HarmonicSum {
    double x = 0.0;
    double y = 0.0;
};

HarmonicSum harmonic_sum(const std::vector<double>& angles, std::int32_t harmonic) {
    const double h = static_cast<double>(harmonic);
    HarmonicSum s;
    // A sum may run over millions of pair differences: a cancellation point
    // every 4096 terms.
    for (std::size_t i = 0; i < angles.size(); ++i) {
        cancellation_point_every(i);
        const double a = angles[i];
        const double t = (a * h) * kDegToRad;
        s.x += std::cos(t);
        s.y += std::sin(t);
    }
    return s;
}

// Number of pair differences of a sample with m source and t target
// longitudes (t = m for one set), saturating instead of overflowing.
std::uint64_t pair_count(std::uint64_t m, std::uint64_t t, bool same, bool ordered, bool include_self) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    if (m != 0 && t > kMax / m) return kMax;
    if (same && !ordered) return include_self ? (m * (m + 1)) / 2 : (m * (m - (m != 0 ? 1 : 0))) / 2;
    if (same && !include_self) return m * t - m;
    return m * t;
}

// The pair differences of one sample, in this order: unordered pairs a < b
// (a <= b with include_self) within one set; otherwise every (a, b) of source
// x target, skipping a == b within one set unless include_self.
void collect_differences(const std::vector<double>& source, const std::vector<double>& target, bool same,
                         bool ordered, bool include_self, std::vector<double>& out) {
    out.clear();
    const std::size_t m = source.size();
    if (same && !ordered) {
        for (std::size_t a = 0; a < m; ++a) {
            for (std::size_t b = include_self ? a : a + 1; b < m; ++b) out.push_back(difference(source[a], source[b]));
        }
        return;
    }
    const std::vector<double>& t = same ? source : target;
    for (std::size_t a = 0; a < m; ++a) {
        for (std::size_t b = 0; b < t.size(); ++b) {
            if (same && !include_self && b == a) continue;
            out.push_back(difference(source[a], t[b]));
        }
    }
}

}  // namespace

std::vector<HarmonicComponent> harmogram_compute_components(const std::vector<double>& longitudes_deg,
                                                            const std::vector<std::int32_t>& harmonics,
                                                            bool raw_sum,
                                                            std::uint64_t caller_bytes_per_component) {
    if (longitudes_deg.empty()) throw std::invalid_argument("longitudes_deg must not be empty");
    const double n = static_cast<double>(longitudes_deg.size());
    require_allocatable(harmonics.size(), sizeof(HarmonicComponent) + caller_bytes_per_component);
    std::vector<HarmonicComponent> out;
    out.reserve(harmonics.size());
    for (const std::int32_t h : harmonics) {
        cancellation_point();
        HarmonicSum s = harmonic_sum(longitudes_deg, h);
        if (!raw_sum) {
            s.x /= n;
            s.y /= n;
        }
        out.push_back(component(h, s.x, s.y));
    }
    return out;
}

IntensitySpectrum harmogram_intensity_components(std::int32_t harmonic_number, std::int32_t harmonic_start,
                                                 std::int32_t harmonic_stop, std::int32_t sample_count,
                                                 const std::string& orb_mode, double orb_width_deg,
                                                 bool include_conjunction, const std::string& orb_scaling_mode,
                                                 double gaussian_width_deg, bool gaussian_fwhm_mode,
                                                 std::uint64_t caller_bytes_per_component) {
    if (harmonic_number < 1) throw std::invalid_argument("harmonic_number must be positive");
    // One aspect per harmonic step is held and tried at every sample.
    if (harmonic_number > kMaxHarmonicNumber) {
        throw std::invalid_argument("harmonic_number must not exceed " + std::to_string(kMaxHarmonicNumber));
    }
    if (orb_scaling_mode != "equated_to_harmonic_one") {
        throw std::invalid_argument("unsupported orb_scaling_mode: " + orb_scaling_mode);
    }
    // A NaN or negative orb matches no sample: an all-zero spectrum that
    // looks like a real answer.
    if (!(std::isfinite(orb_width_deg) && orb_width_deg >= 0.0)) {
        throw std::invalid_argument("orb_width_deg must be finite and non-negative");
    }
    if (sample_count < 0) throw std::length_error("sample_count must be positive");
    // No samples: the mean and every component would be 0/0.
    if (sample_count == 0) throw std::invalid_argument("sample_count must be positive");
    // The samples are streamed, not stored, so no count is refused for want
    // of memory; a bound keeps one call to seconds per harmonic instead of
    // the minutes to hours an absurd count would hold the calling thread.
    if (sample_count > kMaxSampleCount) {
        throw std::length_error("sample_count must not exceed " + std::to_string(kMaxSampleCount));
    }
    const OrbFunction orb(harmonic_number, orb_mode, orb_width_deg, include_conjunction, gaussian_width_deg,
                          gaussian_fwhm_mode);
    const double n = static_cast<double>(sample_count);
    // Sample angle k 360 / N, with k 360 formed in double (exact below 2^44).
    const auto angle = [n](std::int32_t k) { return (static_cast<double>(k) * 360.0) / n; };

    // Sampling comes before the harmonic range: an unknown orb mode met inside
    // an orb is the error to report, ahead of a bad or oversized range. A
    // known mode cannot fail there.
    if (orb.mode() == OrbMode::Unknown) {
        for (std::int32_t k = 0; k < sample_count; ++k) {
            cancellation_point_every(static_cast<std::size_t>(k));
            orb(angle(k));
        }
    }
    const std::int64_t count = static_cast<std::int64_t>(harmonic_stop) - harmonic_start + 1;
    if (count < 0) throw std::length_error("harmonic_stop must not be below harmonic_start - 1");
    require_allocatable(static_cast<std::uint64_t>(count), sizeof(HarmonicComponent) + caller_bytes_per_component);

    // Samples outer, harmonics inner: each harmonic's sums still run in
    // sample order, and no buffer of samples is needed however many there are.
    std::vector<double> re(static_cast<std::size_t>(count), 0.0);
    std::vector<double> im(static_cast<std::size_t>(count), 0.0);
    std::vector<double> minus_h(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < minus_h.size(); ++i) {
        minus_h[i] = -static_cast<double>(static_cast<std::int64_t>(harmonic_start) + static_cast<std::int64_t>(i));
    }
    double total = 0.0;
    for (std::int32_t k = 0; k < sample_count; ++k) {
        cancellation_point_every(static_cast<std::size_t>(k));
        const double x = angle(k);
        const double s = orb(x);
        total += s;
        // A zero sample adds (+-)0 to every sum: nothing to accumulate.
        if (s == 0.0) continue;
        const double x_rad = x * kDegToRad;
        for (std::size_t i = 0; i < minus_h.size(); ++i) {
            const double theta = x_rad * minus_h[i];
            re[i] += s * std::cos(theta);
            im[i] += s * std::sin(theta);
        }
    }

    IntensitySpectrum out;
    const double inv_n = 1.0 / n;
    out.components.reserve(minus_h.size());
    for (std::size_t i = 0; i < minus_h.size(); ++i) {
        const auto h = static_cast<std::int32_t>(static_cast<std::int64_t>(harmonic_start) + static_cast<std::int64_t>(i));
        out.components.push_back(component(h, re[i] * inv_n, im[i] * inv_n));
    }
    out.h0_amplitude = total / n;
    return out;
}

HarmogramTrace harmogram_trace_batch(const std::vector<std::vector<double>>& samples_source_lons,
                                     const std::vector<std::vector<double>>& samples_target_lons,
                                     bool same_source_target, bool ordered, bool include_self, bool raw_sum,
                                     double h0_contribution, const std::vector<std::int32_t>& harmonics,
                                     const std::vector<HarmonicComponent>& intensity_components,
                                     std::uint64_t caller_bytes_per_component) {
    const std::size_t n = samples_source_lons.size();
    const std::size_t hcount = harmonics.size();
    if (intensity_components.size() < hcount) {
        throw std::invalid_argument("intensity_components must have at least as many entries as harmonics");
    }
    if (!same_source_target && samples_target_lons.size() < n) {
        throw std::invalid_argument(
            "samples_target_lons must have at least as many samples as samples_source_lons");
    }
    if (hcount != 0 && n > std::numeric_limits<std::uint64_t>::max() / hcount) throw std::bad_alloc();
    require_allocatable(static_cast<std::uint64_t>(n) * hcount,
                        sizeof(HarmonicComponent) + caller_bytes_per_component);

    // Intensity vectors A (cos phi, sin phi); NaN for a NaN or negative amplitude.
    std::vector<HarmonicSum> intensity(hcount);
    for (std::size_t k = 0; k < hcount; ++k) {
        const double a = intensity_components[k].amplitude;
        const double phi = intensity_components[k].phase_deg * kDegToRad;
        if (std::isnan(a) || a < 0.0) {
            intensity[k] = HarmonicSum{std::nan(""), std::nan("")};
        } else {
            intensity[k] = HarmonicSum{a * std::cos(phi), a * std::sin(phi)};
        }
    }

    HarmogramTrace out;
    out.harmonic_count = hcount;
    out.total_strengths.assign(n, h0_contribution);
    out.components.resize(n * hcount);
    std::vector<double> diffs;
    for (std::size_t s = 0; s < n; ++s) {
        cancellation_point();
        const std::vector<double>& source = samples_source_lons[s];
        const std::vector<double>& target = same_source_target ? source : samples_target_lons[s];
        const std::uint64_t pairs =
            pair_count(source.size(), target.size(), same_source_target, ordered, include_self);
        require_allocatable(pairs, sizeof(double));
        diffs.reserve(static_cast<std::size_t>(pairs));  // no doubling growth past the exact size
        collect_differences(source, target, same_source_target, ordered, include_self, diffs);
        HarmonicComponent* row = out.components.data() + s * hcount;
        if (diffs.empty()) {
            for (std::size_t k = 0; k < hcount; ++k) row[k] = HarmonicComponent{harmonics[k], 0.0, 0.0};
            continue;
        }
        const double w = raw_sum ? 1.0 : 1.0 / static_cast<double>(diffs.size());
        double total = h0_contribution;
        for (std::size_t k = 0; k < hcount; ++k) {
            const HarmonicSum sum = harmonic_sum(diffs, harmonics[k]);
            const double x = w * sum.x;
            const double y = w * sum.y;
            row[k] = component(harmonics[k], x, y);
            total += 2.0 * (intensity[k].x * x - intensity[k].y * y);
        }
        out.total_strengths[s] = total;
    }
    return out;
}

}  // namespace zerin::native
