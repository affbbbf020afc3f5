// Python bindings of the timescales folder.
//
// The per-instant functions (julian_day, calendar_from_jd,
// jd_utc_to_et_seconds_past_j2000, TtToTdbEvaluator.convert,
// earth_rotation_angle, greenwich_mean_sidereal_time, mean_obliquity_p03) also
// have an array form, registered as an overload before the scalar one: it
// takes one-dimensional arrays (buffers of at least one dimension; scalars and
// NumPy scalars still reach the scalar form), reads them in place, writes into
// the keyword-only `out` (or a new NumPy array) with the interpreter lock
// released, and gives each element bit for bit as the scalar form does.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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

namespace {

// Registers the array form of a per-instant function f(double) -> double as
// an overload of `name` (before the scalar form): a one-dimensional float64
// array in, out= (or a new NumPy array) filled with the lock released.
void def_array_form(py::module_& m, const char* name, const char* arg, const char* result, double (*f)(double)) {
    // The docstring is assembled once per registration from result, so each caller below gets its
    // own text naming what its function returns, while the rest of the wording is shared.
    const std::string doc = std::string("Array form: ") + result +
                            " for each element of a one-dimensional float64 array, written into out\n"
                            "(float64, shape (n,); a new NumPy array when out is None) with the interpreter lock\n"
                            "released. On an error the contents of out are unspecified.";
    // The lambda keeps name and arg as raw pointers and f as a plain function pointer, so name and
    // arg must outlive the module. Every caller in this file passes string literals, which do.
    m.def(
        name, [name, arg, f](const ArrayArg& values, const py::object& out) {
            // The lambda only forwards: the call name and argument name travel with f into
            // map_array, the same helper TtToTdbEvaluator.convert uses below.
            return map_array(name, arg, values, out, f);
        },
        py::arg(arg), py::kw_only(), py::arg("out") = py::none(), doc.c_str());
}

}  // namespace

// ---- tt_to_tdb_evaluator ----
void bind_tt_to_tdb_evaluator(py::module_& m) {
    // Registered with IEvaluator as its base, so a TtToTdbEvaluator can be handed to any binding
    // that takes an evaluator. Its constructor takes the wrapped evaluator as an EvaluatorPtr.
    shared_class<TtToTdbEvaluator, IEvaluator>(
        m, "TtToTdbEvaluator",
        "Evaluator taking TT Julian dates: evaluates a TDB evaluator at the converted epoch.")
        .def(py::init<EvaluatorPtr>(), py::arg("raw_tdb_evaluator"))
        .def_static(
            "convert",
            [](const ArrayArg& jd_tt, const py::object& out) {
                // Static and stateless: no evaluator instance is needed, only the free function
                // tt_to_tdb_jd, which the scalar overload below also binds directly under the same
                // name.
                return map_array("TtToTdbEvaluator.convert", "jd_tt", jd_tt, out, tt_to_tdb_jd);
            },
            py::arg("jd_tt"), py::kw_only(), py::arg("out") = py::none(),
            "Array form: the TDB Julian date of each TT Julian date of a one-dimensional float64 array,\n"
            "written into out (float64, shape (n,); a new NumPy array when out is None) with the\n"
            "interpreter lock released. On an error the contents of out are unspecified.")
        .def_static("convert", &tt_to_tdb_jd, py::arg("jd_tt"), "TDB Julian date of a TT Julian date.");
}

