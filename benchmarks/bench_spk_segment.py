"""SpkSegmentEvaluator against jplephem on DE421 (from skyfield-data).

Single epochs: position_and_velocity(jd, jd2) against jplephem's
compute_and_differentiate(jd, jd2). Batch: evaluate_batch over 10**5 epochs
against jplephem's vectorised compute_and_differentiate on a NumPy array.
Prints ns per epoch and the ratio rival / ours (above 1: we are faster).
"""

from __future__ import annotations

import numpy as np
from jplephem.spk import SPK

import _zerin_native as zn
from common import RATIO_NOTE, best_seconds, de421_path, ratio

BATCH = 100_000
SINGLE = 20_000


def main() -> None:
    path = de421_path()
    kernel = SPK.open(path)
    rows = []
    for target, center in ((3, 0), (399, 3), (301, 3)):
        seg = kernel[center, target]
        ev = zn.load_spk_segment_evaluator(path, seg.start_i, seg.end_i, True, seg.data_type)
        rng = np.random.default_rng(target)
        lo, hi = seg.start_jd + 1.0, seg.end_jd - 1.0
        epochs = np.sort(rng.uniform(lo, hi, BATCH))
        whole = np.floor(epochs[:SINGLE]) + 0.5
        frac = epochs[:SINGLE] - whole
        pairs = list(zip(whole.tolist(), frac.tolist()))
        seg.compute_and_differentiate(epochs[0])  # load the coefficient array once

        def ours_single():
            pv = ev.position_and_velocity
            for jd, jd2 in pairs:
                pv(jd, jd2)

        def rival_single():
            cd = seg.compute_and_differentiate
            for jd, jd2 in pairs:
                cd(jd, jd2)

        epoch_list = epochs.tolist()

        def ours_batch():
            ev.evaluate_batch(epoch_list)

        def rival_batch():
            seg.compute_and_differentiate(epochs)

        ours_1 = best_seconds(ours_single, 3) / SINGLE * 1e9
        rival_1 = best_seconds(rival_single, 3) / SINGLE * 1e9
        ours_b = best_seconds(ours_batch, 3) / BATCH * 1e9
        rival_b = best_seconds(rival_batch, 3) / BATCH * 1e9
        rows.append((f"{target} wrt {center}", ours_1, rival_1, ours_b, rival_b))
    kernel.close()

    print(RATIO_NOTE)
    print(f"SpkSegmentEvaluator vs jplephem, DE421, AVX2 available: {zn._runtime_avx2_available()}")
    print(f"{'segment':<12} {'single ours':>12} {'jplephem':>10} {'ratio':>7}   "
          f"{'batch ours':>11} {'jplephem':>10} {'ratio':>7}   (ns per epoch)")
    for name, o1, r1, ob, rb in rows:
        print(f"{name:<12} {o1:12.0f} {r1:10.0f} {ratio(r1, o1):7.1f}   {ob:11.0f} {rb:10.0f} {ratio(rb, ob):7.2f}")


if __name__ == "__main__":
    main()
