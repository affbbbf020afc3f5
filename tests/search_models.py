"""Pure-Python models of the search numerics, in the library's operation order.

Used by the search tests to check results bit for bit (float.hex) and the
abscissae at which functions are evaluated.
"""

from __future__ import annotations

import math

GOLDEN = 0.3819660112501051
LIGHT_TIME_PER_AU = 0.005775518331436996
R2D = 57.29577951308232


def product_sign(x: float, y: float) -> float:
    """x * y, except that two non-zero factors never give 0 (underflow)."""
    p = x * y
    if p == 0.0 and x != 0.0 and y != 0.0:
        return math.copysign(1.0, p)
    return p


def between(s, p, q):
    return (p < s < q) or (q < s < p)


def brent_root_model(f, a, b, tol=1e-12, max_iter=100):
    fa, fb = f(a), f(b)
    if product_sign(fa, fb) > 0.0:
        raise RuntimeError("brent_root: root not bracketed")
    if abs(fa) < abs(fb):
        a, b, fa, fb = b, a, fb, fa
    if max_iter <= 0 or abs(fb) < tol:
        return b
    c, fc, flag, d, i = a, fa, True, 0.0, 1
    while True:
        if abs(b - a) < tol:
            return b
        if fa != fc and fb != fc:
            s = (a * fb * fc / ((fa - fb) * (fa - fc)) + b * fa * fc / ((fb - fa) * (fb - fc))
                 + c * fa * fb / ((fc - fa) * (fc - fb)))
        else:
            s = b - fb * (b - a) / (fb - fa)
        if (not between(s, (3.0 * a + b) / 4.0, b)
                or (flag and abs(s - b) >= abs(b - c) / 2.0)
                or (not flag and abs(s - b) >= abs(c - d) / 2.0)
                or (flag and abs(b - c) < tol)
                or (not flag and abs(c - d) < tol)):
            s = (a + b) / 2.0
            flag = True
        else:
            flag = False
        fs = f(s)
        d, c, fc = c, b, fb
        if product_sign(fa, fs) < 0.0:
            b, fb = s, fs
        else:
            a, fa = s, fs
        if abs(fa) < abs(fb):
            a, b, fa, fb = b, a, fb, fa
        if i >= max_iter or abs(fb) < tol:
            return b
        i += 1


def brent_minimize_model(f, a, b, tol=1e-12, max_iter=100, step_test_after_update=True):
    """Brent's minimiser. With step_test_after_update the golden-section test
    reads e after the parabola branch set e = d (the library's order); without,
    it reads e from the start of the pass (the textbook order)."""
    x = w = v = a + GOLDEN * (b - a)
    fx = fw = fv = f(x)
    e = d = 0.0
    if max_iter <= 0:
        return x
    for _ in range(max_iter):
        xm = (a + b) / 2.0
        tol1 = tol * abs(x) + tol / 10.0
        tol2 = 2.0 * tol1
        if tol2 - (b - a) / 2.0 >= abs(x - xm):
            return x
        e_at_start = e
        rejected = False
        if abs(e) > tol1:
            r = (x - w) * (fx - fv)
            q = (x - v) * (fx - fw)
            p = (x - v) * q - (x - w) * r
            q = 2.0 * (q - r)
            if q > 0.0:
                p = -p
            q = abs(q)
            etemp, e = e, d
            if abs(p) >= abs(q * etemp / 2.0) or p <= q * (a - x) or p >= q * (b - x):
                rejected = True
            else:
                d = p / q
                if (x + d) - a < tol2 or b - (x + d) < tol2:
                    d = tol1 if xm - x >= 0.0 else -tol1
        small = abs(e if step_test_after_update else e_at_start) <= tol1
        if small or rejected:
            e = (a if x >= xm else b) - x
            d = GOLDEN * e
        u = x + d
        fu = f(u)
        if fu <= fx:
            if u >= x:
                a = x
            else:
                b = x
            v, w, x, fv, fw, fx = w, x, u, fw, fx, fu
        else:
            if u < x:
                a = u
            else:
                b = u
            if fu <= fw or w == x:
                v, w, fv, fw = w, u, fw, fu
            elif fu <= fv or v == x or v == w:
                v, fv = u, fu
    return x