// ---- calendar_and_leap_seconds ----
void bind_calendar_and_leap_seconds(py::module_& m) {
    // year, month and day are each taken as ArrayArg. hour is left a plain object because it may
    // be either one number for every date or an array of its own.
    m.def(
        "julian_day",
        [](const ArrayArg& year, const ArrayArg& month, const ArrayArg& day, const py::object& hour,
           const py::object& out) {
            // Each column is read into its own std::vector<int> while the lock is held. Lengths
            // are compared only after all three are read, so a bad element type is reported before
            // a length mismatch.
            const std::vector<int> years = read_int_column(year, "julian_day", "year");
            const std::vector<int> months = read_int_column(month, "julian_day", "month");
            const std::vector<int> days = read_int_column(day, "julian_day", "day");
            const std::size_t n = years.size();
            // For example, years of length 3 with days of length 2 raise std::invalid_argument,
            // which pybind11 turns into ValueError; nothing has been written to out at that point.
            if (months.size() != n || days.size() != n) {
                throw std::invalid_argument("julian_day: year, month and day arrays must have the same length");
            }
            std::optional<FloatColumn> hours;
            double hour_all = 0.0;
            // A Python float or int (bool included, as an int subclass) is cast once into hour_all
            // and applies to every date; hour=12 adds the same 12.0 to each. Anything else goes to
            // the array branch.
            if (PyFloat_Check(hour.ptr()) || PyLong_Check(hour.ptr())) {
                hour_all = hour.cast<double>();
            } else {
                // The cast to ArrayArg raises if hour is neither a number nor array-like.
                // FloatColumn then reads it as float64, given the names julian_day and hour.
                hours.emplace(py::cast<ArrayArg>(hour), "julian_day", "hour");
                if (hours->size() != n) {
                    throw std::invalid_argument("julian_day: hour array must have the length of the dates");
                }
            }
            // out is checked or created only after every input has passed its checks, and always
            // with shape (n,).
            const OutBuffer result = out_or_new(out, {n}, "julian_day");
            // hour_values is null exactly when hour was a scalar. julian_days receives both it and
            // hour_all, with hour_all left at 0.0 whenever the hour array is used.
            const double* hour_values = hours ? hours->data() : nullptr;
            double* target = result.doubles();
            // All pointers are taken before the lock is released, because Python objects may not
            // be touched without it. The vectors and buffers stay alive in this scope until the
            // call returns.
            without_gil_interruptible([&] {
                julian_days(years.data(), months.data(), days.data(), hour_values, hour_all, n, target);
            });
            return result.object();
        },
        py::arg("year"), py::arg("month"), py::arg("day"), py::arg("hour") = 0.0, py::kw_only(),
        py::arg("out") = py::none(),
        "Array form: Julian dates of one-dimensional int32/int64 arrays of years, months and days\n"
        "(proleptic Gregorian, astronomical years), plus hour/24 (a float for every date or a float64\n"
        "array), written into out (float64, shape (n,); a new NumPy array when out is None) with the\n"
        "interpreter lock released. On an error the contents of out are unspecified.");
    // Scalar overload: noconvert keeps pybind11 from applying implicit conversions to year, month
    // and day in this form.
    m.def("julian_day", &julian_day, py::arg("year").noconvert(), py::arg("month").noconvert(),
          py::arg("day").noconvert(),
          py::arg("hour") = 0.0,
          "Julian date of a proleptic Gregorian date (astronomical years), plus hour/24.");
    m.def(
        "calendar_from_jd",
        [](const ArrayArg& jd, const py::object& out, const py::object& hour_out) {
            const FloatColumn jds(jd, "calendar_from_jd", "jd");
            const std::size_t n = jds.size();
            // The dates come back as one int64 array of shape (3, n), so year, month and day are
            // three rows rather than n triples. hour_out is a separate float64 buffer, passed with
            // its own keyword name.
            const OutBuffer ymd = out_or_new(out, {3, n}, "calendar_from_jd", Element::int64);
            const OutBuffer hours = out_or_new(hour_out, {n}, "calendar_from_jd", Element::float64, "hour_out");
            std::int64_t* ymd_target = ymd.int64s();
            double* hour_target = hours.doubles();
            // Both buffers are filled by a single call with the lock released. If that call fails,
            // either buffer may be partly written.
            without_gil_interruptible([&] { calendars_from_jds(jds.data(), n, ymd_target, hour_target); });
            return py::make_tuple(ymd.object(), hours.object());
        },
        py::arg("jd"), py::kw_only(), py::arg("out") = py::none(), py::arg("hour_out") = py::none(),
        "Array form: calendar dates of a one-dimensional float64 array of Julian dates. Returns\n"
        "(out, hour_out): out (int64, shape (3, n)) holds the year, month and day rows, hour_out\n"
        "(float64, shape (n,)) the hours; each is a new NumPy array when not given. The interpreter\n"
        "lock is released while they are filled. On an error their contents are unspecified.");
    m.def(
        "calendar_from_jd",
        [](double jd) {
            // The scalar form returns a flat 4-tuple rather than the two arrays of the array form,
            // so code switching between forms must unpack differently.
            const CalendarDate c = calendar_from_jd(jd);
            return py::make_tuple(c.year, c.month, c.day, c.hour);
        },
        py::arg("jd"), "(year, month, day, hour) of a Julian date, proleptic Gregorian calendar.");
    // Reading the kernel file happens with the lock released through plain without_gil, which,
    // unlike the array loops in this file, is not the interruptible variant.
    m.def(
        "load_naif_lsk",
        [](const std::string& path) { without_gil([&] { load_naif_lsk(path); }); },
        py::arg("path"),
          "Read a NAIF leap-seconds kernel and make it the process-wide leap-second model.");
    m.def(
        "jd_utc_to_et_seconds_past_j2000",
        [](const ArrayArg& jd_utc, const py::object& out) {
            // jds.size() sets both the shape given to out_or_new and the element count of the
            // loop, so the two always agree.
            const FloatColumn jds(jd_utc, "jd_utc_to_et_seconds_past_j2000", "jd_utc");
            const OutBuffer result = out_or_new(out, {jds.size()}, "jd_utc_to_et_seconds_past_j2000");
            double* target = result.doubles();
            without_gil_interruptible(
                [&] { jd_utc_to_et_seconds_past_j2000(jds.data(), jds.size(), target); });
            return result.object();
        },
        py::arg("jd_utc"), py::kw_only(), py::arg("out") = py::none(),
        "Array form: TDB seconds past J2000 of each UTC Julian date of a one-dimensional float64\n"
        "array, written into out (float64, shape (n,); a new NumPy array when out is None) with the\n"
        "interpreter lock released, under one hold of the leap-second model. On an error the\n"
        "contents of out are unspecified.");
    // The static_cast selects the double(double) overload of jd_utc_to_et_seconds_past_j2000. The
    // same name also has the pointer, count and target form called above, so the bare address
    // would be ambiguous.
    m.def("jd_utc_to_et_seconds_past_j2000",
          static_cast<double (*)(double)>(&jd_utc_to_et_seconds_past_j2000), py::arg("jd_utc"),
          "TDB seconds past J2000 of a UTC Julian date, using the loaded leap-seconds kernel.");
}

