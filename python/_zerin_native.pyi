"""Zerin Native Backend Forge"""


# Type stub of the extension module _zerin_native, written by tools/make_stubs.py from the
# built module: edit the bindings or that script's tables, then run it; do not edit by hand.
import collections.abc
import typing

import numpy as _np
import numpy.typing as _npt

_Float: typing.TypeAlias = typing.SupportsFloat | typing.SupportsIndex
_Int: typing.TypeAlias = typing.SupportsInt | typing.SupportsIndex
# Sequence parameters also take NumPy arrays (one-dimensional float64 ones are read in place).
_Floats: typing.TypeAlias = collections.abc.Sequence[_Float] | _npt.NDArray[_np.number[typing.Any]]
_Items: typing.TypeAlias = collections.abc.Sequence[typing.Any] | _npt.NDArray[typing.Any]
_BufferT = typing.TypeVar("_BufferT", bound=collections.abc.Buffer)


class _pybind11_type(type):
    """The metaclass of the module's classes (pybind11_builtins.pybind11_type)."""


def _marriage_chebyshev_enclosure(coefficients: _Floats, argument: typing.Annotated[_Floats, "FixedSize(7)"], centered: bool) -> tuple[tuple[float, float], tuple[float, float]]:
    """Private exact-schedule interval Chebyshev value/derivative recurrence."""


class IEvaluator(metaclass=_pybind11_type):
    """Abstract epoch-to-state evaluator with a one-entry cache."""
    def __init__(self, *args: typing.Never, **kwargs: typing.Never) -> None:
        """Not constructible from Python: instances come from the module's functions."""
    def evaluate(self, t: _Float) -> list[float]:
        """State [x, y, z, vx, vy, vz] at epoch t."""
    @typing.overload
    def evaluate_batch(self, epochs: _Floats, *, out: None = None) -> list[list[float]]:
        """One state per epoch, in input order: a list of [x, y, z, vx, vy, vz] lists.

        epochs: a sequence of floats; a one-dimensional C-contiguous float64 buffer
        (NumPy array, array.array, memoryview) is read in place.
        out (keyword-only): a writable C-contiguous float64 buffer of shape (len(epochs), 6).
        Row i receives the state at epochs[i] (the values the list form gives, bit for bit),
        written with the interpreter lock released, and out itself is returned. A buffer of
        another shape, dtype or layout, or a read-only one, is refused with ValueError before
        anything is written. If an epoch fails (a non-finite epoch, one outside the data), the
        error is raised and the contents of out are unspecified.

        Ctrl-C stops a long batch with KeyboardInterrupt (main thread).
        """
    @typing.overload
    def evaluate_batch(self, epochs: _Floats, *, out: _BufferT) -> _BufferT:
        """One state per epoch, in input order: a list of [x, y, z, vx, vy, vz] lists.

        epochs: a sequence of floats; a one-dimensional C-contiguous float64 buffer
        (NumPy array, array.array, memoryview) is read in place.
        out (keyword-only): a writable C-contiguous float64 buffer of shape (len(epochs), 6).
        Row i receives the state at epochs[i] (the values the list form gives, bit for bit),
        written with the interpreter lock released, and out itself is returned. A buffer of
        another shape, dtype or layout, or a read-only one, is refused with ValueError before
        anything is written. If an epoch fails (a non-finite epoch, one outside the data), the
        error is raised and the contents of out are unspecified.

        Ctrl-C stops a long batch with KeyboardInterrupt (main thread).
        """


class TtToTdbEvaluator(IEvaluator):
    """Evaluator taking TT Julian dates: evaluates a TDB evaluator at the converted epoch."""
    def __init__(self, raw_tdb_evaluator: IEvaluator) -> None: ...
    @typing.overload
    @staticmethod
    def convert(jd_tt: collections.abc.Buffer, *, out: None = None) -> _npt.NDArray[_np.float64]:
        """Array form: the TDB Julian date of each TT Julian date of a one-dimensional float64 array,
        written into out (float64, shape (n,); a new NumPy array when out is None) with the
        interpreter lock released. On an error the contents of out are unspecified.
        """
    @typing.overload
    @staticmethod
    def convert(jd_tt: collections.abc.Buffer, *, out: _BufferT) -> _BufferT:
        """Array form: the TDB Julian date of each TT Julian date of a one-dimensional float64 array,
        written into out (float64, shape (n,); a new NumPy array when out is None) with the
        interpreter lock released. On an error the contents of out are unspecified.
        """
    @typing.overload
    @staticmethod
    def convert(jd_tt: _Float) -> float:
        """TDB Julian date of a TT Julian date."""


class PenumbralClearanceScan(metaclass=_pybind11_type):
    """Largest sampled clearance of a site and brackets around its local maxima."""
    def __init__(self, *args: typing.Never, **kwargs: typing.Never) -> None:
        """Not constructible from Python: instances come from the module's functions."""
    @property
    def sampled_maximum(self) -> float:
        """Largest clearance among the samples, km."""
    @property
    def local_maximum_brackets(self) -> list[list[float]]:
        """[t_left, t_peak, t_right] epochs around each sampled local maximum, in epoch order."""
    def __repr__(self) -> str: ...


class PenumbralClearanceScanner(metaclass=_pybind11_type):
    """Epochs with the penumbral shadow cone of each (ITRF km)."""
    def __init__(self, epochs: _Floats, shadow_rows: collections.abc.Sequence[typing.Annotated[_Floats, "FixedSize(8)"]]) -> None: ...
    @property
    def size(self) -> int:
        """Number of epochs."""
    def scan(self, site_xyz_itrf_km: typing.Annotated[_Floats, "FixedSize(3)"], witness_epoch: _Float, witness_shadow_row: typing.Annotated[_Floats, "FixedSize(8)"]) -> PenumbralClearanceScan:
        """Clearance of a site (ITRF km) at every epoch and at the witness epoch: the largest sample and the brackets around sampled local maxima."""


class PenumbralEnvelopeCandidate(metaclass=_pybind11_type):
    """A penumbral cone generator's point on the WGS-84 ellipsoid."""
    def __init__(self, *args: typing.Never, **kwargs: typing.Never) -> None:
        """Not constructible from Python: instances come from the module's functions."""
    @property
    def azimuth_rad(self) -> float:
        """Azimuth of the cone generator, radians in [0, 2 pi)."""
    @property
    def xyz_itrf_km(self) -> list[float]:
        """The generator's point on the Earth, [x, y, z] ITRF km."""
    @property
    def latitude_deg(self) -> float:
        """Geodetic latitude of the point (WGS-84), degrees."""
    @property
    def longitude_deg(self) -> float:
        """Longitude of the point, degrees in [-180, 180)."""
    @property
    def signed_half_chord_sq_km2(self) -> float:
        """Signed square of the half chord through the ellipsoid, km^2; negative when the line misses."""
    def __repr__(self) -> str: ...


def penumbral_lawful_azimuth_interval(shadow_row: typing.Annotated[_Floats, "FixedSize(15)"]) -> typing.Annotated[list[float], "FixedSize(3)"]:
    """[start_rad, end_rad, full_circle]: the azimuths whose cone generators pierce the WGS-84 ellipsoid."""


def penumbral_envelope_candidates(shadow_row: typing.Annotated[_Floats, "FixedSize(15)"], before_shadow_row: typing.Annotated[_Floats, "FixedSize(8)"], after_shadow_row: typing.Annotated[_Floats, "FixedSize(8)"]) -> list[PenumbralEnvelopeCandidate]:
    """Generators on the lawful arc where the clearance against the cone before equals the clearance against the cone after, with their WGS-84 points."""


class ChebyshevEvaluator(IEvaluator):
    """Evaluator over an in-memory Chebyshev payload (epochs: TDB Julian dates)."""
    def __init__(self, init: _Float, intlen: _Float, record_count: _Int, component_count: _Int, coefficient_count: _Int, coefficients: _Floats) -> None: ...


class SpkSegmentEvaluator(IEvaluator):
    """Evaluator over one SPK segment (types 2, 3, 13); epochs are TDB Julian dates, positions km, velocities km/day."""
    def __init__(self, *args: typing.Never, **kwargs: typing.Never) -> None:
        """Not constructible from Python: instances come from the module's functions."""
    def chebyshev_metadata(self) -> tuple[float, float, int, int, int]:
        """(init, intlen, record_count, component_count, coefficient_count) of a type 2 or 3 segment."""
    def chebyshev_records(self, first: int, count: int = 1) -> tuple[tuple[tuple[float, ...], ...], ...]:
        """`count` records from `first`, each a tuple of component tuples, T0 first."""
    def position(self, jd: _Float, jd2: _Float = 0.0) -> list[float]:
        """Position (km) at the TDB epoch jd + jd2."""
    def position_and_velocity(self, jd: _Float, jd2: _Float = 0.0) -> tuple[list[float], list[float]]:
        """(position km, velocity km/day) at the TDB epoch jd + jd2."""


class NativeSpkKernelHandle(metaclass=_pybind11_type):
    """An open SPK file with an LRU cache of its segment evaluators."""
    def __init__(self, *args: typing.Never, **kwargs: typing.Never) -> None:
        """Not constructible from Python: instances come from the module's functions."""
    def catalog(self) -> dict[str, typing.Any]:
        """The DAF catalog read at opening, as read_daf_catalog returns it."""
    def load_segment_evaluator(self, start_i: int, end_i: int, data_type: int) -> SpkSegmentEvaluator:
        """The SpkSegmentEvaluator of a segment, shared with the cache."""
    @typing.overload
    def batch_segment_position_and_velocity(self, specs: collections.abc.Iterable[collections.abc.Sequence[int]] | collections.abc.Buffer, jd: _Float, jd2: _Float = 0.0, *, out: None = None) -> list[tuple[list[float], list[float]]]:
        """(position km, velocity km/day) of each (start_i, end_i, data_type) spec at jd + jd2:
        a list of (position list, velocity list) tuples.

        specs: an iterable of 3-item sequences; an (n, 3) C-contiguous int32 or int64 array is
        read without a Python object per item.
        out (keyword-only): a writable C-contiguous float64 buffer of shape (n, 6); row i receives
        spec i's position (columns 0-2, km) and velocity (columns 3-5, km/day), the values of the
        list form bit for bit, and out itself is returned. A wrong buffer is refused with
        ValueError before anything is written; if a spec fails, its error is raised and the
        contents of out are unspecified.
        """
    @typing.overload
    def batch_segment_position_and_velocity(self, specs: collections.abc.Iterable[collections.abc.Sequence[int]] | collections.abc.Buffer, jd: _Float, jd2: _Float = 0.0, *, out: _BufferT) -> _BufferT:
        """(position km, velocity km/day) of each (start_i, end_i, data_type) spec at jd + jd2:
        a list of (position list, velocity list) tuples.

        specs: an iterable of 3-item sequences; an (n, 3) C-contiguous int32 or int64 array is
        read without a Python object per item.
        out (keyword-only): a writable C-contiguous float64 buffer of shape (n, 6); row i receives
        spec i's position (columns 0-2, km) and velocity (columns 3-5, km/day), the values of the
        list form bit for bit, and out itself is returned. A wrong buffer is refused with
        ValueError before anything is written; if a spec fails, its error is raised and the
        contents of out are unspecified.
        """
    @typing.overload
    def batch_segment_position_requests(self, requests: collections.abc.Iterable[collections.abc.Sequence[_Float]] | collections.abc.Buffer, *, jd: _Floats | None = None, jd2: _Floats | None = None, out: None = None) -> list[list[float]]:
        """Position (km) for each (start_i, end_i, data_type, jd[, jd2]) request: a list of
        [x, y, z] lists, in request order.

        Table form (keyword-only jd=): requests is an (n, 3) C-contiguous int32 or int64 array of
        (start_i, end_i, data_type) rows, jd holds the n TDB epochs and jd2 (optional) n second
        parts (epoch jd[i] + jd2[i]; 0.0 without jd2). One-dimensional C-contiguous float64
        arrays are read in place, as is the int table. Gives the positions of the equivalent
        request tuples bit for bit.
        out (keyword-only, either form): a writable C-contiguous float64 buffer of shape (n, 3);
        row i receives request i's position and out itself is returned. A wrong buffer is
        refused with ValueError before anything is written; if a request fails, its error is
        raised and the contents of out are unspecified.
        """
    @typing.overload
    def batch_segment_position_requests(self, requests: collections.abc.Iterable[collections.abc.Sequence[_Float]] | collections.abc.Buffer, *, jd: _Floats | None = None, jd2: _Floats | None = None, out: _BufferT) -> _BufferT:
        """Position (km) for each (start_i, end_i, data_type, jd[, jd2]) request: a list of
        [x, y, z] lists, in request order.

        Table form (keyword-only jd=): requests is an (n, 3) C-contiguous int32 or int64 array of
        (start_i, end_i, data_type) rows, jd holds the n TDB epochs and jd2 (optional) n second
        parts (epoch jd[i] + jd2[i]; 0.0 without jd2). One-dimensional C-contiguous float64
        arrays are read in place, as is the int table. Gives the positions of the equivalent
        request tuples bit for bit.
        out (keyword-only, either form): a writable C-contiguous float64 buffer of shape (n, 3);
        row i receives request i's position and out itself is returned. A wrong buffer is
        refused with ValueError before anything is written; if a request fails, its error is
        raised and the contents of out are unspecified.
        """
    def segment_position(self, start_i: int, end_i: int, data_type: int, jd: _Float, jd2: _Float = 0.0) -> list[float]:
        """Position (km) of a segment at the TDB epoch jd + jd2."""
    def segment_position_and_velocity(self, start_i: int, end_i: int, data_type: int, jd: _Float, jd2: _Float = 0.0) -> tuple[list[float], list[float]]:
        """(position km, velocity km/day) of a segment at the TDB epoch jd + jd2."""
    def close(self) -> None:
        """Drop the cached evaluators and close the file; evaluators already handed out stay usable."""
    def segment_cache_size(self) -> int:
        """Number of cached segment evaluators."""
    def segment_cache_limit(self) -> int:
        """Maximum number of cached evaluators (ZERIN_NATIVE_SEGMENT_CACHE_MAX, default 16)."""


