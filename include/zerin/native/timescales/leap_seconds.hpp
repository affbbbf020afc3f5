// NAIF leap-seconds kernels (LSK) and UTC to TDB seconds past J2000.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "zerin/native/timescales/tdb.hpp"

namespace zerin::native {

// One row of DELTET/DELTA_AT: from 0h UTC of jd_utc on, TAI - UTC = delta_at.
struct DeltaAtEntry {
    double jd_utc = 0.0;
    double delta_at = 0.0;
};

// The DELTET variables of a NAIF leap-seconds kernel (NAIF "Time" required
// reading), with the values NAIF publishes as defaults.
struct NaifLskModel {
    double delta_t_a = kNaifDeltaTA;  // TT - TAI, s
    double k = kNaifTdbK;             // amplitude of TDB - TT, s
    double eb = kNaifTdbEb;           // eccentricity of the Earth-Moon barycentre orbit
    double m0 = kNaifTdbM0;           // mean anomaly at J2000, rad
    double m1 = kNaifTdbM1;           // mean anomaly rate, rad/s
    std::vector<DeltaAtEntry> entries;  // file order (strictly ascending dates)
    bool loaded = false;
    std::string path;
};

// Parses an LSK text file into a fresh model without installing it. Throws
// std::runtime_error for unreadable files and malformed DELTET/DELTA_AT
// content, std::invalid_argument / std::out_of_range for numbers that do
// not parse or do not fit; every message ends with the offending text.
NaifLskModel parse_naif_lsk(const std::string& path);

// Parses the file and, only if that succeeded, replaces the process-wide
// leap-second model under its mutex.
void load_naif_lsk(const std::string& path);

// TDB seconds past J2000 TDB of a UTC Julian date, under the model's mutex.
// Throws std::runtime_error before any load or before the first row's date.
double jd_utc_to_et_seconds_past_j2000(double jd_utc);

// The same conversion for n epochs, element by element (each result equals
// the one-epoch call bit for bit), under one hold of the model's mutex. Stops
// at the first failing epoch with that epoch's error; et_out is then partly
// written. Polls cancellation_point every 4096 epochs.
void jd_utc_to_et_seconds_past_j2000(const double* jd_utc, std::size_t n, double* et_out);

}  // namespace zerin::native
