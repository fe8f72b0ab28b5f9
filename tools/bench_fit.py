#!/usr/bin/env python3
"""The growth fits of tools/bench.sh.

  bench_fit.py LABEL FILE     FILE holds one line "N NS" per run of a series
                              point (its rounds in the order they ran)
  bench_fit.py --check        the fit recovers known exponents from made-up
                              series (bench.sh runs it before its series)

The fit is cost = a + c * n^b over the medians of the points, least squares on
the times themselves: a (the fixed cost of a run) is estimated with c and b,
so no single point's noise stands in for it. b is found on a grid, a and c
for each b by linear least squares. Its spread: the fit over the odd rounds
and over the even ones, and the 5th-95th percentile of the fit over the
medians of rounds drawn again with replacement (a bootstrap). Beside it the
cost per unit of a straight line through the medians (with its bootstrap
spread) and between successive points: constant when growth is linear.
"""

import random
import statistics
import sys

GRID_LO, GRID_HI = 0.05, 4.0
RESAMPLES = 400


def lsq(xs, ts):
    """a, c, squared error of t = a + c x."""
    m = len(xs)
    mx, mt = sum(xs) / m, sum(ts) / m
    sxx = sum((x - mx) ** 2 for x in xs)
    if sxx == 0:
        return mt, 0.0, sum((t - mt) ** 2 for t in ts)
    c = sum((x - mx) * (t - mt) for x, t in zip(xs, ts)) / sxx
    a = mt - c * mx
    return a, c, sum((a + c * x - t) ** 2 for x, t in zip(xs, ts))


def fit(ns, ts):
    """(a, c, b) of t = a + c (n / max n)^b, or None when the series does not
    grow (no b gives c > 0)."""
    top = max(ns)
    us = [n / top for n in ns]

    def err(b):
        a, c, e = lsq([u ** b for u in us], ts)
        return (e if c > 0 else float("inf")), a, c

    best = None
    steps = 80
    for i in range(steps + 1):  # coarse, then fine around the best
        b = GRID_LO + (GRID_HI - GRID_LO) * i / steps
        e, a, c = err(b)
        if best is None or e < best[0]:
            best = (e, a, c, b)
    if best[0] == float("inf"):
        return None
    width = (GRID_HI - GRID_LO) / steps
    lo, hi = max(GRID_LO, best[3] - width), min(GRID_HI, best[3] + width)
    for i in range(101):
        b = lo + (hi - lo) * i / 100
        e, a, c = err(b)
        if e < best[0]:
            best = (e, a, c, b)
    return best[1], best[2], best[3]


def slope(points, pick=None):
    """The straight line's cost per unit through the medians."""
    ns = sorted(points)
    ts = [statistics.median(pick(points[n]) if pick else points[n]) for n in ns]
    return lsq(ns, ts)[1]


def exponent(points, pick=None):
    """b of the medians of each point's rounds (pick: which rounds)."""
    ns = sorted(points)
    ts = [statistics.median(pick(points[n]) if pick else points[n]) for n in ns]
    got = fit(ns, ts)
    return got[2] if got else None


def show(b):
    if b is None:
        return "flat"
    if b <= GRID_LO or b >= GRID_HI:  # the grid's edge: no exponent fits
        return "%s%.2f" % ("<=" if b <= GRID_LO else ">=", b)
    return "%.2f" % b


def report(label, points):
    ns = sorted(points)
    meds = [statistics.median(points[n]) for n in ns]
    got = fit(ns, meds)
    if got is None:
        return "%-22s no growth within the noise" % label
    a, c, b = got
    rng = random.Random(label)  # the same draws for the same times
    draws = []
    for _ in range(RESAMPLES):
        drawn = {n: [rng.choice(ts) for _ in ts] for n, ts in points.items()}
        draws.append((exponent(drawn), slope(drawn)))
    boot = [e for e, _ in draws]
    slopes = sorted(s for _, s in draws)
    flat = boot.count(None)
    # A draw that does not grow has no exponent: counted, and the percentiles
    # taken as if it had the largest, so that it widens the interval.
    boot = sorted(GRID_HI if e is None else e for e in boot)
    lo, hi = boot[int(0.05 * RESAMPLES)], boot[int(0.95 * RESAMPLES) - 1]
    odd = exponent(points, lambda ts: ts[0::2])
    halves = show(odd)
    if min(len(points[n]) for n in ns) > 1:
        halves += "/" + show(exponent(points, lambda ts: ts[1::2]))
    steps = ", ".join("%g-%g %.3g" % (n1, n2, (t2 - t1) / (n2 - n1) / 1e3)
                      for (n1, t1), (n2, t2) in zip(zip(ns, meds), zip(ns[1:], meds[1:])))
    flats = "; %d of %d draws flat" % (flat, RESAMPLES) if flat else ""
    low, high = int(0.05 * RESAMPLES), int(0.95 * RESAMPLES) - 1
    return ("%-22s b=%s (bootstrap 5-95%%: %s-%s%s; odd/even rounds %s); "
            "fixed %.1f ms, growth %.1f ms at n=%g; us per unit %.3g (%.3g-%.3g), "
            "between points: %s" %
            (label, show(b), show(lo), show(hi), flats, halves, a / 1e6, c / 1e6, ns[-1],
             slope(points) / 1e3, slopes[low] / 1e3, slopes[high] / 1e3, steps))


def check():
    """Made-up series of known exponent, with noise, must come back within
    0.1; one that does not grow must say so."""
    rng = random.Random(1)
    for b in (0.5, 1.0, 1.25, 2.0):
        points = {}
        for n in (1, 250, 500, 750, 1000):
            points[n] = [50e6 + 100e6 * (n / 1000) ** b + rng.gauss(0, 1e6) for _ in range(9)]
        got = fit(sorted(points), [statistics.median(points[n]) for n in sorted(points)])
        if got is None or abs(got[2] - b) > 0.1 or abs(got[0] - 50e6) > 5e6:
            print("bench_fit: b=%g fitted as %s" % (b, got), file=sys.stderr)
            return 1
    flat = {n: [50e6 - n * 1e3 + rng.gauss(0, 1e5) for _ in range(9)] for n in (1, 500, 1000)}
    if fit(sorted(flat), [statistics.median(flat[n]) for n in sorted(flat)]) is not None:
        print("bench_fit: a falling series fitted as growing", file=sys.stderr)
        return 1
    return 0


def main():
    if sys.argv[1:] == ["--check"]:
        return check()
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    points = {}
    with open(sys.argv[2]) as f:
        for line in f:
            n, t = line.split()
            points.setdefault(float(n), []).append(float(t))
    if len(points) < 3:
        print("%-22s fewer than three points" % sys.argv[1])
        return 0
    print(report(sys.argv[1], points))
    return 0


if __name__ == "__main__":
    sys.exit(main())