// ---- earth_rotation_and_nutation ----
void bind_earth_rotation_and_nutation(py::module_& m) {
    // Each def_array_form call precedes the m.def of the same name and uses the same argument
    // name, jd_ut, so keyword calls reach either overload.
    def_array_form(m, "earth_rotation_angle", "jd_ut", "the Earth rotation angle in degrees",
                   &earth_rotation_angle);
    m.def("earth_rotation_angle", &earth_rotation_angle, py::arg("jd_ut"),
          "Earth rotation angle (IERS 2010) in degrees in [0, 360).");
    def_array_form(m, "greenwich_mean_sidereal_time", "jd_ut", "the Greenwich mean sidereal time in degrees",
                   &greenwich_mean_sidereal_time);
    m.def("greenwich_mean_sidereal_time", &greenwich_mean_sidereal_time, py::arg("jd_ut"),
          "Greenwich mean sidereal time (IAU 2006) in degrees in [0, 360); the epoch serves as UT1 "
          "and TT.");
    // apparent_sidereal_time has only a scalar form. The caller supplies its nutation in longitude
    // and its obliquity as plain doubles.
    m.def("apparent_sidereal_time", &apparent_sidereal_time, py::arg("jd_ut"),
          py::arg("nutation_longitude"), py::arg("obliquity"),
          "Greenwich apparent sidereal time in degrees in [0, 360), from the nutation in longitude "
          "and the obliquity, both in degrees.");
    // ls_terms fills longitude_terms and pl_terms fills obliquity_terms, each with its j=0 row
    // count. Both tables are built in full before set_nutation_2000a_tables is called, so a
    // read_nutation_rows failure on either leaves this call with nothing registered.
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
        [](const ArrayArg& jd_tt, const py::object& out, const py::object& rates_out) {
            const char* name = "nutation_2000a";
            const FloatColumn epochs(jd_tt, name, "jd_tt");
            const std::size_t n = epochs.size();
            // out has shape (n, 2) and is filled row by row: slot 2i holds delta psi and slot 2i+1
            // delta epsilon. For n = 3 the six doubles run psi0, eps0, psi1, eps1, psi2, eps2.
            const OutBuffer result = out_or_new(out, {n, 2}, name);
            double* values = result.doubles();
            // Without rates_out, the angles go straight from nutation_2000a_degrees_many into out.
            // The derivative series is evaluated only when rates_out is given.
            if (rates_out.is_none()) {
                without_gil_interruptible([&] { nutation_2000a_degrees_many(epochs.data(), n, values); });
                return result.object();
            }
            // rates_out is known not to be None here, so it is wrapped with OutBuffer directly
            // rather than through out_or_new, and no new array is made for it.
            const OutBuffer rates(rates_out, {n, 2}, name, Element::float64, "rates_out");
            // The two buffers are checked against each other before any element is written, since
            // the loop below writes every slot of each.
            refuse_shared_outputs(result, "out", rates, "rates_out", name);
            double* rate_values = rates.doubles();
            without_gil_interruptible([&] {
                // The radian angles and their derivatives go through two temporary vectors of n
                // entries, allocated after the lock is released. They are then scaled by kRadToDeg
                // into the same interleaved layout used for out and rates_out.
                std::vector<NutationAngles> angles(n);
                std::vector<NutationAngles> derivatives(n);
                nutation_2000a_rates_many(epochs.data(), n, angles.data(), derivatives.data());
                for (std::size_t i = 0; i < n; ++i) {
                    values[2 * i] = angles[i].dpsi * kRadToDeg;
                    values[2 * i + 1] = angles[i].deps * kRadToDeg;
                    rate_values[2 * i] = derivatives[i].dpsi * kRadToDeg;
                    rate_values[2 * i + 1] = derivatives[i].deps * kRadToDeg;
                }
            });
            return result.object();
        },
        py::arg("jd_tt"), py::kw_only(), py::arg("out") = py::none(), py::arg("rates_out") = py::none(),
        "Array form: nutation_2000a of each TT Julian date of a one-dimensional float64 array (read\n"
        "in place), row i of out (float64, shape (n, 2); a new NumPy array when out is None) being\n"
        "(delta psi, delta epsilon) in degrees, bit for bit the scalar call. The epochs are computed\n"
        "together with the interpreter lock released; returns out. rates_out (keyword; float64,\n"
        "shape (n, 2)), when given, receives the time derivatives (d delta psi/dt, d delta\n"
        "epsilon/dt) in degrees per day of TT: the exact derivative of the series, its argument\n"
        "rates the linear terms of the fundamental arguments (within 1e-6 of itself for |T| <= 10);\n"
        "NaN where the epoch is not finite. On an error the contents of out are unspecified.");
    m.def(
        "nutation_2000a",
        [](double jd_tt) {
            // Even a single epoch is evaluated with the lock released. The tuple is built only
            // after without_gil returns, because building it creates Python objects.
            const NutationAngles n = without_gil([&] { return nutation_2000a_degrees(jd_tt); });
            return py::make_tuple(n.dpsi, n.deps);
        },
        py::arg("jd_tt"),
        "IAU 2000A nutation (delta psi, delta epsilon) in degrees at a TT Julian date, from the "
        "registered tables.");
}

// ---- nutation_cache ----
void bind_nutation_cache(py::module_& m) {
    // Bound so Python can check for registered tables before calling nutation_2000a, which reads
    // them.
    m.def("nutation_2000r06_series_ready", &nutation_2000r06_series_ready,
          "True once nutation tables have been registered.");
    // Only the constructor and size are bound. Instances are passed as the nutation_cache argument
    // of the heliacal bindings, which take it as a raw pointer.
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
            // Both vectors are read with read_vec3 before either is used, and neither aberration
            // nor frame bias releases the lock.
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
    // This is the same pairing as the rotation angles: array form first, then the scalar binding,
    // both under the argument name jd_tt.
    def_array_form(m, "mean_obliquity_p03", "jd_tt", "the IAU 2006 mean obliquity in degrees",
                   &mean_obliquity_p03);
    m.def("mean_obliquity_p03", &mean_obliquity_p03, py::arg("jd_tt"),
          "IAU 2006 Mean Obliquity (P03 model).");
}

}  // namespace zerin::native::binding