def newton_safe_model(f, df, a, b, tol=1e-12, max_iter=100):
    fa, fb = f(a), f(b)
    xm = (a + b) / 2.0
    fm = f(xm)
    if abs(fa) < tol:
        return a
    if abs(fb) < tol:
        return b
    if abs(fm) < tol:
        return xm
    if product_sign(fa, fb) > 0.0:
        raise RuntimeError("newton_safe: root not bracketed")
    if max_iter <= 0:
        return xm
    lo, flo, hi, x = a, fa, b, xm
    nxt = xm
    for _ in range(max_iter):
        fx, dfx = f(x), df(x)
        if (abs(dfx) < tol or product_sign((x - hi) * dfx - fx, (x - lo) * dfx - fx) > 0.0
                or abs(2.0 * fx) > abs(dfx * (hi - lo))):
            nxt = lo + (hi - lo) / 2.0
            if nxt == lo:
                return nxt
        else:
            nxt = x - fx / dfx
        if abs(hi - lo) < tol:
            return nxt
        fn = f(nxt)
        if (fn < 0.0 and flo < 0.0) or (fn > 0.0 and flo > 0.0):
            lo, flo = nxt, fn
        else:
            hi = nxt
        x = nxt
    return nxt


def find_roots_model(f, a, b, dt, tol=1e-12):
    roots = []
    f0, t = f(a), a
    while b > t:
        t1 = min(b, t + dt)
        f1 = f(t1)
        if product_sign(f0, f1) <= 0.0:
            roots.append(brent_root_model(f, t, t1, tol, 100))
        t, f0 = t1, f1
    return roots


def find_extrema_model(f, a, b, dt, tol=1e-12):
    out = []
    if a + 2.0 * dt > b:
        return out
    tl, fl = a, f(a)
    tm = a + dt
    fm = f(tm)
    tr = a + 2.0 * dt
    while b >= tr:
        fr = f(tr)
        if fl > fm and fr > fm:
            out.append(brent_minimize_model(f, tl, tr, tol, 100))
        if fm > fl and fm > fr:
            out.append(brent_minimize_model(lambda x: -f(x), tl, tr, tol, 100))
        tl, fl, tm, fm, tr = tm, fm, tr, fr, tr + dt
    return out


def solve_light_time_model(target, o, t_obs, tau=0.0, tol=1e-12, max_iter=10):
    if max_iter <= 0:
        return tau
    nxt = tau
    for _ in range(max_iter):
        p = target(t_obs - tau)
        dx, dy, dz = p[0] - o[0], p[1] - o[1], p[2] - o[2]
        nxt = LIGHT_TIME_PER_AU * math.sqrt(dx * dx + dy * dy + dz * dz)
        if abs(nxt - tau) < tol:
            return nxt
        tau = nxt
    return nxt


def separation_model(u, v):
    def norm(w):
        return math.sqrt((w[0] * w[0] + w[1] * w[1]) + w[2] * w[2])

    n = norm(v) * norm(u)
    if n == 0.0:
        return 0.0
    c = ((u[0] * v[0] + u[1] * v[1]) + u[2] * v[2]) / n
    c = max(min(c, 1.0), -1.0)
    return math.acos(c) * R2D


def frame_longitude_model(d):
    """atan2(y, x) in degrees reduced to [0, 360) (360 and NaN from rounding become 0); 0 for a zero vector."""
    if (d[0] * d[0] + d[1] * d[1]) + d[2] * d[2] == 0.0:
        return 0.0
    lon = math.atan2(d[1], d[0]) * R2D
    y = lon - 360.0 * math.floor(lon / 360.0)
    return 0.0 if (y < 0.0 or y >= 360.0) else y


def wrap_model(x):
    """Wrapped to (-180, 180] by steps of 360."""
    while x > 180.0:
        x -= 360.0
    while x <= -180.0:
        x += 360.0
    return x