class NativePckKernelHandle(metaclass=_pybind11_type):
    """An open binary PCK: Euler angles and rotation matrices of type 2 frames."""
    def __init__(self, *args: typing.Never, **kwargs: typing.Never) -> None:
        """Not constructible from Python: instances come from the module's functions."""
    def catalog(self) -> dict[str, typing.Any]:
        """The DAF file record and summaries read at opening."""
    def coverage(self, frame_class_id: int) -> tuple[float, float]:
        """(start, end) TDB Julian dates spanned by the segments of a frame class."""
    def euler_angles(self, jd_tdb: _Float, frame_class_id: int) -> tuple[float, float, float]:
        """The three Euler angles (radians, stored order) at a TDB Julian date."""
    def rotation_matrix(self, jd_tdb: _Float, frame_class_id: int) -> tuple[tuple[float, float, float], tuple[float, float, float], tuple[float, float, float]]:
        """Rows of the J2000-to-body-fixed rotation R3(w) R1(delta) R3(phi)."""
    def close(self) -> None:
        """Drop the cached evaluators and close the file."""
    def segment_cache_size(self) -> int:
        """Number of cached segment evaluators."""


class NativePlanetaryEvaluator(metaclass=_pybind11_type):
    """Apparent geocentric ecliptic positions of the major bodies from an open SPK kernel."""
    def __init__(self, handle: NativeSpkKernelHandle) -> None: ...
    def evaluate_all_planets_apparent_geocentric_ecliptic(self, bodies: collections.abc.Sequence[str], public_specs: collections.abc.Sequence[collections.abc.Sequence[int]], body_specs: dict[str, collections.abc.Sequence[collections.abc.Sequence[int]]], epoch_tdb: _Float, obliquity_deg: _Float, rotation_matrix: collections.abc.Sequence[_Floats] | _npt.NDArray[_np.number[typing.Any]]) -> list[tuple[str, float, float, float, float, bool]]:
        """One tuple (name, longitude, latitude, distance, speed, retrograde) per body."""
    def evaluate_all_planets_apparent_with_speed(self, bodies: collections.abc.Sequence[str], public_specs: collections.abc.Sequence[collections.abc.Sequence[int]], body_specs: dict[str, collections.abc.Sequence[collections.abc.Sequence[int]]], epoch_tdb: _Float, obliquity_deg: _Float, rotation_matrix: collections.abc.Sequence[_Floats] | _npt.NDArray[_np.number[typing.Any]], rate_step_days: _Float, rate_minus_epoch_tdb: _Float, rate_minus_obliquity_deg: _Float, rate_minus_rotation_matrix: collections.abc.Sequence[_Floats] | _npt.NDArray[_np.number[typing.Any]], rate_plus_epoch_tdb: _Float, rate_plus_obliquity_deg: _Float, rate_plus_rotation_matrix: collections.abc.Sequence[_Floats] | _npt.NDArray[_np.number[typing.Any]]) -> list[tuple[str, float, float, float, float, bool]]:
        """As evaluate_all_planets_apparent_geocentric_ecliptic, with the speed from two further epochs."""
    @typing.overload
    def evaluate_apparent_batch(self, bodies: collections.abc.Sequence[str], public_specs: collections.abc.Sequence[collections.abc.Sequence[int]], body_specs: dict[str, collections.abc.Sequence[collections.abc.Sequence[int]]], epochs_tdb: _Floats, *, out: None = None, frames_out: collections.abc.Buffer | None = None, apparent_speed: bool = False) -> _npt.NDArray[_np.float64]:
        """The whole apparent-place pipeline over an array of TDB Julian dates in one call, with the
        interpreter lock released: IAU 2000A nutation of all epochs together, the IAU 2006
        precession-bias matrix, the true-of-date frame N PB and the true obliquity (each epoch also
        taken as TT for the frame: TT - TDB < 2 ms), then the rows of
        evaluate_all_planets_apparent_geocentric_ecliptic with that matrix and obliquity, bit for bit.
        Bodies, routes and specs are read once per call. epochs_tdb: a sequence of floats or a
        one-dimensional float64 array. Writes out (float64, shape (n, len(bodies), 5); a new NumPy
        array when out is None): per body longitude, latitude, distance, speed, retrograde (1.0 or
        0.0), and returns it. frames_out (float64, shape (n, 10)), when given, receives per epoch
        the frame matrix row-major and then the true obliquity in degrees. apparent_speed
        (keyword, default False): when True, the speed column holds the rate of the apparent
        longitude itself in degrees per day (light time, deflection, aberration and the turning
        frame of date included: the pipeline's derivative in time, within 1e-8 degrees per day)
        instead of the geometric rate, and the retrograde flag follows it; the other columns keep
        their bits. It costs about three quarters more than the default (a central difference
        would cost three times). Failures raise the errors of the single-epoch call; the contents
        of out are then unspecified. Ctrl-C stops it.
        """
    @typing.overload
    def evaluate_apparent_batch(self, bodies: collections.abc.Sequence[str], public_specs: collections.abc.Sequence[collections.abc.Sequence[int]], body_specs: dict[str, collections.abc.Sequence[collections.abc.Sequence[int]]], epochs_tdb: _Floats, *, out: _BufferT, frames_out: collections.abc.Buffer | None = None, apparent_speed: bool = False) -> _BufferT:
        """The whole apparent-place pipeline over an array of TDB Julian dates in one call, with the
        interpreter lock released: IAU 2000A nutation of all epochs together, the IAU 2006
        precession-bias matrix, the true-of-date frame N PB and the true obliquity (each epoch also
        taken as TT for the frame: TT - TDB < 2 ms), then the rows of
        evaluate_all_planets_apparent_geocentric_ecliptic with that matrix and obliquity, bit for bit.
        Bodies, routes and specs are read once per call. epochs_tdb: a sequence of floats or a
        one-dimensional float64 array. Writes out (float64, shape (n, len(bodies), 5); a new NumPy
        array when out is None): per body longitude, latitude, distance, speed, retrograde (1.0 or
        0.0), and returns it. frames_out (float64, shape (n, 10)), when given, receives per epoch
        the frame matrix row-major and then the true obliquity in degrees. apparent_speed
        (keyword, default False): when True, the speed column holds the rate of the apparent
        longitude itself in degrees per day (light time, deflection, aberration and the turning
        frame of date included: the pipeline's derivative in time, within 1e-8 degrees per day)
        instead of the geometric rate, and the retrograde flag follows it; the other columns keep
        their bits. It costs about three quarters more than the default (a central difference
        would cost three times). Failures raise the errors of the single-epoch call; the contents
        of out are then unspecified. Ctrl-C stops it.
        """


class Type13Evaluator(IEvaluator):
    """Hermite interpolation over unequally spaced states (epochs: TDB Julian dates; states 6 x N row by row, km and km/s; velocity returned in km/day)."""
    def __init__(self, epochs: _Floats, states: _Floats, window_size: _Int) -> None: ...


LagrangeEvaluator = Type13Evaluator


class RelativeEvaluator(IEvaluator):
    """left.evaluate(t) - right.evaluate(t)."""
    def __init__(self, left: IEvaluator, right: IEvaluator) -> None: ...


class SumEvaluator(IEvaluator):
    """left.evaluate(t) + right.evaluate(t)."""
    def __init__(self, left: IEvaluator, right: IEvaluator) -> None: ...


class NegateEvaluator(IEvaluator):
    """-source.evaluate(t)."""
    def __init__(self, source: IEvaluator) -> None: ...


def longitude_difference(body1: IEvaluator, body2: IEvaluator, observer: IEvaluator, t: _Float, /) -> float:
    """Frame longitude of body1 minus that of body2 seen from observer at epoch t, degrees wrapped to (-180, 180]."""


@typing.overload
def longitude_difference_batch(body1: IEvaluator, body2: IEvaluator, observer: IEvaluator, epochs: _Floats, /, *, out: None = None) -> list[float]:
    """longitude_difference at each epoch. With out= (keyword-only), a writable C-contiguous float64 buffer of shape (n,) for n epochs, the values are written into out with the interpreter lock released and out is returned instead of a list; a wrong buffer raises ValueError before any work and is left untouched, and after an error partway through its contents are unspecified. Called from the main thread, Ctrl-C stops it between scan steps or refinement iterations and raises KeyboardInterrupt (no partial result); the evaluators stay usable."""
@typing.overload
def longitude_difference_batch(body1: IEvaluator, body2: IEvaluator, observer: IEvaluator, epochs: _Floats, /, *, out: _BufferT) -> _BufferT:
    """longitude_difference at each epoch. With out= (keyword-only), a writable C-contiguous float64 buffer of shape (n,) for n epochs, the values are written into out with the interpreter lock released and out is returned instead of a list; a wrong buffer raises ValueError before any work and is left untouched, and after an error partway through its contents are unspecified. Called from the main thread, Ctrl-C stops it between scan steps or refinement iterations and raises KeyboardInterrupt (no partial result); the evaluators stay usable."""


@typing.overload
def ecliptic_longitude_batch(body: IEvaluator, observer: IEvaluator, epochs: _Floats, /, *, out: None = None) -> list[float]:
    """True ecliptic longitude of date (IAU 2006/2000A, epochs read as TT) of body - observer at each epoch, degrees in [0, 360); geometric, without light time or aberration. With out= (keyword-only), a writable C-contiguous float64 buffer of shape (n,) for n epochs, the values are written into out with the interpreter lock released and out is returned instead of a list; a wrong buffer raises ValueError before any work and is left untouched, and after an error partway through its contents are unspecified. Called from the main thread, Ctrl-C stops it between scan steps or refinement iterations and raises KeyboardInterrupt (no partial result); the evaluators stay usable."""
@typing.overload
def ecliptic_longitude_batch(body: IEvaluator, observer: IEvaluator, epochs: _Floats, /, *, out: _BufferT) -> _BufferT:
    """True ecliptic longitude of date (IAU 2006/2000A, epochs read as TT) of body - observer at each epoch, degrees in [0, 360); geometric, without light time or aberration. With out= (keyword-only), a writable C-contiguous float64 buffer of shape (n,) for n epochs, the values are written into out with the interpreter lock released and out is returned instead of a list; a wrong buffer raises ValueError before any work and is left untouched, and after an error partway through its contents are unspecified. Called from the main thread, Ctrl-C stops it between scan steps or refinement iterations and raises KeyboardInterrupt (no partial result); the evaluators stay usable."""


