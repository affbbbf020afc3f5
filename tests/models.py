"""Pure-Python models of the library's numerical operations.

Each model follows the operation order the library states for it: Python
floats are IEEE doubles, so the same operations in the same order give the
same bits, and the tests compare with float.hex. Grouped by the library's
folders: geometry (Vec3, Mat3, rotations), kernels (Chebyshev records and
segments, SPK type 13), timescales (calendar, leap seconds, TDB, Earth
rotation, nutation, aberration) and planetary (the apparent-position
pipeline).
"""

from __future__ import annotations

import math
import struct
from pathlib import Path

import _zerin_native as zn
from reference_data import DAY, J2000

AVX2 = zn._runtime_avx2_available()
C_KM_PER_DAY = 25902068371.199997  # speed of light, km per day
AS2R = 4.84813681109536e-6  # arcseconds to radians
UAS2R = 4.84813681109536e-12  # microarcseconds to radians
D2R = 0.017453292519943295
R2D = 57.29577951308232
TWO_PI = 6.283185307179586


# ============================================================================
# geometry: Vec3, Mat3 and frame rotations
# ============================================================================

def dot(a, b):
    return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]


def model_mul_mat(a, b):
    return [[(a[i][0] * b[0][j] + a[i][1] * b[1][j]) + a[i][2] * b[2][j] for j in range(3)]
            for i in range(3)]


def model_mul_vec(m, v):
    return [dot(m[i], v) for i in range(3)]


def model_det(m):
    return ((m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1])
             - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]))
            + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]))


def model_inverse(m):
    r = 1.0 / model_det(m)
    cof = [
        [m[1][1] * m[2][2] - m[1][2] * m[2][1], m[0][2] * m[2][1] - m[0][1] * m[2][2],
         m[0][1] * m[1][2] - m[0][2] * m[1][1]],
        [m[1][2] * m[2][0] - m[1][0] * m[2][2], m[0][0] * m[2][2] - m[0][2] * m[2][0],
         m[0][2] * m[1][0] - m[0][0] * m[1][2]],
        [m[1][0] * m[2][1] - m[1][1] * m[2][0], m[0][1] * m[2][0] - m[0][0] * m[2][1],
         m[0][0] * m[1][1] - m[0][1] * m[1][0]],
    ]
    return [[c * r for c in row] for row in cof]


def model_unit(v):
    q = dot(v, v)
    if q == 0.0:
        raise ZeroDivisionError
    n = math.sqrt(q)
    return [v[0] / n, v[1] / n, v[2] / n]


def model_proj(a, u):
    uu = dot(u, u)
    if uu == 0.0:
        return [0.0, 0.0, 0.0]
    f = dot(a, u) / uu
    return [u[0] * f, u[1] * f, u[2] * f]


def model_orthonormalize(m):
    sub = lambda a, b: [a[0] - b[0], a[1] - b[1], a[2] - b[2]]  # noqa: E731
    u0 = model_unit(m[0])
    u1 = model_unit(sub(m[1], model_proj(m[1], u0)))
    u2 = model_unit(sub(sub(m[2], model_proj(m[2], u0)), model_proj(m[2], u1)))
    return [u0, u1, u2]


def model_rot(axis, a):
    c, s = math.cos(a), math.sin(a)
    return {
        "x": [[1.0, 0.0, 0.0], [0.0, c, s], [0.0, -s, c]],
        "y": [[c, 0.0, -s], [0.0, 1.0, 0.0], [s, 0.0, c]],
        "z": [[c, s, 0.0], [-s, c, 0.0], [0.0, 0.0, 1.0]],
    }[axis]


def vsub(a, b):
    return [a[0] - b[0], a[1] - b[1], a[2] - b[2]]


def vadd(a, b):
    return [a[0] + b[0], a[1] + b[1], a[2] + b[2]]


def vscale(a, k):
    return [a[0] * k, a[1] * k, a[2] * k]


def vnorm(a):
    return math.sqrt(dot(a, a))


def vcross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


# ============================================================================
# kernels: Chebyshev records and segments, SPK type 13
# ============================================================================

