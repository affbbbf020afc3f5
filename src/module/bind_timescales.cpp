// Python bindings of the timescales folder.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "bindings.hpp"
#include "convert.hpp"
#include "convert_timescales.hpp"
#include "zerin/native/timescales/calendar.hpp"
#include "zerin/native/timescales/earth_rotation.hpp"
#include "zerin/native/timescales/frames.hpp"
#include "zerin/native/timescales/leap_seconds.hpp"
#include "zerin/native/timescales/nutation.hpp"
#include "zerin/native/timescales/tdb.hpp"

namespace zerin::native::binding {

// ---- tt_to_tdb_evaluator ----
void bind_tt_to_tdb_evaluator(py::module_& m) {
    shared_class<TtToTdbEvaluator, IEvaluator>(
        m, "TtToTdbEvaluator",
        "Evaluator taking TT Julian dates: evaluates a TDB evaluator at the converted epoch.")
        .def(py::init<EvaluatorPtr>(), py::arg("raw_tdb_evaluator"))
        .def_static("convert", &tt_to_tdb_jd, py::arg("jd_tt"), "TDB Julian date of a TT Julian date.");
}

// ---- calendar_and_leap_seconds ----
void bind_calendar_and_leap_seconds(py::module_& m) {
    m.def("julian_day", &julian_day, py::arg("year").noconvert(), py::arg("month").noconvert(),
          py::arg("day").noconvert(),
          py::arg("hour") = 0.0,
          "Julian date of a proleptic Gregorian date (astronomical years), plus hour/24.");
    m.def(
        "calendar_from_jd",
        [](double jd) {
            const CalendarDate c = calendar_from_jd(jd);
            return py::make_tuple(c.year, c.month, c.day, c.hour);
        },
        py::arg("jd"), "(year, month, day, hour) of a Julian date, proleptic Gregorian calendar.");
    m.def(
        "load_naif_lsk",
        [](const std::string& path) { without_gil([&] { load_naif_lsk(path); }); },
        py::arg("path"),
          "Read a NAIF leap-seconds kernel and make it the process-wide leap-second model.");
    m.def("jd_utc_to_et_seconds_past_j2000", &jd_utc_to_et_seconds_past_j2000, py::arg("jd_utc"),
          "TDB seconds past J2000 of a UTC Julian date, using the loaded leap-seconds kernel.");
}

// ---- earth_rotation_and_nutation ----
void bind_earth_rotation_and_nutation(py::module_& m) {
    m.def("earth_rotation_angle", &earth_rotation_angle, py::arg("jd_ut"),
          "Earth rotation angle (IERS 2010) in degrees in [0, 360).");
    m.def("greenwich_mean_sidereal_time", &greenwich_mean_sidereal_time, py::arg("jd_ut"),
          "Greenwich mean sidereal time (IAU 2006) in degrees in [0, 360); the epoch serves as UT1 "
          "and TT.");
    m.def("apparent_sidereal_time", &apparent_sidereal_time, py::arg("jd_ut"),
          py::arg("nutation_longitude"), py::arg("obliquity"),
          "Greenwich apparent sidereal time in degrees in [0, 360), from the nutation in longitude "
          "and the obliquity, both in degrees.");
    m.def(
        "set_nutation_2000a_tables",
        [](py::object ls_terms, py::object pl_terms, std::uint64_t ls_j0_count,
           std::uint64_t pl_j0_count) {
            NutationTables tables;
            tables.longitude_terms = read_nutation_rows(ls_terms);
            tables.obliquity_terms = read_nutation_rows(pl_terms);
            tables.longitude_j0_count = ls_j0_count;
            tables.obliquity_j0_count = pl_j0_count;
            set_nutation_2000a_tables(std::move(tables));
        },
        py::arg("ls_terms"), py::arg("pl_terms"), py::arg("ls_j0_count"), py::arg("pl_j0_count"),
        "Register the IAU 2000A nutation series: rows [sin, cos, multipliers...] (microarcseconds; "
        "1 to 14 integer multipliers) of the longitude and obliquity tables and their j=0 row "
        "counts.");
    m.def(
        "nutation_2000a",
        [](double jd_tt) {
            const NutationAngles n = without_gil([&] { return nutation_2000a_degrees(jd_tt); });
            return py::make_tuple(n.dpsi, n.deps);
        },
        py::arg("jd_tt"),
        "IAU 2000A nutation (delta psi, delta epsilon) in degrees at a TT Julian date, from the "
        "registered tables.");
}

// ---- nutation_cache ----
void bind_nutation_cache(py::module_& m) {
    m.def("nutation_2000r06_series_ready", &nutation_2000r06_series_ready,
          "True once nutation tables have been registered.");
    py::class_<NutationEpochCache>(m, "NutationEpochCache",
                                   "Thread-safe map from exact TT epoch to nutation; entries are "
                                   "kept for the life of the object.")
        .def(py::init<>())
        .def("size", &NutationEpochCache::size, "Number of cached epochs.");
}

// ---- aberration_and_frame_bias ----
void bind_aberration_and_frame_bias(py::module_& m) {
    m.def(
        "apply_aberration_velocity",
        [](py::object xyz, py::object velocity) {
            const Vec3 p = read_vec3(xyz);
            const Vec3 v = read_vec3(velocity);
            return vec3_tuple(apply_aberration(p, v));
        },
        py::arg("xyz"), py::arg("velocity"),
        "Annual aberration of a position (km) seen by an observer moving with the given "
        "velocity (km per day); the length of the position is kept.");
    m.def(
        "apply_frame_bias",
        [](py::object xyz) {
            const Vec3 p = read_vec3(xyz);
            return vec3_tuple(apply_frame_bias(p));
        },
        py::arg("xyz"),
        "Rotate an ICRS vector into the mean J2000 dynamical frame (IERS 2010 frame bias, first "
        "order).");
}

// ---- mean_obliquity ----
void bind_mean_obliquity(py::module_& m) {
    m.def("mean_obliquity_p03", &mean_obliquity_p03, py::arg("jd_tt"),
          "IAU 2006 Mean Obliquity (P03 model).");
}

}  // namespace zerin::native::binding