def find_aspects_to_longitude(body: IEvaluator, observer: IEvaluator, longitude: _Float, aspect: _Float, a: _Float, b: _Float, dt: _Float, /) -> list[float]:
    """Epochs in [a, b] where the true ecliptic longitude of date of body - observer minus longitude minus aspect, wrapped to (-180, 180], changes sign (the folds at +-180 included), sampled every dt. Called from the main thread, Ctrl-C stops it between scan steps or refinement iterations and raises KeyboardInterrupt (no partial result); the evaluators stay usable."""


@typing.overload
def declination_batch(body: IEvaluator, observer: IEvaluator, epochs: _Floats, /, *, out: None = None) -> list[float]:
    """Declination of body - observer in the evaluators' frame at each epoch, degrees. With out= (keyword-only), a writable C-contiguous float64 buffer of shape (n,) for n epochs, the values are written into out with the interpreter lock released and out is returned instead of a list; a wrong buffer raises ValueError before any work and is left untouched, and after an error partway through its contents are unspecified. Called from the main thread, Ctrl-C stops it between scan steps or refinement iterations and raises KeyboardInterrupt (no partial result); the evaluators stay usable."""
@typing.overload
def declination_batch(body: IEvaluator, observer: IEvaluator, epochs: _Floats, /, *, out: _BufferT) -> _BufferT:
    """Declination of body - observer in the evaluators' frame at each epoch, degrees. With out= (keyword-only), a writable C-contiguous float64 buffer of shape (n,) for n epochs, the values are written into out with the interpreter lock released and out is returned instead of a list; a wrong buffer raises ValueError before any work and is left untouched, and after an error partway through its contents are unspecified. Called from the main thread, Ctrl-C stops it between scan steps or refinement iterations and raises KeyboardInterrupt (no partial result); the evaluators stay usable."""


@typing.overload
def angular_separation(target1: IEvaluator, target2: IEvaluator, observer: IEvaluator, t: _Float, /) -> float:
    """Angle in degrees between two targets seen from observer at epoch t, or between two vectors."""
@typing.overload
def angular_separation(u: Vec3, v: Vec3, /) -> float: ...
@typing.overload
def angular_separation(u: typing.Annotated[_Floats, "FixedSize(3)"], v: typing.Annotated[_Floats, "FixedSize(3)"], /) -> float: ...


def find_conjunctions(body1: IEvaluator, body2: IEvaluator, observer: IEvaluator, a: _Float, b: _Float, dt: _Float, /) -> list[float]:
    """Epochs in [a, b] where longitude_difference changes sign: conjunctions in frame longitude, and the oppositions as its folds at +-180. Called from the main thread, Ctrl-C stops it between scan steps or refinement iterations and raises KeyboardInterrupt (no partial result); the evaluators stay usable."""


def find_aspects(body1: IEvaluator, body2: IEvaluator, observer: IEvaluator, aspect: _Float, a: _Float, b: _Float, dt: _Float, /) -> list[float]:
    """Epochs in [a, b] where longitude_difference minus aspect, wrapped to (-180, 180], changes sign (the folds at aspect + 180 included). Called from the main thread, Ctrl-C stops it between scan steps or refinement iterations and raises KeyboardInterrupt (no partial result); the evaluators stay usable."""


def find_stations(body: IEvaluator, observer: IEvaluator, a: _Float, b: _Float, dt: _Float, /) -> list[float]:
    """Epochs in [a, b] where the rate of the frame longitude changes sign. Called from the main thread, Ctrl-C stops it between scan steps or refinement iterations and raises KeyboardInterrupt (no partial result); the evaluators stay usable."""


def find_ingresses(body: IEvaluator, observer: IEvaluator, a: _Float, b: _Float, dt: _Float, /) -> list[float]:
    """Epochs in [a, b] where the frame longitude crosses a multiple of 30 degrees (and the folds halfway between). Called from the main thread, Ctrl-C stops it between scan steps or refinement iterations and raises KeyboardInterrupt (no partial result); the evaluators stay usable."""


class OccultationEvent(metaclass=_pybind11_type):
    """One occultation or transit: minimum separation and contacts."""
    def __init__(self, *args: typing.Never, **kwargs: typing.Never) -> None:
        """Not constructible from Python: instances come from the module's functions."""
    @property
    def t_mid(self) -> float:
        """Epoch of minimum separation."""
    @property
    def separation_min(self) -> float:
        """Separation at t_mid, degrees."""
    @property
    def t_start(self) -> float:
        """Epoch of first contact, or t_mid when none was found."""
    @property
    def t_end(self) -> float:
        """Epoch of last contact, or t_mid when none was found."""
    @property
    def is_total(self) -> bool:
        """True when one disk lies wholly within the other at t_mid."""
    def __repr__(self) -> str: ...


def find_occultations(target1: IEvaluator, r1_km: _Float, target2: IEvaluator, r2_km: _Float, observer: IEvaluator, a: _Float, b: _Float, dt: _Float) -> list[OccultationEvent]:
    """Occultations and transits of target1 and target2 (radii in km) seen from observer in [a, b]: minima of their separation (grid step dt) where the disks overlap. Called from the main thread, Ctrl-C stops it between scan steps or refinement iterations and raises KeyboardInterrupt (no partial result); the evaluators stay usable."""


class EventType(metaclass=_pybind11_type):
    """Kind of a search-pool result."""
    STATION: typing.ClassVar[EventType]
    INGRESS: typing.ClassVar[EventType]
    OCCULTATION: typing.ClassVar[EventType]
    __members__: typing.ClassVar[dict[str, EventType]]
    def __init__(self, value: _Int) -> None: ...
    def __repr__(self, /) -> str: ...
    @property
    def name(self) -> str: ...
    def __str__(self, /) -> str: ...
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...
    def __getstate__(self, /) -> int: ...
    def __hash__(self, /) -> int: ...
    @property
    def value(self) -> int: ...
    def __int__(self, /) -> int: ...
    def __index__(self, /) -> int: ...
    def __setstate__(self, state: _Int, /) -> None: ...


class SearchResult(metaclass=_pybind11_type):
    """One finding of a SearchPool run."""
    def __init__(self, *args: typing.Never, **kwargs: typing.Never) -> None:
        """Not constructible from Python: instances come from the module's functions."""
    @property
    def type(self) -> EventType:
        """Kind of the task that found it."""
    @property
    def jd(self) -> float:
        """Epoch of the event (t_mid for occultations)."""
    @property
    def description(self) -> str:
        """"STATION", "INGRESS" or "OCCULTATION"."""
    @property
    def value(self) -> float:
        """0 for stations and ingresses, the minimum separation for occultations."""
    def __repr__(self) -> str: ...


class SearchPool(metaclass=_pybind11_type):
    """Station, ingress and occultation searches run over one interval, results merged by epoch."""
    def __init__(self) -> None: ...
    def add_station_task(self, body: IEvaluator, observer: IEvaluator, /) -> None:
        """Add a search for the stations of body."""
    def add_ingress_task(self, body: IEvaluator, observer: IEvaluator, /) -> None:
        """Add a search for the sign ingresses of body."""
    def add_occultation_task(self, target1: IEvaluator, r1_km: _Float, target2: IEvaluator, r2_km: _Float, observer: IEvaluator, /) -> None:
        """Add a search for occultations of target1 and target2."""
    def run(self, a: _Float, b: _Float, dt: _Float) -> list[SearchResult]:
        """Run every task over [a, b] with grid step dt; the results sorted by jd. Called from the main thread, Ctrl-C stops it between scan steps or refinement iterations and raises KeyboardInterrupt (no partial result); the evaluators stay usable."""


class Vec3(metaclass=_pybind11_type):
    """A 3-vector of doubles (x, y, z)."""
    def __init__(self, x: _Float, y: _Float, z: _Float) -> None: ...
    @property
    def x(self) -> float:
        """x component."""
    @x.setter
    def x(self, value: _Float) -> None: ...
    @property
    def y(self) -> float:
        """y component."""
    @y.setter
    def y(self, value: _Float) -> None: ...
    @property
    def z(self) -> float:
        """z component."""
    @z.setter
    def z(self, value: _Float) -> None: ...
    def norm(self) -> float:
        """Euclidean length."""
    def unit(self) -> Vec3:
        """The vector divided by its length."""
    def __repr__(self) -> str: ...


class Mat3(metaclass=_pybind11_type):
    """A row-major 3x3 matrix of doubles; Mat3() is the zero matrix."""
    @typing.overload
    def __init__(self) -> None: ...
    @typing.overload
    def __init__(self, rows: typing.Annotated[collections.abc.Sequence[typing.Annotated[_Floats, "FixedSize(3)"]], "FixedSize(3)"]) -> None: ...
    @property
    def data(self) -> list[list[float]]:
        """The rows as a list of three lists of three floats."""
    @data.setter
    def data(self, value: collections.abc.Sequence[_Floats] | _npt.NDArray[_np.number[typing.Any]]) -> None: ...
    @staticmethod
    def identity() -> Mat3: ...
    @staticmethod
    def mul_vec(m: Mat3, v: Vec3) -> Vec3: ...
    @staticmethod
    def mul_mat(a: Mat3, b: Mat3) -> Mat3: ...
    @staticmethod
    def compose(a: Mat3, b: Mat3) -> Mat3: ...
    def transpose(self) -> Mat3: ...
    def determinant(self) -> float: ...
    def inverse(self) -> Mat3: ...
    def is_orthonormal(self, epsilon: _Float = 1e-12) -> bool: ...
    def orthonormalize(self) -> Mat3: ...
    @staticmethod
    def rot_x(angle: _Float) -> Mat3: ...
    @staticmethod
    def rot_y(angle: _Float) -> Mat3: ...
    @staticmethod
    def rot_z(angle: _Float) -> Mat3: ...
    def __repr__(self) -> str: ...


@typing.overload
def julian_day(year: collections.abc.Buffer, month: collections.abc.Buffer, day: collections.abc.Buffer, hour: _Float | collections.abc.Buffer = 0.0, *, out: None = None) -> _npt.NDArray[_np.float64]:
    """Array form: Julian dates of one-dimensional int32/int64 arrays of years, months and days
    (proleptic Gregorian, astronomical years), plus hour/24 (a float for every date or a float64
    array), written into out (float64, shape (n,); a new NumPy array when out is None) with the
    interpreter lock released. On an error the contents of out are unspecified.
    """
@typing.overload
def julian_day(year: collections.abc.Buffer, month: collections.abc.Buffer, day: collections.abc.Buffer, hour: _Float | collections.abc.Buffer = 0.0, *, out: _BufferT) -> _BufferT:
    """Array form: Julian dates of one-dimensional int32/int64 arrays of years, months and days
    (proleptic Gregorian, astronomical years), plus hour/24 (a float for every date or a float64
    array), written into out (float64, shape (n,); a new NumPy array when out is None) with the
    interpreter lock released. On an error the contents of out are unspecified.
    """
@typing.overload
def julian_day(year: int, month: int, day: int, hour: _Float = 0.0) -> float:
    """Julian date of a proleptic Gregorian date (astronomical years), plus hour/24."""


@typing.overload
def calendar_from_jd(jd: collections.abc.Buffer, *, out: None = None, hour_out: None = None) -> tuple[_npt.NDArray[_np.int64], _npt.NDArray[_np.float64]]:
    """Array form: calendar dates of a one-dimensional float64 array of Julian dates. Returns
    (out, hour_out): out (int64, shape (3, n)) holds the year, month and day rows, hour_out
    (float64, shape (n,)) the hours; each is a new NumPy array when not given. The interpreter
    lock is released while they are filled. On an error their contents are unspecified.
    """
@typing.overload
def calendar_from_jd(jd: collections.abc.Buffer, *, out: collections.abc.Buffer | None = None, hour_out: collections.abc.Buffer | None = None) -> tuple[typing.Any, typing.Any]:
    """Array form: calendar dates of a one-dimensional float64 array of Julian dates. Returns
    (out, hour_out): out (int64, shape (3, n)) holds the year, month and day rows, hour_out
    (float64, shape (n,)) the hours; each is a new NumPy array when not given. The interpreter
    lock is released while they are filled. On an error their contents are unspecified.
    """