def clenshaw(row, s, vector_grouping=False):
    """(value, d/ds) of one Chebyshev row stored highest degree first: the
    scalar recurrence, or the grouping of the vectorised (AVX2) kernel."""
    n = len(row)
    if n == 1:
        return ((s * 0.0 - 0.0) + row[0] if vector_grouping else row[0] + 0.0 * s), 0.0
    t2 = s + s
    b1 = b2 = d1 = d2 = 0.0
    for k in range(n - 1):
        d = (b1 + b1) + (t2 * d1 - d2)
        b = (t2 * b1 - b2) + row[k] if vector_grouping else (t2 * b1 + row[k]) - b2
        b2, b1, d2, d1 = b1, b, d1, d
    if vector_grouping:
        return (s * b1 - b2) + row[n - 1], b1 + (s * d1 - d2)
    return (s * b1 + row[n - 1]) - b2, (s * d1 + b1) - d2


def scalar_model(row, s):
    """(value, d/ds) of a row stored highest degree first, scalar grouping."""
    return clenshaw(row, s, False)


def vector_model(row, s):
    """(value, d/ds) with the vectorised kernel's grouping."""
    return clenshaw(row, s, True)


def model_for(components):
    """The model the library applies when derivatives are taken (and in
    ChebyshevEvaluator): vectorised for three components on AVX2 machines."""
    return vector_model if components == 3 and AVX2 else scalar_model


def record_model(record, s, model, scale=1.0):
    pairs = [model(row, s) for row in record]
    return [v for v, _ in pairs], [d * scale for _, d in pairs]


def evaluator_model(payload, t, model):
    """The state ChebyshevEvaluator must return at TDB Julian date t."""
    x = ((t - J2000) * DAY) - payload["init"]
    intlen, count = payload["intlen"], payload["record_count"]
    i = min(math.floor(x / intlen), count - 1)
    q = (x - i * intlen) / intlen
    s = (q + q) - 1.0
    values = [model(row, s)[0] for row in payload["records"][i]]
    return values + [0.0] * (6 - len(values))


def raw_chebyshev_segment(path: Path, start_i: int, end_i: int, little_endian: bool):
    """INIT, INTLEN and the records (component rows, T0 first) read with struct."""
    e = "<" if little_endian else ">"
    blob = Path(path).read_bytes()

    def words(first, count):
        return struct.unpack(e + f"{count}d", blob[(first - 1) * 8 : (first - 1 + count) * 8])

    init, intlen, rsize, n = words(end_i - 3, 4)
    rsize, n = int(rsize), int(n)
    return init, intlen, rsize, n, words(start_i, n * rsize)


def model_chebyshev(path, start_i, end_i, data_type, little_endian, jd, jd2, with_velocity=True):
    init, L, rsize, count, raw = raw_chebyshev_segment(path, start_i, end_i, little_endian)
    comps = 3 if data_type == 2 else 6
    ncoef = (rsize - 2) // comps
    a = ((jd - J2000) * DAY) - init
    b = jd2 * DAY
    qa, qb = math.floor(a / L), math.floor(b / L)
    ra, rb = a - L * qa, b - L * qb
    r = rb + ra
    qr = math.floor(r / L)
    index = int((qb + qa) + qr)
    r = r - qr * L
    if index == count:
        r, index = r + L, count - 1
    q = r / L
    s = (q + q) - 1.0
    rec = raw[index * rsize + 2 : index * rsize + 2 + comps * ncoef]
    rows = [rec[c * ncoef : (c + 1) * ncoef] for c in range(comps)]
    vector = comps == 3 and AVX2
    vals = [clenshaw(row[::-1], s, vector) for row in rows]
    pos = [v for v, _ in vals[:3]]
    if data_type == 2:
        scale = 172800.0 / L
        vel = [d * scale for _, d in vals]
    else:
        vel = [v * DAY for v, _ in vals[3:]]
    return pos, vel, index, s


