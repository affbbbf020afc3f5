"""Pure-Python model of the chart angles and house cusps, operation by operation.

Every formula runs in the same order as the native code so that results can
be compared bit for bit (Python's math module calls the same C library).
Side rules are the geometric ones: the Ascendant is the ecliptic point on the
eastern half of the horizon, the Vertex the one on the western half of the
prime vertical.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import math

# The C library's hypot (Python's math.hypot is its own algorithm and can
# differ in the last bit).
_libm = ctypes.CDLL(ctypes.util.find_library("m"))
_libm.hypot.restype = ctypes.c_double
_libm.hypot.argtypes = (ctypes.c_double, ctypes.c_double)
c_hypot = _libm.hypot

D2R = 0.017453292519943295
R2D = 57.29577951308232
PI = 3.141592653589793
TWO_PI = 6.283185307179586


class DomainError(ValueError):
    pass


def reduce(x: float) -> float:
    y = x - 360.0 * math.floor(x / 360.0)
    if y < 0.0 or y >= 360.0:
        y = 0.0
    return y


def reduce_rad(x: float) -> float:
    y = x - TWO_PI * math.floor(x / TWO_PI)
    if y < 0.0 or y >= TWO_PI:
        y = 0.0
    return y


def wrap_pi(x: float) -> float:
    return reduce_rad(x + PI) - PI


def folded(a: float, b: float) -> float:
    d = reduce(abs(a - b))
    return 360.0 - d if d > 180.0 else d


def choose(a: float, side: float, reference: float) -> float:
    opposite = reduce(a + 180.0)
    chosen = a
    if side < 0.0:
        chosen = opposite
    elif not side > 0.0 and folded(opposite, reference) < folded(a, reference):
        chosen = opposite
    return reduce(chosen)


class Frame:
    def __init__(self, armc: float, obliquity: float, lat: float):
        self.armc = armc
        a, e = armc * D2R, obliquity * D2R
        self.phi = lat * D2R
        self.sa, self.ca = math.sin(a), math.cos(a)
        self.se, self.ce = math.sin(e), math.cos(e)
        self.sp, self.cp, self.tp = math.sin(self.phi), math.cos(self.phi), math.tan(self.phi)
        self.zenith = (self.cp * self.ca, self.cp * self.sa, self.sp)
        self.east = (-self.sa, self.ca, 0.0)
        self.pole = (0.0, -self.se, self.ce)

    def longitude(self, u) -> float:
        return reduce(math.atan2(u[1] * self.ce + u[2] * self.se, u[0]) * R2D)

    def crossing(self, y: float, x: float):
        return reduce(math.atan2(y, x) * R2D), -x * self.sa + (y * self.ce) * self.ca

    def mc(self) -> float:
        return reduce(math.atan2(self.sa, self.ca * self.ce) * R2D)

    def asc(self) -> float:
        lon, east = self.crossing(-self.ca, self.sa * self.ce + self.se * self.tp)
        return choose(lon, east, reduce(self.armc + 90.0))

    def vertex(self) -> float:
        if abs(self.sp) < 1e-9:
            return 0.0
        lon, east = self.crossing(-self.ca, self.sa * self.ce - (self.cp / self.sp) * self.se)
        return choose(lon, -east, reduce(self.armc - 90.0))


def mc_from_armc(armc, obliquity):
    return Frame(armc, obliquity, 0.0).mc()


def asc_from_armc(armc, obliquity, lat):
    return Frame(armc, obliquity, lat).asc()


def vertex_from_armc(armc, obliquity, lat):
    return Frame(armc, obliquity, lat).vertex()


def east_point_from_armc(armc, obliquity):
    ra = reduce(armc + 90.0) * D2R
    return reduce(math.atan2(math.sin(ra), math.cos(ra) * math.cos(obliquity * D2R)) * R2D)


# ---------------------------------------------------------------- vectors

def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def dot(a, b):
    return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]


def unit(v):
    n = math.sqrt(dot(v, v))
    if dot(v, v) == 0.0:
        raise RuntimeError("Vec3::unit: cannot normalise a zero vector")
    return (v[0] / n, v[1] / n, v[2] / n)


def lincomb(a, ka, b, kb):
    return (a[0] * ka + b[0] * kb, a[1] * ka + b[1] * kb, a[2] * ka + b[2] * kb)


# ---------------------------------------------------------------- cusps

def opposites(c):
    for k, src in ((3, 9), (4, 10), (5, 11), (6, 0), (7, 1), (8, 2)):
        c[k] = reduce(c[src] + 180.0)
    return c


def circle_cusp(fr: Frame, w, above: bool, start: float, end: float) -> float:
    u = unit(cross(w, fr.pole))
    neg = (-u[0], -u[1], -u[2])
    h = dot(u, fr.zenith)
    if h > 1e-12:
        return fr.longitude(u) if above else fr.longitude(neg)
    if h < -1e-12:
        return fr.longitude(neg) if above else fr.longitude(u)
    lu = fr.longitude(u)
    arc = reduce(end - start)
    if reduce(lu - start) < arc:
        return lu
    lo = reduce(lu + 180.0)
    if reduce(lo - start) < arc:
        return lo
    mid = start + arc / 2.0
    return lo if folded(lo, mid) < folded(lu, mid) else lu


def horizon_pole(t: float, psi: float):
    c = math.cos(psi)
    return (-math.sin(t) * c, math.cos(t) * c, -math.sin(psi))


def visible_mc(fr: Frame, mc: float) -> float:
    dec = math.asin(min(max(math.sin(mc * D2R) * fr.se, -1.0), 1.0))
    if math.sin(dec) * fr.sp + math.cos(dec) * fr.cp < 0.0:
        return reduce(mc + 180.0)
    return mc


def circle_system(fr, mc, asc, poles):
    c = [0.0] * 12
    ic = reduce(mc + 180.0)
    c[0], c[9] = asc, mc
    c[1] = circle_cusp(fr, poles[0], False, asc, ic)
    c[2] = circle_cusp(fr, poles[1], False, asc, ic)
    c[10] = circle_cusp(fr, poles[2], True, mc, asc)
    c[11] = circle_cusp(fr, poles[3], True, mc, asc)
    return opposites(c)


def campanus(fr):
    h, r = 0.5, 0.8660254037844386
    e, z = fr.east, fr.zenith
    poles = [lincomb(e, h, z, r), lincomb(e, r, z, h), lincomb(e, -r, z, h), lincomb(e, -h, z, r)]
    return circle_system(fr, visible_mc(fr, fr.mc()), fr.asc(), poles)


def regiomontanus(fr):
    a = fr.armc
    p60 = math.atan(fr.tp * 0.8660254037844386)
    p30 = math.atan(fr.tp * 0.49999999999999994)
    poles = [horizon_pole((a + 120.0) * D2R, p60), horizon_pole((a + 150.0) * D2R, p30),
             horizon_pole((a + 30.0) * D2R, p30), horizon_pole((a + 60.0) * D2R, p60)]
    return circle_system(fr, visible_mc(fr, fr.mc()), fr.asc(), poles)


def koch(fr):
    a = fr.armc
    mc = fr.mc()
    m = mc * D2R
    sm, cm = math.sin(m), math.cos(m)
    num = (sm * fr.se) * fr.sp
    cd = c_hypot(cm, fr.ce * sm)
    cl = c_hypot(fr.zenith[0], fr.zenith[1])
    x = num / (cd * cl) if cd > 0.0 and cl > 0.0 else 0.0
    x = min(max(x, -1.0), 1.0)
    s = math.acos(-x) * R2D
    ad = math.asin(x) * R2D
    below = (a + 180.0) + ad
    above = a - ad
    ts = [below - (2.0 * s) / 3.0, below - s / 3.0, above + s / 3.0, above + (2.0 * s) / 3.0]
    poles = [horizon_pole(t * D2R, fr.phi) for t in ts]
    return circle_system(fr, mc, fr.asc(), poles)


PLACIDUS_RESIDUAL_LIMIT = 1e-7


def placidus_eval(fr, armc_rad, lam, f, upper):
    sl, cl = math.sin(lam), math.cos(lam)
    dec = math.asin(min(max(sl * fr.se, -1.0), 1.0))
    td = math.tan(dec)
    if abs(td * fr.tp) > 1.0:
        raise DomainError("placidus semi-arc event out of domain")
    s = math.acos(-td * fr.tp)
    ra = math.atan2(sl * fr.ce, cl)
    den = cl * cl + (sl * sl) * (fr.ce * fr.ce)
    dra = 1.0 if abs(den) < 1e-15 else fr.ce / den
    cd = math.cos(dec)
    ss = math.sin(s)
    ds = 0.0 if abs(ss) < 1e-12 else ((fr.tp / (cd * cd)) * ((cl * fr.se) / cd)) / ss
    g = wrap_pi(ra - armc_rad) - f * s if upper else wrap_pi(ra - (armc_rad + PI)) + f * (PI - s)
    return g, dra - f * ds


def placidus_newton(fr, f, upper, diurnal, nocturnal):
    """Final longitude (radians) and its residual, before the residual test."""
    armc = fr.armc * D2R
    r0 = armc + f * diurnal if upper else (armc + PI) - f * nocturnal
    lam = math.atan2(math.sin(r0), math.cos(r0) * fr.ce)
    for _ in range(30):
        g, dg = placidus_eval(fr, armc, lam, f, upper)
        if abs(dg) < 1e-15:
            break
        step = min(max(g / dg, -PI / 3.0), PI / 3.0)
        lam -= step
        if abs(step) < 1e-12:
            break
    return lam, placidus_eval(fr, armc, lam, f, upper)[0]


def placidus_semi_arcs(fr, asc):
    a = asc * D2R
    ra_asc = math.atan2(math.sin(a) * fr.ce, math.cos(a))
    d = reduce_rad(ra_asc - fr.armc * D2R)
    if d > PI:
        d = TWO_PI - d
    return d, PI - d


def placidus(fr):
    c = [0.0] * 12
    c[9], c[0] = fr.mc(), fr.asc()
    d, n = placidus_semi_arcs(fr, c[0])
    for idx, f, upper in ((10, 1.0 / 3.0, True), (11, 2.0 / 3.0, True), (2, 1.0 / 3.0, False),
                          (1, 2.0 / 3.0, False)):
        lam, residual = placidus_newton(fr, f, upper, d, n)
        if abs(residual) > PLACIDUS_RESIDUAL_LIMIT:
            raise DomainError("placidus semi-arc event out of domain")
        c[idx] = reduce(lam * R2D)
    return opposites(c)


def porphyry(asc, mc):
    c = [0.0] * 12
    dsc, ic = reduce(asc + 180.0), reduce(mc + 180.0)
    c[0], c[9], c[3], c[6] = asc, mc, ic, dsc
    for i, start, end in ((1, asc, ic), (4, ic, dsc), (7, dsc, mc), (10, mc, asc)):
        arc = reduce(end - start)
        c[i] = reduce(start + arc / 3.0)
        c[i + 1] = reduce(start + (2.0 * arc) / 3.0)
    return c


def equal_from(x):
    return [reduce(x + 30.0 * k) for k in range(12)]


def cusps(armc, obliquity, lat, asc, mc, system):
    if system == "":
        raise ValueError("House system code cannot be empty")
    code = system[0]
    if code == "E":
        return equal_from(asc)
    if code == "W":
        return equal_from(30.0 * math.floor(asc / 30.0))
    if code == "O":
        return porphyry(asc, mc)
    fr = Frame(armc, obliquity, lat)
    table = {"C": campanus, "R": regiomontanus, "K": koch, "P": placidus}
    if code not in table:
        raise ValueError("Unsupported native house system: " + code)
    return table[code](fr)