@typing.overload
def calendar_from_jd(jd: _Float) -> tuple[int, int, int, float]:
    """(year, month, day, hour) of a Julian date, proleptic Gregorian calendar."""


def load_naif_lsk(path: str) -> None:
    """Read a NAIF leap-seconds kernel and make it the process-wide leap-second model."""


@typing.overload
def jd_utc_to_et_seconds_past_j2000(jd_utc: collections.abc.Buffer, *, out: None = None) -> _npt.NDArray[_np.float64]:
    """Array form: TDB seconds past J2000 of each UTC Julian date of a one-dimensional float64
    array, written into out (float64, shape (n,); a new NumPy array when out is None) with the
    interpreter lock released, under one hold of the leap-second model. On an error the
    contents of out are unspecified.
    """
@typing.overload
def jd_utc_to_et_seconds_past_j2000(jd_utc: collections.abc.Buffer, *, out: _BufferT) -> _BufferT:
    """Array form: TDB seconds past J2000 of each UTC Julian date of a one-dimensional float64
    array, written into out (float64, shape (n,); a new NumPy array when out is None) with the
    interpreter lock released, under one hold of the leap-second model. On an error the
    contents of out are unspecified.
    """
@typing.overload
def jd_utc_to_et_seconds_past_j2000(jd_utc: _Float) -> float:
    """TDB seconds past J2000 of a UTC Julian date, using the loaded leap-seconds kernel."""


@typing.overload
def earth_rotation_angle(jd_ut: collections.abc.Buffer, *, out: None = None) -> _npt.NDArray[_np.float64]:
    """Array form: the Earth rotation angle in degrees for each element of a one-dimensional float64 array, written into out
    (float64, shape (n,); a new NumPy array when out is None) with the interpreter lock
    released. On an error the contents of out are unspecified.
    """
@typing.overload
def earth_rotation_angle(jd_ut: collections.abc.Buffer, *, out: _BufferT) -> _BufferT:
    """Array form: the Earth rotation angle in degrees for each element of a one-dimensional float64 array, written into out
    (float64, shape (n,); a new NumPy array when out is None) with the interpreter lock
    released. On an error the contents of out are unspecified.
    """
@typing.overload
def earth_rotation_angle(jd_ut: _Float) -> float:
    """Earth rotation angle (IERS 2010) in degrees in [0, 360)."""


@typing.overload
def greenwich_mean_sidereal_time(jd_ut: collections.abc.Buffer, *, out: None = None) -> _npt.NDArray[_np.float64]:
    """Array form: the Greenwich mean sidereal time in degrees for each element of a one-dimensional float64 array, written into out
    (float64, shape (n,); a new NumPy array when out is None) with the interpreter lock
    released. On an error the contents of out are unspecified.
    """
@typing.overload
def greenwich_mean_sidereal_time(jd_ut: collections.abc.Buffer, *, out: _BufferT) -> _BufferT:
    """Array form: the Greenwich mean sidereal time in degrees for each element of a one-dimensional float64 array, written into out
    (float64, shape (n,); a new NumPy array when out is None) with the interpreter lock
    released. On an error the contents of out are unspecified.
    """
@typing.overload
def greenwich_mean_sidereal_time(jd_ut: _Float) -> float:
    """Greenwich mean sidereal time (IAU 2006) in degrees in [0, 360); the epoch serves as UT1 and TT."""


def apparent_sidereal_time(jd_ut: _Float, nutation_longitude: _Float, obliquity: _Float) -> float:
    """Greenwich apparent sidereal time in degrees in [0, 360), from the nutation in longitude and the obliquity, both in degrees."""


def set_nutation_2000a_tables(ls_terms: collections.abc.Sequence[_Floats] | _npt.NDArray[_np.number[typing.Any]], pl_terms: collections.abc.Sequence[_Floats] | _npt.NDArray[_np.number[typing.Any]], ls_j0_count: _Int, pl_j0_count: _Int) -> None:
    """Register the IAU 2000A nutation series: rows [sin, cos, multipliers...] (microarcseconds; 1 to 14 integer multipliers) of the longitude and obliquity tables and their j=0 row counts."""


@typing.overload
def nutation_2000a(jd_tt: collections.abc.Buffer, *, out: None = None, rates_out: collections.abc.Buffer | None = None) -> _npt.NDArray[_np.float64]:
    """Array form: nutation_2000a of each TT Julian date of a one-dimensional float64 array (read
    in place), row i of out (float64, shape (n, 2); a new NumPy array when out is None) being
    (delta psi, delta epsilon) in degrees, bit for bit the scalar call. The epochs are computed
    together with the interpreter lock released; returns out. rates_out (keyword; float64,
    shape (n, 2)), when given, receives the time derivatives (d delta psi/dt, d delta
    epsilon/dt) in degrees per day of TT: the exact derivative of the series, its argument
    rates the linear terms of the fundamental arguments (within 1e-6 of itself for |T| <= 10);
    NaN where the epoch is not finite. On an error the contents of out are unspecified.
    """
@typing.overload
def nutation_2000a(jd_tt: collections.abc.Buffer, *, out: _BufferT, rates_out: collections.abc.Buffer | None = None) -> _BufferT:
    """Array form: nutation_2000a of each TT Julian date of a one-dimensional float64 array (read
    in place), row i of out (float64, shape (n, 2); a new NumPy array when out is None) being
    (delta psi, delta epsilon) in degrees, bit for bit the scalar call. The epochs are computed
    together with the interpreter lock released; returns out. rates_out (keyword; float64,
    shape (n, 2)), when given, receives the time derivatives (d delta psi/dt, d delta
    epsilon/dt) in degrees per day of TT: the exact derivative of the series, its argument
    rates the linear terms of the fundamental arguments (within 1e-6 of itself for |T| <= 10);
    NaN where the epoch is not finite. On an error the contents of out are unspecified.
    """
@typing.overload
def nutation_2000a(jd_tt: _Float) -> tuple[float, float]:
    """IAU 2000A nutation (delta psi, delta epsilon) in degrees at a TT Julian date, from the registered tables."""


def _runtime_avx2_available() -> bool:
    """True when the processor and the operating system support AVX2."""


def nutation_2000r06_series_ready() -> bool:
    """True once nutation tables have been registered."""


class NutationEpochCache(metaclass=_pybind11_type):
    """Thread-safe map from exact TT epoch to nutation; entries are kept for the life of the object."""
    def __init__(self) -> None: ...
    def size(self) -> int:
        """Number of cached epochs."""


def rotation_matrix_multiply(a: collections.abc.Sequence[_Floats] | _npt.NDArray[_np.number[typing.Any]], b: collections.abc.Sequence[_Floats] | _npt.NDArray[_np.number[typing.Any]]) -> tuple[tuple[float, float, float], tuple[float, float, float], tuple[float, float, float]]:
    """The product a.b of two 3x3 matrices given as sequences of rows."""


def rotation_matrix_apply(matrix: collections.abc.Sequence[_Floats] | _npt.NDArray[_np.number[typing.Any]], vector: _Floats) -> tuple[float, float, float]:
    """matrix.vector for a 3x3 matrix and a 3-vector given as sequences."""


def apply_aberration_velocity(xyz: _Floats, velocity: _Floats) -> tuple[float, float, float]:
    """Annual aberration of a position (km) seen by an observer moving with the given velocity (km per day); the length of the position is kept."""


def apply_frame_bias(xyz: _Floats) -> tuple[float, float, float]:
    """Rotate an ICRS vector into the mean J2000 dynamical frame (IERS 2010 frame bias, first order)."""


def mc_from_armc(armc: _Float, obliquity: _Float) -> float:
    """Midheaven longitude in degrees [0, 360) from the ARMC and the obliquity (degrees)."""


def asc_from_armc(armc: _Float, obliquity: _Float, lat: _Float) -> float:
    """Ascendant longitude in degrees [0, 360): the ecliptic point on the eastern horizon."""


def vertex_from_armc(armc: _Float, obliquity: _Float, lat: _Float) -> float:
    """Vertex longitude in degrees [0, 360): the ecliptic point on the western prime vertical (0 at the equator)."""


def east_point_from_armc(armc: _Float, obliquity: _Float) -> float:
    """East Point longitude in degrees [0, 360): the ecliptic point at right ascension ARMC + 90."""


def reduce_local_angles(jd_ut: _Float, jd_tt: _Float, lat: _Float, lon: _Float) -> tuple[float, float, float, float, float, float, float]:
    """(armc, true_obliquity, nutation_longitude, mc, asc, vertex, east_point) in degrees from the apparent sidereal time (IAU 2006/2000A, registered nutation tables) at a place."""


def calculate_houses_cusps(armc: _Float, obliquity: _Float, lat: _Float, asc: _Float, mc: _Float, system: str) -> list[float]:
    """House cusps 1 to 12 in degrees; system by its first character: C Campanus, E Equal, K Koch, O Porphyry, P Placidus, R Regiomontanus, W Whole Sign."""


class NativeSpeculumPoint(metaclass=_pybind11_type):
    def __init__(self, name: str = '', lon: _Float = 0.0, lat: _Float = 0.0, ra: _Float = 0.0, dec: _Float = 0.0, ha: _Float = 0.0, dsa: _Float = 0.0, nsa: _Float = 0.0, upper: bool = True, f: _Float = 0.0, is_eastern: bool = False) -> None: ...
    @property
    def name(self) -> str:
        """Name of the point."""
    @name.setter
    def name(self, value: str) -> None: ...
    @property
    def lon(self) -> float:
        """Ecliptic longitude, degrees."""
    @lon.setter
    def lon(self, value: _Float) -> None: ...
    @property
    def lat(self) -> float:
        """Ecliptic latitude, degrees."""
    @lat.setter
    def lat(self, value: _Float) -> None: ...
    @property
    def ra(self) -> float:
        """Right ascension, degrees."""
    @ra.setter
    def ra(self, value: _Float) -> None: ...
    @property
    def dec(self) -> float:
        """Declination, degrees."""
    @dec.setter
    def dec(self, value: _Float) -> None: ...
    @property
    def ha(self) -> float:
        """Hour angle (ARMC - ra; negative in the east), degrees."""
    @ha.setter
    def ha(self, value: _Float) -> None: ...
    @property
    def dsa(self) -> float:
        """Diurnal semi-arc, degrees."""
    @dsa.setter
    def dsa(self, value: _Float) -> None: ...
    @property
    def nsa(self) -> float:
        """Nocturnal semi-arc, degrees."""
    @nsa.setter
    def nsa(self, value: _Float) -> None: ...
    @property
    def upper(self) -> bool:
        """True above the horizon."""
    @upper.setter
    def upper(self, value: bool) -> None: ...
    @property
    def f(self) -> float:
        """Placidian temporal fraction of the semi-arc."""
    @f.setter
    def f(self, value: _Float) -> None: ...
    @property
    def is_eastern(self) -> bool:
        """True in the eastern half of the sky."""
    @is_eastern.setter
    def is_eastern(self, value: bool) -> None: ...
    def __repr__(self) -> str: ...


def campanus_regio_sin_zenith_distance(dec: _Float, ha: _Float, geo_lat: _Float) -> float:
    """Branch-independent sine of zenith distance for Campanus/Regiomontanus."""


def regiomontanus_pole_height(dec: _Float, ha: _Float, geo_lat: _Float) -> float:
    """Pole height in degrees under the Regiomontanus circle of position."""


def topocentric_pole_height(ha: _Float, dsa: _Float, nsa: _Float, upper: bool, geo_lat: _Float) -> float:
    """Pole height in degrees under the Topocentric proportional semi-arc law."""


def under_pole_w(ra: _Float, dec: _Float, pole_deg: _Float, is_eastern: bool) -> float:
    """Oblique ascension/descension under pole height in degrees [0, 360)."""


def under_pole_arc_native(sig_ra: _Float, sig_dec: _Float, sig_is_eastern: bool, prom_ra: _Float, prom_dec: _Float, pole_deg: _Float) -> float:
    """Direct arc under pole in degrees [0, 360)."""


def regiomontanus_under_pole_arc(sig_ra: _Float, sig_dec: _Float, sig_ha: _Float, sig_is_eastern: bool, prom_ra: _Float, prom_dec: _Float, geo_lat: _Float) -> float:
    """Regiomontanus under-pole direct arc in degrees [0, 360)."""


