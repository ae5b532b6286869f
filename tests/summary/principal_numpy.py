"""The leading eigenpairs against NumPy's eigh, on similarity matrices of several orders.

    /usr/bin/python3 principal_numpy.py QSM_PRINCIPAL_PROBE

For each order, a similarity matrix (the cosines between random vectors of
positive entries: unit diagonal, entries in (0, 1]) goes to the probe as text
at 17 digits; its two values and vectors must match numpy.linalg.eigh's two
largest within 1e-9 relative, the vectors up to sign, and each vector's sign
must follow the convention: the entry of largest magnitude positive, the
first one within a relative 1e-9 of it on a tie. Orders 3 and 50 take the
dense path, 600 and 2000 the Lanczos one.
"""

import subprocess
import sys

import numpy as np

TOLERANCE = 1e-9
# (order, dimension of the random vectors): a small dimension keeps the
# second and third eigenvalues apart, so that the second vector is well
# determined; the checks below make sure of it.
CASES = [(3, 4), (50, 6), (600, 10), (2000, 12)]

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def similarity(n, d, rng):
    x = rng.uniform(0.0, 1.0, size=(n, d))
    x /= np.linalg.norm(x, axis=1, keepdims=True)
    c = x @ x.T
    np.fill_diagonal(c, 1.0)
    return c


def packed_text(c):
    """Order n, then the upper triangle column by column, at 17 significant digits."""
    n = c.shape[0]
    rows, cols = np.triu_indices(n)
    order = np.lexsort((rows, cols))
    entries = c[rows[order], cols[order]]
    return f"{n}\n" + "\n".join(f"{x:.17g}" for x in entries) + "\n"


def run_probe(probe, c):
    result = subprocess.run([probe], input=packed_text(c), capture_output=True, text=True, check=False)
    if result.returncode != 0:
        sys.exit(f"the probe failed with status {result.returncode}: {result.stderr}")
    lines = result.stdout.split("\n")
    values = np.array([float(t) for t in lines[0].split()])
    vectors = np.array([[float(t) for t in line.split()] for line in lines[1 : 1 + c.shape[0]]])
    return values, vectors


def sign_follows_convention(v):
    largest = np.max(np.abs(v))
    first = np.flatnonzero(np.abs(v) >= largest * (1.0 - TOLERANCE))[0]
    return v[first] > 0.0


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: principal_numpy.py QSM_PRINCIPAL_PROBE")
    probe = sys.argv[1]
    rng = np.random.default_rng(20240611)
    for n, d in CASES:
        c = similarity(n, d, rng)
        expected_values, expected_vectors = np.linalg.eigh(c)
        top = expected_values[::-1][:3]
        # The second vector is determined to about eps |lambda_1| / (lambda_2 - lambda_3).
        check(top[1] - top[2] > 1e-4 * top[0], f"n={n}: second and third eigenvalues too close: {top}")
        values, vectors = run_probe(probe, c)
        check(values.shape == (2,) and vectors.shape == (n, 2), f"n={n}: the probe wrote {values.shape}, {vectors.shape}")
        if failures:
            break
        worst_value = 0.0
        worst_vector = 0.0
        for r in range(2):
            expected = expected_vectors[:, n - 1 - r]
            got = vectors[:, r]
            value_error = abs(values[r] - expected_values[n - 1 - r]) / abs(expected_values[n - 1 - r])
            sign = 1.0 if got @ expected >= 0.0 else -1.0
            vector_error = np.max(np.abs(got - sign * expected)) / np.max(np.abs(expected))
            worst_value = max(worst_value, value_error)
            worst_vector = max(worst_vector, vector_error)
            check(value_error <= TOLERANCE, f"n={n}: value {r} {values[r]!r} against {expected_values[n - 1 - r]!r}")
            check(vector_error <= TOLERANCE, f"n={n}: vector {r} off by {vector_error:.3g} relative")
            check(sign_follows_convention(got), f"n={n}: vector {r} has the wrong sign")
        print(f"n={n}: largest relative error {worst_value:.2e} in the values, {worst_vector:.2e} in the vectors")
    for failure in failures:
        print("FAIL:", failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
