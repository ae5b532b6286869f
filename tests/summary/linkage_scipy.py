"""Average linkage checked against SciPy: linkage(method="average") and leaves_list.

    /usr/bin/python3 linkage_scipy.py LINKAGE_PROBE

For a few sizes, random distances go to the probe as text (shortest round-trip
digits, so both sides see the same doubles). The probe's merges must be SciPy's
linkage matrix: the same cluster ids and sizes, heights within 1e-12 relative,
and the same leaf order exactly.
"""

import subprocess
import sys

import numpy as np
from scipy.cluster.hierarchy import leaves_list, linkage
from scipy.spatial.distance import squareform

REL_TOL = 1e-12
SIZES = [2, 3, 10, 200, 1000]


def probe_input(square):
    """n, then the distances column by column: (0,1), (0,2), (1,2), (0,3), ..."""
    n = square.shape[0]
    values = [repr(float(square[i, j])) for j in range(n) for i in range(j)]
    return f"{n}\n" + " ".join(values) + "\n"


def run_probe(probe, square):
    n = square.shape[0]
    done = subprocess.run([probe], input=probe_input(square), capture_output=True, text=True, check=False)
    if done.returncode != 0:
        raise RuntimeError(f"probe exited with {done.returncode}: {done.stderr.strip()}")
    lines = done.stdout.splitlines()
    if len(lines) != n:
        raise RuntimeError(f"probe wrote {len(lines)} lines for n = {n}")
    merges = [line.split() for line in lines[: n - 1]]
    ids = np.array([[int(m[0]), int(m[1])] for m in merges], dtype=np.int64).reshape(n - 1, 2)
    heights = np.array([float(m[2]) for m in merges], dtype=np.float64)
    sizes = np.array([int(m[3]) for m in merges], dtype=np.int64)
    leaves = np.array([int(x) for x in lines[n - 1].split()], dtype=np.int64)
    return ids, heights, sizes, leaves


def check_size(probe, n, seed):
    rng = np.random.default_rng(seed)
    upper = np.triu(rng.random((n, n)) + 0.5, 1)
    square = upper + upper.T
    ids, heights, sizes, leaves = run_probe(probe, square)

    z = linkage(squareform(square, checks=False), method="average")
    problems = []
    if not np.array_equal(ids, z[:, :2].astype(np.int64)):
        first = int(np.argmax(np.any(ids != z[:, :2].astype(np.int64), axis=1)))
        problems.append(f"merge {first} joins {ids[first].tolist()}, SciPy {z[first, :2].astype(np.int64).tolist()}")
    if not np.array_equal(sizes, z[:, 3].astype(np.int64)):
        problems.append("sizes differ")
    scale = np.maximum(np.abs(heights), np.abs(z[:, 2]))
    off = np.abs(heights - z[:, 2]) > REL_TOL * scale
    if np.any(off):
        first = int(np.argmax(off))
        problems.append(f"merge {first} at {heights[first]!r}, SciPy {z[first, 2]!r}")
    if not np.array_equal(leaves, leaves_list(z).astype(np.int64)):
        problems.append("leaf order differs")
    return problems


def main():
    probe = sys.argv[1]
    passed = failed = 0
    for seed, n in enumerate(SIZES, start=1):
        problems = check_size(probe, n, seed)
        if problems:
            failed += 1
            print(f"n = {n}: " + "; ".join(problems))
        else:
            passed += 1
            print(f"n = {n}: same merges, heights and leaves as SciPy")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
