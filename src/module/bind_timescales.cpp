// Python bindings of the timescales folder.
// A registration step whose names are not built yet registers nothing.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "bindings.hpp"
#include "convert.hpp"
#include "zerin/native/timescales.hpp"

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
    m.def("julian_day", &julian_day, py::arg("year"), py::arg("month"), py::arg("day"),
          py::arg("hour") = 0.0,
          "Julian date of a proleptic Gregorian date (astronomical years), plus hour/24.");
    m.def(
        "calendar_from_jd",
        [](double jd) {
            const CalendarDate c = calendar_from_jd(jd);
            return py::make_tuple(c.year, c.month, c.day, c.hour);
        },
        py::arg("jd"), "(year, month, day, hour) of a Julian date, proleptic Gregorian calendar.");
    m.def("load_naif_lsk", &load_naif_lsk, py::arg("path"),
          "Read a NAIF leap-seconds kernel and make it the process-wide leap-second model.");
    m.def("jd_utc_to_et_seconds_past_j2000", &jd_utc_to_et_seconds_past_j2000, py::arg("jd_utc"),
          "TDB seconds past J2000 of a UTC Julian date, using the loaded leap-seconds kernel.");
}

// ---- earth_rotation_and_nutation ----
void bind_earth_rotation_and_nutation(py::module_& /*m*/) {}

// ---- nutation_cache ----
void bind_nutation_cache(py::module_& /*m*/) {}

// ---- aberration_and_frame_bias ----
void bind_aberration_and_frame_bias(py::module_& /*m*/) {}

// ---- mean_obliquity ----
void bind_mean_obliquity(py::module_& /*m*/) {}

}  // namespace zerin::native::binding