def topocentric_under_pole_arc(sig_ra: _Float, sig_dec: _Float, sig_ha: _Float, sig_dsa: _Float, sig_nsa: _Float, sig_upper: bool, sig_is_eastern: bool, prom_ra: _Float, prom_dec: _Float, geo_lat: _Float) -> float:
    """Topocentric under-pole direct arc in degrees [0, 360)."""


def compute_under_pole_pair_arcs(sig: NativeSpeculumPoint, prom: NativeSpeculumPoint, geo_lat: _Float, method: str) -> tuple[float, float]:
    """Compute traditional (direct, converse) primary direction under-pole arcs for a single pair."""


@typing.overload
def compute_under_pole_arcs_matrix(points: collections.abc.Sequence[NativeSpeculumPoint], geo_lat: _Float, method: str, *, out: None = None) -> list[list[tuple[float, float]]]:
    """Compute NxN matrix of (direct, converse) primary direction under-pole arcs with GIL released.

    out (keyword-only): a writable C-contiguous float64 buffer of shape (N, N, 2) that receives
    [i, j] = (direct, converse) in degrees and is returned instead of the list; on an error its
    contents are unspecified. Ctrl-C stops the computation with KeyboardInterrupt.
    """
@typing.overload
def compute_under_pole_arcs_matrix(points: collections.abc.Sequence[NativeSpeculumPoint], geo_lat: _Float, method: str, *, out: _BufferT) -> _BufferT:
    """Compute NxN matrix of (direct, converse) primary direction under-pole arcs with GIL released.

    out (keyword-only): a writable C-contiguous float64 buffer of shape (N, N, 2) that receives
    [i, j] = (direct, converse) in degrees and is returned instead of the list; on an error its
    contents are unspecified. Ctrl-C stops the computation with KeyboardInterrupt.
    """


def placidian_required_ha(f: _Float, dsa: _Float, nsa: _Float) -> float:
    """Required hour angle for temporal fraction under Placidian semi-arcs."""


def placidian_mundane_arc(sig_f: _Float, prom_ha: _Float, prom_dsa: _Float, prom_nsa: _Float) -> float:
    """Direct Placidian mundane primary direction arc in degrees [0, 360)."""


def compute_placidian_pair_arcs(sig: NativeSpeculumPoint, prom: NativeSpeculumPoint, converse_mode: str = 'T') -> tuple[float, float]:
    """Compute Placidian (direct, converse) primary direction arcs for a single pair."""


@typing.overload
def compute_placidian_arcs_matrix(points: collections.abc.Sequence[NativeSpeculumPoint], converse_mode: str = 'T', *, out: None = None) -> list[list[tuple[float, float]]]:
    """Compute NxN matrix of Placidian (direct, converse) primary direction arcs with GIL released.

    out (keyword-only): a writable C-contiguous float64 buffer of shape (N, N, 2) that receives
    [i, j] = (direct, converse) in degrees and is returned instead of the list; on an error its
    contents are unspecified. Ctrl-C stops the computation with KeyboardInterrupt.
    """
@typing.overload
def compute_placidian_arcs_matrix(points: collections.abc.Sequence[NativeSpeculumPoint], converse_mode: str = 'T', *, out: _BufferT) -> _BufferT:
    """Compute NxN matrix of Placidian (direct, converse) primary direction arcs with GIL released.

    out (keyword-only): a writable C-contiguous float64 buffer of shape (N, N, 2) that receives
    [i, j] = (direct, converse) in degrees and is returned instead of the list; on an error its
    contents are unspecified. Ctrl-C stops the computation with KeyboardInterrupt.
    """


def horner(coeffs: _Floats, x: _Float) -> float:
    """Polynomial sum coeffs[k] * x**k by Horner's scheme (coeffs[0] is the constant term)."""


def lagrange_interpolate(x_pts: _Floats, y_pts: _Floats, x: _Float) -> float:
    """Value at x of the Lagrange polynomial through the points (x_pts[i], y_pts[i])."""


def spk_chebyshev_record(coeff_record: collections.abc.Sequence[_Floats] | _npt.NDArray[_np.number[typing.Any]], s: _Float) -> list[float]:
    """Values of every row of one record (rows highest degree first) at s."""


def spk_chebyshev_record_with_derivative(coeff_record: collections.abc.Sequence[_Floats] | _npt.NDArray[_np.number[typing.Any]], s: _Float, derivative_scale: _Float) -> tuple[list[float], list[float]]:
    """(values, derivatives) of one record at s; derivatives are d/ds times derivative_scale."""


def spk_chebyshev_series_record(coefficients: _Items, record_index: int, s: _Float) -> list[float]:
    """Values of record record_index of a series at s."""


def spk_chebyshev_series_record_with_derivative(coefficients: _Items, record_index: int, s: _Float, derivative_scale: _Float) -> tuple[list[float], list[float]]:
    """(values, derivatives) of record record_index of a series at s."""


@typing.overload
def spk_chebyshev_series_bulk_evaluate(coeff_series: _Items, record_indices: _Items, s_values: _Items, derivative_scales: _Items, need_rates: bool, *, out: None = None, rates_out: collections.abc.Buffer | None = None) -> tuple[list[list[float]], list[list[float]] | None]:
    """Evaluate many (record index, s, derivative scale) requests over one series:
    (values, rates), each a list with one list of component values per request; rates is
    None unless need_rates.

    One-dimensional C-contiguous buffers are read in place: record_indices as int32,
    s_values and derivative_scales as float64.
    out, rates_out (keyword-only): writable C-contiguous float64 buffers of shape
    (requests, components). out receives the values; rates_out the rates, and is required
    with out= when need_rates is True (and refused otherwise). The call then returns
    (out, rates_out or None), the values of the list form bit for bit. Wrong buffers are
    refused with ValueError before anything is written; on a bad record index the error
    is raised and the buffers' contents are unspecified.
    """
@typing.overload
def spk_chebyshev_series_bulk_evaluate(coeff_series: _Items, record_indices: _Items, s_values: _Items, derivative_scales: _Items, need_rates: bool, *, out: collections.abc.Buffer, rates_out: collections.abc.Buffer | None = None) -> tuple[typing.Any, typing.Any]:
    """Evaluate many (record index, s, derivative scale) requests over one series:
    (values, rates), each a list with one list of component values per request; rates is
    None unless need_rates.

    One-dimensional C-contiguous buffers are read in place: record_indices as int32,
    s_values and derivative_scales as float64.
    out, rates_out (keyword-only): writable C-contiguous float64 buffers of shape
    (requests, components). out receives the values; rates_out the rates, and is required
    with out= when need_rates is True (and refused otherwise). The call then returns
    (out, rates_out or None), the values of the list form bit for bit. Wrong buffers are
    refused with ValueError before anything is written; on a bad record index the error
    is raised and the buffers' contents are unspecified.
    """


def spk_type13_record(epochs: _Floats, states: _Floats, window_size: int, jd: _Float) -> list[list[float]]:
    """Type-13 Hermite interpolation at the TDB Julian date jd: [x, y, z] km and [vx, vy, vz] km/day."""


def read_daf_catalog(path: str) -> dict[str, typing.Any]:
    """File record and every summary of a NAIF DAF file."""


def open_spk_kernel(path: str) -> NativeSpkKernelHandle:
    """Open an SPK kernel and keep it open: a NativeSpkKernelHandle."""


def open_pck_kernel(path: str) -> NativePckKernelHandle:
    """Open and validate a binary PCK kernel: a NativePckKernelHandle."""


def read_spk_chebyshev_segment_payload(path: str, start_i: int, end_i: int, little_endian: bool, data_type: int) -> dict[str, typing.Any]:
    """Type 2 or 3 segment payload; coefficient rows highest degree first."""


def load_spk_segment_evaluator(path: str, start_i: int, end_i: int, little_endian: bool, data_type: int) -> SpkSegmentEvaluator:
    """A new SpkSegmentEvaluator over one segment of an SPK file."""


def read_spk_type13_segment_payload(path: str, start_i: int, end_i: int, little_endian: bool) -> dict[str, typing.Any]:
    """Type-13 segment payload: epochs, six state rows (km, km/s) and the window word."""


def brent_root(f: collections.abc.Callable[[float], float], a: _Float, b: _Float, tol: _Float = 1e-12, max_iter: _Int = 100) -> float:
    """Root of f in [a, b] by Brent's method; f(a) and f(b) must not have the same sign."""


def brent_minimize(f: collections.abc.Callable[[float], float], a: _Float, b: _Float, tol: _Float = 1e-12, max_iter: _Int = 100) -> float:
    """Abscissa of a minimum of f on [a, b] (a <= b) by Brent's parabolic and golden-section method."""


def newton_safe(f: collections.abc.Callable[[float], float], df: collections.abc.Callable[[float], float], a: _Float, b: _Float, tol: _Float = 1e-12, max_iter: _Int = 100) -> float:
    """Root of f in [a, b] by Newton's method with the derivative df, kept inside the bracket by bisection."""


def find_roots(f: collections.abc.Callable[[float], float], a: _Float, b: _Float, dt: _Float, tol: _Float = 1e-12) -> list[float]:
    """Roots of f in [a, b]: sign changes on a grid of step dt, each refined by brent_root."""


def find_extrema(f: collections.abc.Callable[[float], float], a: _Float, b: _Float, dt: _Float, tol: _Float = 1e-12) -> list[float]:
    """Abscissae of the local minima and maxima of f in [a, b], found on a grid of step dt and refined by brent_minimize."""


def solve_light_time(target_ephemeris: collections.abc.Callable[[float], Vec3], observer_pos: Vec3, t_obs: _Float, initial_tau: _Float = 0.0, tol: _Float = 1e-12, max_iter: _Int = 10) -> float:
    """Light time in days from the target (a function of the epoch returning its position in au as a Vec3) to observer_pos (au) at t_obs."""


def find_solar_eclipses(sun: IEvaluator, moon: IEvaluator, jd_start: _Float, jd_end: _Float, r_sun_km: _Float, r_moon_km: _Float, dt_days: _Float) -> list[Event]:
    """Solar eclipses seen from the Earth's centre (geocentric Sun and Moon evaluators): overlaps of the two disks near each conjunction in [jd_start, jd_end]. Called from the main thread, Ctrl-C stops it between scan steps or refinement iterations and raises KeyboardInterrupt (no partial result); the evaluators stay usable."""


def find_lunar_eclipses(sun: IEvaluator, moon: IEvaluator, jd_start: _Float, jd_end: _Float, r_sun_km: _Float, r_moon_km: _Float, r_earth_km: _Float, dt_days: _Float) -> list[Event]:
    """Lunar eclipses, penumbral included (geocentric Sun and Moon evaluators), near each opposition in [jd_start, jd_end]. Called from the main thread, Ctrl-C stops it between scan steps or refinement iterations and raises KeyboardInterrupt (no partial result); the evaluators stay usable."""


def find_solar_syzygy_candidates(sun: IEvaluator, moon: IEvaluator, jd_start_tt: _Float, jd_end_tt: _Float, max_separation_deg: _Float = 3.0, step_days: _Float = 2.0) -> list[float]:
    """Epochs of minimum Sun-Moon separation no larger than max_separation_deg. Called from the main thread, Ctrl-C stops it between scan steps or refinement iterations and raises KeyboardInterrupt (no partial result); the evaluators stay usable."""


def find_lunar_syzygy_candidates(sun: IEvaluator, moon: IEvaluator, jd_start_tt: _Float, jd_end_tt: _Float, max_separation_deg: _Float = 3.0, step_days: _Float = 2.0) -> list[float]:
    """Epochs of minimum anti-Sun-Moon separation no larger than max_separation_deg. Called from the main thread, Ctrl-C stops it between scan steps or refinement iterations and raises KeyboardInterrupt (no partial result); the evaluators stay usable."""