def find_eclipses_model(sun, moon, a, b, r_sun, r_moon, r_earth, dt, lunar):
    """The geocentric eclipse search step by step: candidates from the roots
    of the wrapped frame-longitude difference (less 180 for the Moon), each
    minimised within a day, kept when the contact radius exceeds the
    separation, contacts within 0.1 day (solar) or 0.2 day (lunar).
    Returns (t_mid, t_start, t_end, value) tuples."""

    def norm(w):
        return math.sqrt((w[0] * w[0] + w[1] * w[1]) + w[2] * w[2])

    def vectors(t):
        s, m = sun.evaluate(t)[:3], moon.evaluate(t)[:3]
        return s, m

    def candidate(t):
        s, m = vectors(t)
        d = frame_longitude_model(s) - frame_longitude_model(m)
        return wrap_model(d - 180.0 if lunar else d)

    def asr(r, d):
        q = min(r / d, 1.0)
        return math.asin(max(q, -1.0)) * R2D

    def separation(t):
        s, m = vectors(t)
        return separation_model([-x for x in s] if lunar else s, m)

    def radius(t):
        s, m = vectors(t)
        ds, dm = norm(s), norm(m)
        if lunar:
            return 1.01 * asr(r_earth, dm) + asr(r_earth, ds) + asr(r_sun, ds) + asr(r_moon, dm)
        return asr(r_sun, ds) + asr(r_moon, dm)

    def contact(t):
        return separation(t) - radius(t)

    window = 0.2 if lunar else 0.1
    events = []
    for t0 in find_roots_model(candidate, a, b, dt):
        try:
            tm = brent_minimize_model(separation, t0 - 1.0, t0 + 1.0, 1e-10, 100)
        except Exception:
            tm = t0
        sigma = separation(tm)
        if not radius(tm) > sigma:
            continue
        start = end = tm
        try:
            g = contact(tm)
            if product_sign(contact(tm - window), g) < 0.0:
                start = brent_root_model(contact, tm - window, tm)
            if product_sign(g, contact(tm + window)) < 0.0:
                end = brent_root_model(contact, tm, tm + window)
        except Exception:
            start = end = tm
        events.append((tm, start, end, sigma))
    return events


# Synthetic evaluators (ChebyshevEvaluator payloads)


def constant(x, y, z):
    """An evaluator standing still at (x, y, z) for +-3000 years around J2000."""
    import _zerin_native as zn

    return zn.ChebyshevEvaluator(-1e11, 2e11, 1, 3, 1, [x, y, z])


def at_longitude(lon_deg, lat_deg=0.0, r=1.0):
    lon, lat = math.radians(lon_deg), math.radians(lat_deg)
    return constant(r * math.cos(lat) * math.cos(lon), r * math.cos(lat) * math.sin(lon), r * math.sin(lat))


def circular(a, days, lon0_deg, rate_deg_per_day, record_days=8.0, degree=24):
    """Unit circle in the xy plane, longitude lon0 + rate (t - a), as a
    six-component Chebyshev payload (positions and rates per day)."""
    import numpy as np

    import _zerin_native as zn

    cheb = np.polynomial.chebyshev
    w = math.radians(rate_deg_per_day)
    records = math.ceil(days / record_days)
    coefficients = []
    for k in range(records):
        mid = a + (k + 0.5) * record_days

        def angle(s, mid=mid):
            return np.radians(lon0_deg + rate_deg_per_day * (mid + 0.5 * record_days * s - a))

        rows = [lambda s: np.cos(angle(s)), lambda s: np.sin(angle(s)), lambda s: 0.0 * s,
                lambda s: -w * np.sin(angle(s)), lambda s: w * np.cos(angle(s)), lambda s: 0.0 * s]
        for row in rows:
            coefficients.extend(cheb.chebinterpolate(row, degree)[::-1].tolist())
    return zn.ChebyshevEvaluator((a - 2451545.0) * 86400.0, record_days * 86400.0, records, 6, degree + 1, coefficients)