def model_type13(epochs_jd, states_rows, window, t, epoch_seconds=None):
    """Hermite interpolation on doubled nodes, operation for operation. With
    epoch_seconds (the node epochs as a file stores them, TDB seconds past
    J2000), the nodes and the window are taken from those seconds, as for a
    segment read from a file; otherwise from the Julian dates."""
    n = len(epochs_jd)
    w = (t - J2000) * DAY
    if epoch_seconds is None:
        i = next((k for k, e in enumerate(epochs_jd) if e >= t), n)
    else:
        i = next((k for k, e in enumerate(epoch_seconds) if e >= w), n)
    start = max(min(i - window // 2, n - window), 0)
    z = []
    for k in range(window):
        zk = (epochs_jd[start + k] - J2000) * DAY if epoch_seconds is None else epoch_seconds[start + k]
        z += [zk, zk]
    m = 2 * window
    out = [0.0] * 6
    for c in range(3):
        f = []
        for k in range(window):
            f += [states_rows[c][start + k]] * 2
        coef = [f[0]]
        d = [states_rows[c + 3][start + j // 2] if j % 2 == 0 else (f[j + 1] - f[j]) / (z[j + 1] - z[j])
             for j in range(m - 1)]
        coef.append(d[0])
        for k in range(2, m):
            d = [(d[j + 1] - d[j]) / (z[j + k] - z[j]) for j in range(m - k)]
            coef.append(d[0])
        nn = m - 1
        p = coef[nn] * (w - z[nn - 1]) + coef[nn - 1]
        dp = coef[nn]
        for k in range(nn - 2, -1, -1):
            dp = (w - z[k]) * dp + p
            p = (w - z[k]) * p + coef[k]
        out[c], out[c + 3] = p, dp * DAY
    return out


# ============================================================================
# timescales: calendar, leap seconds, TDB, Earth rotation, nutation, aberration
# ============================================================================

def julian_day_model(year, month, day, hour=0.0):
    if month < 3:
        month += 12
        year -= 1
    a = math.floor(year / 100.0)
    b = (2 - a) + math.floor(a * 0.25)
    days = float(day) + (float(math.floor(30.6001 * (month + 1))) + float(math.floor(365.25 * (year + 4716))))
    return float(b) + days - 1524.5 + hour / 24.0


def calendar_model(jd):
    z = math.floor(jd + 0.5)
    f = (jd + 0.5) - z
    alpha = math.floor((z - 1867216.25) / 36524.25)
    a = math.trunc(z + 1.0 + alpha - math.floor(alpha * 0.25))
    b = a + 1524
    c = math.floor((b - 122.1) / 365.25)
    d = math.floor(c * 365.25)
    e_days = b - d
    e = math.floor(e_days / 30.6001)
    day = math.trunc(e_days - math.floor(e * 30.6001))
    month = e - 1 if e < 14 else e - 13
    year = c - 4716 if month >= 3 else c - 4715
    return year, month, day, f * 24.0


NAIF_DEFAULTS = dict(delta_t_a=32.184, k=0.001657, eb=0.01671, m0=6.239996, m1=1.99096871e-7)


def et_model(jd_utc, rows, delta_t_a, k, eb, m0, m1):
    """UTC JD -> TDB seconds past J2000; rows are (jd_utc, delta_at) ascending."""
    delta_at = rows[0][1]
    for row_jd, row_dat in rows[1:]:
        if jd_utc >= row_jd:
            delta_at = row_dat
        else:
            break
    t = (jd_utc - 2451545.0) * 86400.0
    base = delta_at + delta_t_a
    et = (t + delta_t_a) + delta_at
    for _ in range(6):
        m = et * m1 + m0
        e = m + eb * math.sin(m)
        et = (k * math.sin(e) + base) + t
    return et


def tdb_minus_tt_model(jd):
    m = math.remainder(((jd - 2451545.0) * 86400.0) * 1.99096871e-7 + 6.239996, 2.0 * math.pi)
    return 0.001657 * math.sin(m + 0.01671 * math.sin(m))


def tt_to_tdb_model(jd_tt):
    previous = tdb_minus_tt_model(jd_tt)
    for _ in range(7):
        current = tdb_minus_tt_model(jd_tt + previous / 86400.0)
        if abs(current - previous) <= 1e-15:
            return jd_tt + current / 86400.0
        previous = current
    raise AssertionError("model did not converge")


def era_model(jd: float) -> float:
    x = (jd - J2000) * 1.0027378119113546 + 0.779057273264
    return (x - math.floor(x)) * 360.0


def gmst_model(jd: float) -> float:
    t = (jd - J2000) / 36525.0
    t2 = t * t
    t3 = t2 * t
    t4 = t3 * t
    t5 = t4 * t
    p = 0.014506 + 4612.156534 * t + 1.3915817 * t2 - 4.4e-7 * t3 - 2.9956e-5 * t4 - 3.68e-8 * t5
    g = era_model(jd) + p / 3600.0
    return g - 360.0 * math.floor(g / 360.0)


def gast_model(jd: float, dpsi_deg: float, eps_deg: float) -> float:
    t = (jd - J2000) / 36525.0

    def red(x):
        return x - TWO_PI * math.floor(x / TWO_PI)

    om = red((450160.398036 + (-6962890.5431 + (7.4722 + 0.007702 * t) * t) * t) * AS2R)
    f = red((335779.526232 + 1739527262.8478 * t) * AS2R)
    d = red((1072260.703692 + 1602961601.209 * t) * AS2R)
    a = 2.0 * f - 2.0 * d
    ct = (0.00264096 * math.sin(om) + 6.352e-5 * math.sin(2.0 * om) + 1.175e-5 * math.sin(3.0 * om + a)
          + 1.121e-5 * math.sin(a + om) - 4.55e-6 * math.sin(2.0 * om + a)
          + 2.02e-6 * math.sin(2.0 * f + 3.0 * om) + 1.98e-6 * math.sin(2.0 * f + om)
          - 1.72e-6 * math.sin(3.0 * om) - 8.7e-7 * t * math.sin(om))
    s = ct / 3600.0 + dpsi_deg * math.cos(eps_deg * D2R) + gmst_model(jd)
    return s - 360.0 * math.floor(s / 360.0)


def fundamental_arguments_model(t: float) -> list[float]:
    def red(x):
        r = math.fmod(x, TWO_PI)
        return r + TWO_PI if r < 0.0 else r

    return [
        (485868.249036 + t * (1717915923.2178 + t * (31.8792 + t * (0.051635 + t * (-0.0002447))))) * AS2R,
        (1287104.793048 + t * (129596581.0481 + t * (-0.5532 + t * (0.000136 + t * (-1.149e-5))))) * AS2R,
        (335779.526232 + t * (1739527262.8478 + t * (-12.7512 + t * (-0.001037 + t * 4.17e-6)))) * AS2R,
        (1072260.703692 + t * (1602961601.209 + t * (-6.3706 + t * (0.006593 + t * (-3.169e-5))))) * AS2R,
        (450160.398036 + t * (-6962890.5431 + t * (7.4722 + t * (0.007702 + t * (-5.939e-5))))) * AS2R,
        red(4.402608842 + 2608.7903141574 * t),
        red(3.176146697 + 1021.3285546211 * t),
        red(1.753470314 + 628.3075849991 * t),
        red(6.203480913 + 334.06124267 * t),
        red(0.599546497 + 52.9690962641 * t),
        red(0.874016757 + 21.329910496 * t),
        red(5.481293872 + 7.4781598567 * t),
        red(5.311886287 + 3.8133035638 * t),
        red((0.02438175 + 5.38691e-6 * t) * t),
    ]


def series_model(rows, j0: int, args: list[float], t: float) -> float:
    """Row by row: arg from 0.0 over the row's columns, sin*S + cos*C, times T after j0."""
    total = 0.0
    for i, row in enumerate(rows):
        arg = 0.0
        for m, x in zip(row[2:], args):
            arg += float(m) * x
        term = math.sin(arg) * float(row[0]) + math.cos(arg) * float(row[1])
        if i >= j0:
            term = term * t
        total += term
    return total * UAS2R


def nutation_model(series, jd: float) -> tuple[float, float]:
    """(dpsi, deps) in degrees, as nutation_2000a returns them."""
    t = (jd - J2000) / 36525.0
    a = fundamental_arguments_model(t)
    dpsi = series_model(series.longitude_rows, series.longitude_j0_count, a, t)
    deps = series_model(series.obliquity_rows, series.obliquity_j0_count, a, t)
    return dpsi * R2D, deps * R2D


def aberration_model(p, v):
    """Annual aberration of position p by observer velocity v (km/day), relativistic form."""
    x, y, z = p
    r = math.sqrt(y * y + x * x + z * z)
    if r < 1e-10:
        return list(p)
    c = C_KM_PER_DAY
    u = [x / r, y / r, z / r]
    b = [v[0] / c, v[1] / c, v[2] / c]
    f = (u[0] * b[0] + u[1] * b[1]) + u[2] * b[2]
    g = 1.0 / math.sqrt(1.0 - ((b[0] * b[0] + b[1] * b[1]) + b[2] * b[2]))
    k = f / (g + 1.0) + 1.0
    d = (f + 1.0) * g
    w = [(u[i] + k * b[i]) / d for i in range(3)]
    s = r / math.sqrt((w[0] * w[0] + w[1] * w[1]) + w[2] * w[2])
    return [wi * s for wi in w]


def numat_model(eps, dpsi, deps):
    """Nutation matrix R1(-(eps + deps)) R3(-dpsi) R1(eps), element by element."""
    ep = eps + deps
    cdp, sdp, ce, se, cep, sep = (math.cos(dpsi), math.sin(dpsi), math.cos(eps), math.sin(eps),
                                  math.cos(ep), math.sin(ep))
    return [cdp, -sdp * ce, -sdp * se,
            sdp * cep, cdp * ce * cep + se * sep, cdp * se * cep - ce * sep,
            sdp * sep, cdp * ce * sep - se * cep, cdp * se * sep + ce * cep]


# ============================================================================
# planetary: apparent geocentric ecliptic positions
# ============================================================================

def model_apparent(handle, public, bodies, names, t, eps_deg, m, *, deflect=True):
    state = [handle.segment_position_and_velocity(*spec, t) for spec in public]
    pos = [s[0] for s in state]
    vel = [s[1] for s in state]
    earth_p, earth_v = vadd(pos[1], pos[2]), vadd(vel[1], vel[2])
    bary = {"Sun": pos[0], "Moon": vadd(pos[1], pos[3]), "Mercury": vadd(pos[4], pos[5]),
            "Venus": vadd(pos[6], pos[7]), "Mars": pos[8], "Jupiter": pos[9], "Saturn": pos[10],
            "Uranus": pos[11], "Neptune": pos[12], "Pluto": pos[13]}
    geo = {b: vsub(p, earth_p) for b, p in bary.items()}
    tau = {b: vnorm(geo[b]) / C_KM_PER_DAY for b in names}
    rho = {}
    for _ in range(3):
        settled = True
        for b in names:
            p = None
            for spec in bodies[b]:
                piece = handle.segment_position(*spec, t - tau[b])
                p = piece if p is None else vadd(p, piece)
            rho[b] = vsub(p, earth_p)
            new = vnorm(rho[b]) / C_KM_PER_DAY
            settled = settled and abs(new - tau[b]) < 1e-14
            tau[b] = new
        if settled:
            break
    deflectors = [("Sun", 2.95325008), ("Jupiter", 0.00282), ("Saturn", 0.000838)]
    ce, se = math.cos(math.radians(eps_deg)), math.sin(math.radians(eps_deg))
    out = []
    for b in names:
        p = rho[b]
        if deflect and b not in ("Sun", "Moon"):
            r = vnorm(p)
            u = [c / r for c in p]
            for dname, s in deflectors:
                if dname == b:
                    continue
                q = geo[dname]
                g = vnorm(q)
                d = vsub(vscale(u, r), q)
                o = vnorm(d)
                e = [-c / g for c in q]
                n = [c / o for c in d]
                w = s / (max(1e-8, dot(n, e) + 1.0) * g)
                u = vadd(u, vscale(vcross(u, vcross(e, n)), w))
                u = [c / vnorm(u) for c in u]
            p = vscale(u, r)
        p = aberration_model(p, earth_v)
        q = [dot(m[i], p) for i in range(3)]
        y = q[1] * ce + q[2] * se
        z = q[2] * ce - q[1] * se
        lon = math.atan2(y, q[0]) * R2D
        lon = lon - 360.0 * math.floor(lon / 360.0)
        dist = math.sqrt(z * z + (q[0] * q[0] + y * y))
        out.append((lon, math.asin(z / dist) * R2D, dist))
    return out