class Event(metaclass=_pybind11_type):
    """One eclipse: greatest eclipse, contacts and separation."""
    def __init__(self, *args: typing.Never, **kwargs: typing.Never) -> None:
        """Not constructible from Python: instances come from the module's functions."""
    @property
    def type(self) -> str:
        """"Solar Eclipse" or "Lunar Eclipse"."""
    @type.setter
    def type(self, value: str) -> None: ...
    @property
    def t_mid(self) -> float:
        """Epoch of greatest eclipse."""
    @t_mid.setter
    def t_mid(self, value: _Float) -> None: ...
    @property
    def t_start(self) -> float:
        """First contact, or t_mid when none was found."""
    @t_start.setter
    def t_start(self, value: _Float) -> None: ...
    @property
    def t_end(self) -> float:
        """Last contact, or t_mid when none was found."""
    @t_end.setter
    def t_end(self, value: _Float) -> None: ...
    @property
    def value(self) -> float:
        """Separation at t_mid, degrees."""
    @value.setter
    def value(self, value: _Float) -> None: ...
    @property
    def description(self) -> str:
        """Empty for eclipses found here."""
    @description.setter
    def description(self, value: str) -> None: ...
    def __repr__(self) -> str: ...


def radec_to_vec3(ra_deg: _Float, dec_deg: _Float, dist: _Float = 1.0) -> Vec3:
    """Cartesian vector of right ascension and declination (degrees) at dist."""


def vec3_to_radec(v: Vec3) -> tuple[float, float, float]:
    """(ra_deg in [0, 360), dec_deg, dist) of a Cartesian vector."""


def lonlat_to_vec3(lon_deg: _Float, lat_deg: _Float, dist: _Float = 1.0) -> Vec3:
    """Cartesian vector of longitude and latitude (degrees) at dist."""


def vec3_to_lonlat(v: Vec3) -> tuple[float, float, float]:
    """(lon_deg in [0, 360), lat_deg, dist) of a Cartesian vector."""


def vec3_to_lonlat_signed(v: Vec3) -> tuple[float, float, float]:
    """(lon_deg in (-180, 180], lat_deg, dist) of a Cartesian vector."""


def geodetic_to_cartesian_wgs84(lon_deg: _Float, lat_deg: _Float, elevation_m: _Float = 0.0) -> Vec3:
    """Earth-fixed Cartesian position (km) of a geodetic position on the WGS-84 ellipsoid."""


def ecliptic_to_equatorial(lon_deg: _Float, lat_deg: _Float, obliquity_deg: _Float) -> tuple[float, float]:
    """(ra_deg, dec_deg) of ecliptic longitude and latitude for the given obliquity."""


def equatorial_to_ecliptic(ra_deg: _Float, dec_deg: _Float, obliquity_deg: _Float) -> tuple[float, float]:
    """(lon_deg, lat_deg) of right ascension and declination for the given obliquity."""


class TopocentricEvaluator(IEvaluator):
    """State of a body relative to an observing site, from its geocentric state.

    TopocentricEvaluator(inner, latitude, longitude, elevation): geodetic latitude and east
    longitude in degrees, height above the WGS-84 ellipsoid in metres. The site is rotated
    into the celestial axes by the Greenwich mean sidereal time taken at the evaluation epoch
    itself, used as UT (no Delta T: with Delta T near 69 s the site is turned about 0.29 degrees,
    some 32 km at the equator), and without precession, nutation or polar motion. The
    velocity subtracts the site's rotational velocity (6.30038736 rad/day).
    """
    def __init__(self, inner: IEvaluator, latitude: _Float, longitude: _Float, elevation: _Float, /) -> None: ...


class FixedStarEvaluator(IEvaluator):
    """A catalogue star from J2000 astrometry with linear space motion.

    FixedStarEvaluator(ra_deg, dec_deg, pmra_mas, pmdec_mas, parallax, rv): degrees,
    milliarcseconds per Julian year (pmra includes the cos(dec) factor), milliarcseconds,
    km/s. Positions in km; without a parallax above 1e-9 mas the star is placed at
    9.4607e18 km and the radial velocity is ignored. The velocity of the state is always
    zero, even for a moving star.
    """
    def __init__(self, ra_deg: _Float, dec_deg: _Float, pmra_mas: _Float, pmdec_mas: _Float, parallax: _Float, rv: _Float) -> None: ...


class SphericalCoords(metaclass=_pybind11_type):
    """Per-point longitude (deg, in (-180, 180]), latitude (deg) and radius (km)."""
    def __init__(self, *args: typing.Never, **kwargs: typing.Never) -> None:
        """Not constructible from Python: instances come from the module's functions."""
    @property
    def lon_deg(self) -> list[float]:
        """Longitudes, degrees in (-180, 180]."""
    @lon_deg.setter
    def lon_deg(self, value: _Floats) -> None: ...
    @property
    def lat_deg(self) -> list[float]:
        """Latitudes, degrees."""
    @lat_deg.setter
    def lat_deg(self, value: _Floats) -> None: ...
    @property
    def radius_km(self) -> list[float]:
        """Radii, km."""
    @radius_km.setter
    def radius_km(self, value: _Floats) -> None: ...
    def __repr__(self) -> str: ...


class CubicSmoothingSpline(metaclass=_pybind11_type):
    """Natural cubic smoothing spline minimising sum (y_i - f(x_i))**2 + p * integral f''**2."""
    def __init__(self, x: _Floats, y: _Floats, p: _Float) -> None: ...
    def evaluate(self, target: _Float) -> float:
        """The spline at target; constant beyond the first and last knots."""
    def get_knots(self) -> list[float]:
        """Copy of the knots x."""
    def get_y_hat(self) -> list[float]:
        """Copy of the smoothed values at the knots."""
    def get_M(self) -> list[float]:
        """Copy of the second derivatives at the knots (0 at both ends)."""


class SkyPlaneProjection(metaclass=_pybind11_type):
    """Per-point sky-plane east and north coordinates (km), perspective-equivalent radius (km) and position angle (deg, in [0, 360))."""
    def __init__(self, *args: typing.Never, **kwargs: typing.Never) -> None:
        """Not constructible from Python: instances come from the module's functions."""
    @property
    def east_km(self) -> list[float]:
        """Sky-plane east coordinates, km."""
    @east_km.setter
    def east_km(self, value: _Floats) -> None: ...
    @property
    def north_km(self) -> list[float]:
        """Sky-plane north coordinates, km."""
    @north_km.setter
    def north_km(self, value: _Floats) -> None: ...
    @property
    def radius_km(self) -> list[float]:
        """Perspective-equivalent radii, km."""
    @radius_km.setter
    def radius_km(self, value: _Floats) -> None: ...
    @property
    def pa_deg(self) -> list[float]:
        """Position angles, degrees in [0, 360)."""
    @pa_deg.setter
    def pa_deg(self, value: _Floats) -> None: ...
    def __repr__(self) -> str: ...


class SkyPlanePaBinMaxima(metaclass=_pybind11_type):
    """Largest perspective-equivalent radius per occupied position-angle bin, bins ascending; the four lists are parallel."""
    def __init__(self, *args: typing.Never, **kwargs: typing.Never) -> None:
        """Not constructible from Python: instances come from the module's functions."""
    @property
    def bin_indices(self) -> list[int]:
        """Occupied bins, ascending."""
    @bin_indices.setter
    def bin_indices(self, value: collections.abc.Sequence[_Int]) -> None: ...
    @property
    def bin_centers_unwrapped_deg(self) -> list[float]:
        """Bin centres, unwrapped position angles in degrees."""
    @bin_centers_unwrapped_deg.setter
    def bin_centers_unwrapped_deg(self, value: _Floats) -> None: ...
    @property
    def radii_km(self) -> list[float]:
        """Largest perspective-equivalent radius per bin, km."""
    @radii_km.setter
    def radii_km(self, value: _Floats) -> None: ...
    @property
    def point_indices(self) -> list[int]:
        """Index of the point that gave each radius."""
    @point_indices.setter
    def point_indices(self, value: collections.abc.Sequence[_Int]) -> None: ...
    @property
    def bin_count(self) -> int:
        """Bins in the window, occupied or not."""
    @bin_count.setter
    def bin_count(self, value: _Int) -> None: ...
    @property
    def admitted_source_point_count(self) -> int:
        """Points assigned to a bin."""
    @admitted_source_point_count.setter
    def admitted_source_point_count(self, value: _Int) -> None: ...
    def __repr__(self) -> str: ...


class MaxPerBin(metaclass=_pybind11_type):
    """Largest radius per distinct bin and the index of the point that gave it; the three lists are parallel, bins ascending."""
    def __init__(self, *args: typing.Never, **kwargs: typing.Never) -> None:
        """Not constructible from Python: instances come from the module's functions."""
    @property
    def bins(self) -> list[int]:
        """Distinct bins, ascending."""
    @bins.setter
    def bins(self, value: collections.abc.Sequence[_Int]) -> None: ...
    @property
    def radii_km(self) -> list[float]:
        """Largest radius per bin, km."""
    @radii_km.setter
    def radii_km(self, value: _Floats) -> None: ...
    @property
    def point_indices(self) -> list[int]:
        """Index of the point that gave each radius."""
    @point_indices.setter
    def point_indices(self, value: collections.abc.Sequence[_Int]) -> None: ...
    def __repr__(self) -> str: ...


class Point2D(metaclass=_pybind11_type):
    """A sky-plane point: x eastward, y northward (km)."""
    def __init__(self, x: _Float, y: _Float) -> None: ...
    @property
    def x(self) -> float:
        """Eastward coordinate, km."""
    @x.setter
    def x(self, value: _Float) -> None: ...
    @property
    def y(self) -> float:
        """Northward coordinate, km."""
    @y.setter
    def y(self, value: _Float) -> None: ...
    def __repr__(self) -> str: ...


