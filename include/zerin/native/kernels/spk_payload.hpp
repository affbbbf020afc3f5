// SPK segment payloads read from an open DAF file: types 2 and 3 (Chebyshev
// records) and type 13 (states and epochs).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zerin/native/kernels/daf.hpp"

namespace zerin::native {

// Types 2 and 3: N records of RSIZE doubles (MID, RADIUS, then the
// coefficients of each component, T0 first), followed by INIT, INTLEN, RSIZE
// and N at words end_i - 3 .. end_i.
struct ChebyshevPayload {
    double init = 0.0;    // seconds past J2000
    double intlen = 0.0;  // seconds
    std::int32_t rsize = 0;
    std::int32_t record_count = 0;
    std::int32_t component_count = 0;    // 3 for type 2, 6 for type 3
    std::int32_t coefficient_count = 0;  // (RSIZE - 2) / component_count
    // record after record, row after row; rows T0 first, or highest degree
    // first when read with reverse_rows.
    std::vector<double> coefficients;
};

// Type 13: N states (km, km/s), N epochs, the epoch directory, the window
// word and N. The window word holds the window size minus one, as CSPICE
// writes it (NAIF SPK Required Reading, type 13).
struct Type13Payload {
    std::int32_t state_count = 0;
    std::int32_t window_size = 0;   // the window word + 1: states per interpolation
    std::vector<double> states;     // 6 x N, row by row: value j of state i at j*N + i
    std::vector<double> epochs_jd;  // seconds / 86400.0 + 2451545.0
    // The N epochs as stored: seconds past J2000 TDB. Evaluators built from
    // a file interpolate on these, not on the rounded Julian dates.
    std::vector<double> epoch_seconds;
};

// Reads a type 2 or 3 segment from an open file. Throws std::runtime_error
// with the payload messages ("only SPK type 2 and type 3 payloads are
// supported", "invalid SPK record sizing in segment payload", ...).
ChebyshevPayload read_chebyshev_payload(const RawFile& file, std::int32_t start_i,
                                        std::int32_t end_i, bool little_endian,
                                        std::int32_t data_type, bool reverse_rows);

// Reads a type-13 segment; the path form opens and closes the file itself.
// Throws std::runtime_error "invalid SPK type 13 payload sizing" unless the
// window word is at least 0 (and below the int32 maximum) and N at least 1,
// and the trailer, length and payload messages of the reader.
Type13Payload read_type13_payload(const RawFile& file, std::int32_t start_i, std::int32_t end_i,
                                  bool little_endian);
Type13Payload read_type13_payload(const std::string& path, std::int32_t start_i,
                                  std::int32_t end_i, bool little_endian);

}  // namespace zerin::native