class LolaPointCloud(metaclass=_pybind11_type):
    """An immutable cloud of Moon-centred lunar surface points (km)."""
    @typing.overload
    def __init__(self, x: _Items, y: _Items, z: _Items) -> None:
        """A cloud holding copies of the three coordinate sequences."""
    @typing.overload
    def __init__(self) -> None:
        """An empty cloud."""
    def size(self) -> int:
        """Number of points."""
    def x_data(self) -> int:
        """Address of the first x coordinate (0 when empty). Valid only while this cloud lives: a view built on it dangles once the cloud is collected."""
    def y_data(self) -> int:
        """Address of the first y coordinate (0 when empty); valid only while this cloud lives."""
    def z_data(self) -> int:
        """Address of the first z coordinate (0 when empty); valid only while this cloud lives."""
    def get_x(self) -> list[float]:
        """A copy of the x coordinates."""
    def get_y(self) -> list[float]:
        """A copy of the y coordinates."""
    def get_z(self) -> list[float]:
        """A copy of the z coordinates."""
    def filter_by_visibility(self, observer_dir: Vec3, /) -> LolaPointCloud:
        """The points with p.observer_dir > 0."""
    def filter_by_position_angle(self, sky_east: Vec3, sky_north: Vec3, target_pa_deg: _Float, half_width_deg: _Float, /) -> LolaPointCloud:
        """The points within half_width_deg of target_pa_deg in position angle."""
    def filter_by_radius(self, sky_east: Vec3, sky_north: Vec3, min_radius_km: _Float, /) -> LolaPointCloud:
        """The points whose sky-plane distance from the centre is at least min_radius_km."""
    def filter_combined(self, observer_dir: Vec3, sky_east: Vec3, sky_north: Vec3, target_pa_deg: _Float, half_width_deg: _Float, min_radius_km: _Float, /) -> LolaPointCloud:
        """Visibility, radius and position-angle filters in one pass."""
    @typing.overload
    def to_spherical(self, *, out: None = None) -> SphericalCoords:
        """Longitude, latitude and radius of every point.

        With out (a writable C-contiguous float64 buffer of shape (3, n), n = size()), the rows lon_deg, lat_deg, radius_km are written into it with the interpreter lock released, and out is returned; the values are those of the SphericalCoords lists, bit for bit.
        """
    @typing.overload
    def to_spherical(self, *, out: _BufferT) -> _BufferT:
        """Longitude, latitude and radius of every point.

        With out (a writable C-contiguous float64 buffer of shape (3, n), n = size()), the rows lon_deg, lat_deg, radius_km are written into it with the interpreter lock released, and out is returned; the values are those of the SphericalCoords lists, bit for bit.
        """
    @typing.overload
    def project_to_sky_plane(self, observer_dir: Vec3, sky_east: Vec3, sky_north: Vec3, observer_distance_km: _Float = ..., *, out: None = None) -> SkyPlaneProjection:
        """Sky-plane coordinates, perspective-equivalent radius and position angle of every point.

        With out (a writable C-contiguous float64 buffer of shape (4, n), n = size()), the rows east_km, north_km, radius_km, pa_deg are written into it with the interpreter lock released (Ctrl-C stops the call), and out is returned; the values are those of the SkyPlaneProjection lists, bit for bit. After an error the contents of out are unspecified.
        """
    @typing.overload
    def project_to_sky_plane(self, observer_dir: Vec3, sky_east: Vec3, sky_north: Vec3, observer_distance_km: _Float = ..., *, out: _BufferT) -> _BufferT:
        """Sky-plane coordinates, perspective-equivalent radius and position angle of every point.

        With out (a writable C-contiguous float64 buffer of shape (4, n), n = size()), the rows east_km, north_km, radius_km, pa_deg are written into it with the interpreter lock released (Ctrl-C stops the call), and out is returned; the values are those of the SkyPlaneProjection lists, bit for bit. After an error the contents of out are unspecified.
        """
    @typing.overload
    def project_max_radius_per_pa_bin(self, observer_dir: Vec3, sky_east: Vec3, sky_north: Vec3, pa_lower_unwrapped_deg: _Float, pa_upper_unwrapped_deg: _Float, bin_width_deg: _Float, observer_distance_km: _Float = ..., raw_radius_min_km: _Float | None = None, raw_radius_max_km: _Float | None = None, *, out_bin_indices: None = None, out_bin_centers_unwrapped_deg: None = None, out_radii_km: None = None, out_point_indices: None = None) -> SkyPlanePaBinMaxima:
        """Per position-angle bin of the window [pa_lower, pa_upper), the point of largest perspective-equivalent radius (ties keep the lower index), bins ascending. Runs without the interpreter lock; Ctrl-C stops it.

        With the four keyword arrays (all or none), each of shape (N,) for the window's N bins: out_bin_indices (int64) takes bin_indices, out_bin_centers_unwrapped_deg (float64) bin_centers_unwrapped_deg, out_radii_km (float64) radii_km and out_point_indices (int64) point_indices, in their first k items, bit for bit the values of the lists; the call then returns (k, admitted_source_point_count), k the number of occupied bins, and leaves the items from k on untouched. After an error the contents of the arrays are unspecified.
        """
    @typing.overload
    def project_max_radius_per_pa_bin(self, observer_dir: Vec3, sky_east: Vec3, sky_north: Vec3, pa_lower_unwrapped_deg: _Float, pa_upper_unwrapped_deg: _Float, bin_width_deg: _Float, observer_distance_km: _Float = ..., raw_radius_min_km: _Float | None = None, raw_radius_max_km: _Float | None = None, *, out_bin_indices: collections.abc.Buffer, out_bin_centers_unwrapped_deg: collections.abc.Buffer, out_radii_km: collections.abc.Buffer, out_point_indices: collections.abc.Buffer) -> tuple[int, int]:
        """Per position-angle bin of the window [pa_lower, pa_upper), the point of largest perspective-equivalent radius (ties keep the lower index), bins ascending. Runs without the interpreter lock; Ctrl-C stops it.

        With the four keyword arrays (all or none), each of shape (N,) for the window's N bins: out_bin_indices (int64) takes bin_indices, out_bin_centers_unwrapped_deg (float64) bin_centers_unwrapped_deg, out_radii_km (float64) radii_km and out_point_indices (int64) point_indices, in their first k items, bit for bit the values of the lists; the call then returns (k, admitted_source_point_count), k the number of occupied bins, and leaves the items from k on untouched. After an error the contents of the arrays are unspecified.
        """


@typing.overload
def normalize_vectors_bulk(x: _Items, y: _Items, z: _Items, *, out: None = None) -> tuple[list[float], list[float], list[float]]:
    """Unit vectors (x, y, z); (0, 0, 0) below a length of 1e-15.

    out: float64 of shape (3, n), rows x, y, z.

    Inputs that are C-contiguous float64 (int32 for bins) arrays are read in place. With out, the result is written into the caller's buffer with the interpreter lock released (Ctrl-C stops the call) and out is returned; its values are bit for bit those of the lists. After an error the contents of out are unspecified.
    """
@typing.overload
def normalize_vectors_bulk(x: _Items, y: _Items, z: _Items, *, out: _BufferT) -> _BufferT:
    """Unit vectors (x, y, z); (0, 0, 0) below a length of 1e-15.

    out: float64 of shape (3, n), rows x, y, z.

    Inputs that are C-contiguous float64 (int32 for bins) arrays are read in place. With out, the result is written into the caller's buffer with the interpreter lock released (Ctrl-C stops the call) and out is returned; its values are bit for bit those of the lists. After an error the contents of out are unspecified.
    """


@typing.overload
def dot_product_bulk(x: _Items, y: _Items, z: _Items, reference: Vec3, *, out: None = None) -> list[float]:
    """p.reference for every point.

    out: float64 of shape (n,).

    Inputs that are C-contiguous float64 (int32 for bins) arrays are read in place. With out, the result is written into the caller's buffer with the interpreter lock released (Ctrl-C stops the call) and out is returned; its values are bit for bit those of the lists. After an error the contents of out are unspecified.
    """
@typing.overload
def dot_product_bulk(x: _Items, y: _Items, z: _Items, reference: Vec3, *, out: _BufferT) -> _BufferT:
    """p.reference for every point.

    out: float64 of shape (n,).

    Inputs that are C-contiguous float64 (int32 for bins) arrays are read in place. With out, the result is written into the caller's buffer with the interpreter lock released (Ctrl-C stops the call) and out is returned; its values are bit for bit those of the lists. After an error the contents of out are unspecified.
    """


@typing.overload
def cross_product_bulk(x: _Items, y: _Items, z: _Items, reference: Vec3, *, out: None = None) -> tuple[list[float], list[float], list[float]]:
    """p x reference for every point.

    out: float64 of shape (3, n), rows x, y, z.

    Inputs that are C-contiguous float64 (int32 for bins) arrays are read in place. With out, the result is written into the caller's buffer with the interpreter lock released (Ctrl-C stops the call) and out is returned; its values are bit for bit those of the lists. After an error the contents of out are unspecified.
    """
@typing.overload
def cross_product_bulk(x: _Items, y: _Items, z: _Items, reference: Vec3, *, out: _BufferT) -> _BufferT:
    """p x reference for every point.

    out: float64 of shape (3, n), rows x, y, z.

    Inputs that are C-contiguous float64 (int32 for bins) arrays are read in place. With out, the result is written into the caller's buffer with the interpreter lock released (Ctrl-C stops the call) and out is returned; its values are bit for bit those of the lists. After an error the contents of out are unspecified.
    """


@typing.overload
def project_onto_plane_bulk(x_in: _Items, y_in: _Items, z_in: _Items, plane_normal: Vec3, *, out: None = None) -> tuple[list[float], list[float], list[float]]:
    """p - (p.n) n for every point, n as given.

    out: float64 of shape (3, n), rows x, y, z.

    Inputs that are C-contiguous float64 (int32 for bins) arrays are read in place. With out, the result is written into the caller's buffer with the interpreter lock released (Ctrl-C stops the call) and out is returned; its values are bit for bit those of the lists. After an error the contents of out are unspecified.
    """
@typing.overload
def project_onto_plane_bulk(x_in: _Items, y_in: _Items, z_in: _Items, plane_normal: Vec3, *, out: _BufferT) -> _BufferT:
    """p - (p.n) n for every point, n as given.

    out: float64 of shape (3, n), rows x, y, z.

    Inputs that are C-contiguous float64 (int32 for bins) arrays are read in place. With out, the result is written into the caller's buffer with the interpreter lock released (Ctrl-C stops the call) and out is returned; its values are bit for bit those of the lists. After an error the contents of out are unspecified.
    """


@typing.overload
def cartesian_to_spherical_bulk(x: _Items, y: _Items, z: _Items, *, out: None = None) -> tuple[list[float], list[float], list[float]]:
    """(lon_deg, lat_deg, radius_km); longitudes in (-180, 180].

    out: float64 of shape (3, n), rows lon_deg, lat_deg, radius_km.

    Inputs that are C-contiguous float64 (int32 for bins) arrays are read in place. With out, the result is written into the caller's buffer with the interpreter lock released (Ctrl-C stops the call) and out is returned; its values are bit for bit those of the lists. After an error the contents of out are unspecified.
    """
@typing.overload
def cartesian_to_spherical_bulk(x: _Items, y: _Items, z: _Items, *, out: _BufferT) -> _BufferT:
    """(lon_deg, lat_deg, radius_km); longitudes in (-180, 180].

    out: float64 of shape (3, n), rows lon_deg, lat_deg, radius_km.

    Inputs that are C-contiguous float64 (int32 for bins) arrays are read in place. With out, the result is written into the caller's buffer with the interpreter lock released (Ctrl-C stops the call) and out is returned; its values are bit for bit those of the lists. After an error the contents of out are unspecified.
    """


@typing.overload
def spherical_to_cartesian_bulk(lon_deg: _Items, lat_deg: _Items, radius_km: _Items, *, out: None = None) -> tuple[list[float], list[float], list[float]]:
    """(x, y, z) in the unit of radius_km.

    out: float64 of shape (3, n), rows x, y, z.

    Inputs that are C-contiguous float64 (int32 for bins) arrays are read in place. With out, the result is written into the caller's buffer with the interpreter lock released (Ctrl-C stops the call) and out is returned; its values are bit for bit those of the lists. After an error the contents of out are unspecified.
    """
@typing.overload
def spherical_to_cartesian_bulk(lon_deg: _Items, lat_deg: _Items, radius_km: _Items, *, out: _BufferT) -> _BufferT:
    """(x, y, z) in the unit of radius_km.

    out: float64 of shape (3, n), rows x, y, z.

    Inputs that are C-contiguous float64 (int32 for bins) arrays are read in place. With out, the result is written into the caller's buffer with the interpreter lock released (Ctrl-C stops the call) and out is returned; its values are bit for bit those of the lists. After an error the contents of out are unspecified.
    """


@typing.overload
def normalize_longitude_bulk(lon_deg: _Items, *, out: None = None) -> list[float]:
    """Longitudes reduced to [-180, 180).

    out: float64 of shape (n,).

    Inputs that are C-contiguous float64 (int32 for bins) arrays are read in place. With out, the result is written into the caller's buffer with the interpreter lock released (Ctrl-C stops the call) and out is returned; its values are bit for bit those of the lists. After an error the contents of out are unspecified.
    """
@typing.overload
def normalize_longitude_bulk(lon_deg: _Items, *, out: _BufferT) -> _BufferT:
    """Longitudes reduced to [-180, 180).

    out: float64 of shape (n,).

    Inputs that are C-contiguous float64 (int32 for bins) arrays are read in place. With out, the result is written into the caller's buffer with the interpreter lock released (Ctrl-C stops the call) and out is returned; its values are bit for bit those of the lists. After an error the contents of out are unspecified.
    """


@typing.overload
def bin_by_position_angle(pa_deg: _Items, target_pa_deg: _Float, bin_width_deg: _Float, *, out: None = None) -> list[int]:
    """Signed bin of each position angle: the difference from the target in (-180, 180] over the bin width, rounded half away from zero.

    out: int64 of shape (n,).

    Inputs that are C-contiguous float64 (int32 for bins) arrays are read in place. With out, the result is written into the caller's buffer with the interpreter lock released (Ctrl-C stops the call) and out is returned; its values are bit for bit those of the lists. After an error the contents of out are unspecified.
    """
@typing.overload
def bin_by_position_angle(pa_deg: _Items, target_pa_deg: _Float, bin_width_deg: _Float, *, out: _BufferT) -> _BufferT:
    """Signed bin of each position angle: the difference from the target in (-180, 180] over the bin width, rounded half away from zero.

    out: int64 of shape (n,).

    Inputs that are C-contiguous float64 (int32 for bins) arrays are read in place. With out, the result is written into the caller's buffer with the interpreter lock released (Ctrl-C stops the call) and out is returned; its values are bit for bit those of the lists. After an error the contents of out are unspecified.
    """


@typing.overload
def select_max_radius_per_bin(bin_indices: _Items, radius_km: _Items, *, out_bins: None = None, out_radii_km: None = None, out_point_indices: None = None) -> MaxPerBin:
    """Per distinct bin the largest radius and the index of the point that gave it (ties keep the lowest index). Entries are sorted by bin, ascending.

    With the three keyword arrays (all or none), each of shape (n,) for n input pairs: out_bins (int64) takes bins, out_radii_km (float64) radii_km and out_point_indices (int64) point_indices, in their first k items; the call returns k, the number of distinct bins, and leaves the items from k on untouched.

    Inputs that are C-contiguous float64 (int32 for bins) arrays are read in place. With out, the result is written into the caller's buffer with the interpreter lock released (Ctrl-C stops the call) and out is returned; its values are bit for bit those of the lists. After an error the contents of out are unspecified.
    """
@typing.overload
def select_max_radius_per_bin(bin_indices: _Items, radius_km: _Items, *, out_bins: collections.abc.Buffer, out_radii_km: collections.abc.Buffer, out_point_indices: collections.abc.Buffer) -> int:
    """Per distinct bin the largest radius and the index of the point that gave it (ties keep the lowest index). Entries are sorted by bin, ascending.

    With the three keyword arrays (all or none), each of shape (n,) for n input pairs: out_bins (int64) takes bins, out_radii_km (float64) radii_km and out_point_indices (int64) point_indices, in their first k items; the call returns k, the number of distinct bins, and leaves the items from k on untouched.

    Inputs that are C-contiguous float64 (int32 for bins) arrays are read in place. With out, the result is written into the caller's buffer with the interpreter lock released (Ctrl-C stops the call) and out is returned; its values are bit for bit those of the lists. After an error the contents of out are unspecified.
    """


@typing.overload
def lexsort_by_bin_and_radius(bin_indices: _Items, radius_km: _Items, *, out: None = None) -> list[int]:
    """Stable permutation ordering the pairs by bin, then radius (NaN last), ascending.

    out: int64 of shape (n,).

    Inputs that are C-contiguous float64 (int32 for bins) arrays are read in place. With out, the result is written into the caller's buffer with the interpreter lock released (Ctrl-C stops the call) and out is returned; its values are bit for bit those of the lists. After an error the contents of out are unspecified.
    """
@typing.overload
def lexsort_by_bin_and_radius(bin_indices: _Items, radius_km: _Items, *, out: _BufferT) -> _BufferT:
    """Stable permutation ordering the pairs by bin, then radius (NaN last), ascending.

    out: int64 of shape (n,).

    Inputs that are C-contiguous float64 (int32 for bins) arrays are read in place. With out, the result is written into the caller's buffer with the interpreter lock released (Ctrl-C stops the call) and out is returned; its values are bit for bit those of the lists. After an error the contents of out are unspecified.
    """


def convex_hull_2d(points: collections.abc.Sequence[Point2D]) -> list[Point2D]:
    """Convex hull, counter-clockwise from the smallest (x, y) point, collinear points removed."""


def ray_hull_intersection(hull: collections.abc.Sequence[Point2D], position_angle_deg: _Float, fallback_radius_km: _Float) -> float:
    """Farthest crossing of the ray towards a position angle with the hull's edges, or the fallback."""


class _PhysicalVisibilityDirectExtinctionKernel(metaclass=_pybind11_type):
    """Direct atmospheric extinction (magnitudes) per spectral bin and tabulated condition, stored row-major."""
    def __init__(self, extinction_magnitude: _Floats, spectral_bin_count: _Int) -> None: ...
    def interpolate(self, low: _Int, high: _Int, fraction: _Float) -> tuple[tuple[float, ...], tuple[float, ...]]:
        """(magnitudes, transmissions) of rows low..high blended by fraction."""


def _physical_visibility_resolve_response_weights(band_wavelength_nm: _Floats, band_differential_magnitude: _Floats, spectral_bin_start_nm: _Floats, base_scotopic_to_photopic_ratio: _Float, base_photopic: _Floats, base_scotopic: _Floats) -> tuple[float, tuple[float, ...], tuple[float, ...]]:
    """Resolve one doctrine-free physical-visibility response-weight kernel."""


class HeliacalEvent(metaclass=_pybind11_type):
    """Result of a heliacal rising or setting search."""
    def __init__(self, *args: typing.Never, **kwargs: typing.Never) -> None:
        """Not constructible from Python: instances come from the module's functions."""
    @property
    def event_kind(self) -> str:
        """"heliacal_rising" or "heliacal_setting"."""
    @property
    def jd_ut(self) -> float:
        """UT Julian date when the Sun is at minus the arcus visionis; 0 when not found."""
    @property
    def is_found(self) -> bool:
        """True when the event was found within the search days."""
    @property
    def arcus_visionis(self) -> float:
        """Arcus visionis, degrees; 0 when not found."""
    @property
    def elongation(self) -> float:
        """Signed elongation at local noon, degrees; 0 when not found."""
    @property
    def star_altitude(self) -> float:
        """Altitude of the target at jd_ut, degrees; 0 when not found."""
    @property
    def day_offset(self) -> int:
        """Event day counted from the day of jd_start."""
    def __repr__(self) -> str: ...


def arcus_visionis(mag: _Float, limiting_mag: _Float, extinction_k: _Float) -> float:
    """Compute required Arcus Visionis for visibility via Schoch/Ptolemy logic."""


def target_topocentric_altitude(target_eval: IEvaluator, jd_ut: _Float, lat_deg: _Float, lon_deg: _Float, pressure_mbar: _Float = 1013.25, temperature_c: _Float = 10.0, use_refraction: bool = True, delta_t: _Float = 64.184, earth_eval: IEvaluator | None = None) -> float:
    """Compute topocentric altitude with optional annual aberration via Earth evaluator."""


def find_sun_at_alt(sun_eval: IEvaluator, jd_midnight: _Float, lat_deg: _Float, lon_deg: _Float, target_alt: _Float, morning: bool, delta_t: _Float = 64.184, earth_eval: IEvaluator | None = None) -> float | None:
    """Solve for JD within a half-day window where the Sun reaches a target altitude."""


def search_heliacal_rising(star_eval: IEvaluator, sun_eval: IEvaluator, jd_start: _Float, lat: _Float, lon: _Float, arcus_visionis_val: _Float, search_days: _Int, delta_t: _Float = 64.184, earth_eval: IEvaluator | None = None, delta_t_rate_seconds_per_day: _Float = 0.0, nutation_cache: NutationEpochCache | None = None) -> HeliacalEvent:
    """Native fast-path search for star heliacal rising (morning appearance)."""


def search_heliacal_setting(star_eval: IEvaluator, sun_eval: IEvaluator, jd_start: _Float, lat: _Float, lon: _Float, arcus_visionis_val: _Float, search_days: _Int, delta_t: _Float = 64.184, earth_eval: IEvaluator | None = None, setting_elongation_threshold: _Float = 12.0, setting_visibility_factor: _Float = 0.5, delta_t_rate_seconds_per_day: _Float = 0.0, nutation_cache: NutationEpochCache | None = None) -> HeliacalEvent:
    """Native fast-path search for star heliacal setting (morning disappearance)."""


def heliacal_signed_elongation(star_eval: IEvaluator, sun_eval: IEvaluator, jd_ut: _Float, delta_t: _Float = 64.184, earth_eval: IEvaluator | None = None, nutation_cache: NutationEpochCache | None = None) -> float:
    """Compute signed ecliptic elongation between star and Sun."""


@typing.overload
def mean_obliquity_p03(jd_tt: collections.abc.Buffer, *, out: None = None) -> _npt.NDArray[_np.float64]:
    """Array form: the IAU 2006 mean obliquity in degrees for each element of a one-dimensional float64 array, written into out
    (float64, shape (n,); a new NumPy array when out is None) with the interpreter lock
    released. On an error the contents of out are unspecified.
    """
@typing.overload
def mean_obliquity_p03(jd_tt: collections.abc.Buffer, *, out: _BufferT) -> _BufferT:
    """Array form: the IAU 2006 mean obliquity in degrees for each element of a one-dimensional float64 array, written into out
    (float64, shape (n,); a new NumPy array when out is None) with the interpreter lock
    released. On an error the contents of out are unspecified.
    """
@typing.overload
def mean_obliquity_p03(jd_tt: _Float) -> float:
    """IAU 2006 Mean Obliquity (P03 model)."""


@typing.overload
def harmogram_compute_components(longitudes_deg: _Floats, harmonics: list[int], raw_sum: bool, *, out: None = None) -> list[tuple[int, float, float]]:
    """Compute harmonic vector components (amplitude, phase) for a set of ecliptic longitudes. Returns list of (harmonic, amplitude, phase_deg).

    out (keyword-only): a writable C-contiguous float64 buffer of shape (H, 2) for H harmonics that
    receives (amplitude, phase_deg) per harmonic, in the order of `harmonics`, and is returned
    instead of the list; on an error its contents are unspecified.
    """
@typing.overload
def harmogram_compute_components(longitudes_deg: _Floats, harmonics: list[int], raw_sum: bool, *, out: _BufferT) -> _BufferT:
    """Compute harmonic vector components (amplitude, phase) for a set of ecliptic longitudes. Returns list of (harmonic, amplitude, phase_deg).

    out (keyword-only): a writable C-contiguous float64 buffer of shape (H, 2) for H harmonics that
    receives (amplitude, phase_deg) per harmonic, in the order of `harmonics`, and is returned
    instead of the list; on an error its contents are unspecified.
    """


@typing.overload
def harmogram_trace_batch(samples_source_lons: collections.abc.Sequence[_Floats], samples_target_lons: collections.abc.Sequence[_Floats], same_source_target: bool, ordered: bool, include_self: bool, raw_sum: bool, h0_contribution: _Float, harmonics: list[int], intensity_components: collections.abc.Sequence[tuple[_Int, _Float, _Float]], *, out: None = None, components_out: None = None) -> tuple[list[float], list[list[tuple[int, float, float]]]]:
    """Batch ZA-parts Fourier + intensity projection for N time samples, parallelised via OpenMP. Returns (total_strengths[N], sample_components[N][H]) where each component is (harmonic, amplitude, phase_deg).

    out, components_out (keyword-only): when either is given, the result is written into
    writable C-contiguous float64 buffers instead of lists and (out, components_out) is returned:
    out has shape (N,) and receives total_strengths; components_out has shape (N, H, 2) and
    receives (amplitude, phase_deg) per sample and harmonic. The one not given is a new NumPy
    array. On an error their contents are unspecified. Ctrl-C stops the work with
    KeyboardInterrupt.
    """
@typing.overload
def harmogram_trace_batch(samples_source_lons: collections.abc.Sequence[_Floats], samples_target_lons: collections.abc.Sequence[_Floats], same_source_target: bool, ordered: bool, include_self: bool, raw_sum: bool, h0_contribution: _Float, harmonics: list[int], intensity_components: collections.abc.Sequence[tuple[_Int, _Float, _Float]], *, out: collections.abc.Buffer | None = None, components_out: collections.abc.Buffer | None = None) -> tuple[typing.Any, typing.Any]:
    """Batch ZA-parts Fourier + intensity projection for N time samples, parallelised via OpenMP. Returns (total_strengths[N], sample_components[N][H]) where each component is (harmonic, amplitude, phase_deg).

    out, components_out (keyword-only): when either is given, the result is written into
    writable C-contiguous float64 buffers instead of lists and (out, components_out) is returned:
    out has shape (N,) and receives total_strengths; components_out has shape (N, H, 2) and
    receives (amplitude, phase_deg) per sample and harmonic. The one not given is a new NumPy
    array. On an error their contents are unspecified. Ctrl-C stops the work with
    KeyboardInterrupt.
    """


def harmogram_intensity_components(harmonic_number: int, harmonic_start: int, harmonic_stop: int, sample_count: int, orb_mode: str, orb_width_deg: _Float, include_conjunction: bool, orb_scaling_mode: str, gaussian_width_deg: _Float = 0.0, gaussian_fwhm_mode: bool = False) -> tuple[float, list[tuple[int, float, float]]]:
    """Sample the intensity orb function and compute its DFT spectrum. Returns (h0_amplitude, [(harmonic, amplitude, phase_deg), ...])."""


__version__: str
