#!/usr/bin/python3
"""Matrices written by pandas and numpy, read by the program bit for bit.

A random symmetric matrix (values of every magnitude, 17 digits, a subnormal,
the largest double, a negative zero, which reads as +0) is written by pandas' to_csv (commas, and
semicolons with a decimal comma) and numpy's save (square, Fortran order,
packed, big-endian; float32 and int64 converted). Each is turned into a classic
matrix file by --to-pairs, which the program's own reader then reads: every
entry must be the source's, bit for bit. Then the example data as a CSV, a
square and a packed .npy and its classic file give reports and index files
of the same bytes.

    inputs_oracle.py PROGRAM REPORT_VALUES EXAMPLES WORK_DIR
"""
import os
import shutil
import subprocess
import sys

import numpy as np
import pandas as pd

program, report_values, examples, work = sys.argv[1:5]
N = 30
failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def run(*args):
    return subprocess.run([program, *args], cwd=work, stdin=subprocess.DEVNULL, capture_output=True)


def packed(square):
    return np.array([square[i, j] for j in range(len(square)) for i in range(j + 1)])


def pairs_read_back(name):
    """The entries of a --to-pairs file as the program's reader reads them."""
    out = subprocess.run([report_values, "matrix", os.path.join(work, name)], check=True, capture_output=True,
                         text=True).stdout
    return np.array([int(line.split()[1], 16) for line in out.splitlines()], dtype="<u8")


def random_symmetric():
    rng = np.random.default_rng(20260425)
    a = rng.standard_normal((N, N)) * 10.0 ** rng.integers(-300, 300, (N, N))
    a = np.triu(a) + np.triu(a, 1).T
    a[0, 1] = a[1, 0] = 5e-324
    a[2, 3] = a[3, 2] = np.finfo(float).max
    a[4, 5] = a[5, 4] = -0.0
    return a


shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
z = random_symmetric()
names = [f"m{i}" for i in range(N)]
frame = pd.DataFrame(z, index=names, columns=names)
frame.to_csv(os.path.join(work, "pandas.csv"))
frame.to_csv(os.path.join(work, "pandas_semicolon.csv"), sep=";", decimal=",")
np.save(os.path.join(work, "square.npy"), z)
np.save(os.path.join(work, "fortran.npy"), np.asfortranarray(z))
np.save(os.path.join(work, "packed.npy"), packed(z))
np.save(os.path.join(work, "big_endian.npy"), z.astype(">f8"))
small = np.clip(z, -1e30, 1e30)
np.save(os.path.join(work, "float32.npy"), small.astype(np.float32))
integers = np.triu(np.arange(N * N).reshape(N, N) * 2**40 + 1)
integers = integers + np.triu(integers, 1).T
np.save(os.path.join(work, "int64.npy"), integers.astype(np.int64))

expected = {
    "pandas.csv": z,
    "pandas_semicolon.csv": z,
    "square.npy": z,
    "fortran.npy": z,
    "packed.npy": z,
    "big_endian.npy": z,
    "float32.npy": small.astype(np.float32).astype(np.float64),
    "int64.npy": integers.astype(np.float64),
}
for name, matrix in expected.items():
    done = run("--to-pairs", name + ".txt", name)
    expect(done.returncode == 0, f"{name}: --to-pairs ends with {done.returncode}: {done.stderr!r}")
    if done.returncode != 0:
        continue
    got = pairs_read_back(name + ".txt")
    # Every zero reads as +0, as the classic file's reader gives it.
    want = (packed(matrix) + 0.0).astype("<f8").view("<u8")
    differ = np.flatnonzero(got != want)
    expect(differ.size == 0, f"{name}: {differ.size} entries differ, the first at packed index "
                             f"{differ[:1]}: {got[differ[:1]]} against {want[differ[:1]]}")

# The example in four forms: the same reports and index files, byte for byte.
for name in ("QSM_Z_benzenes.txt", "benzenes.csv", "names.txt"):
    shutil.copy(os.path.join(examples, name), work)
with open(os.path.join(examples, "QSM_Z_benzenes.txt"), encoding="utf-8") as classic:
    title = classic.readline().rstrip("\r\n")
    tokens = classic.read().split()
    m = int(tokens[1])
    values = {int(tokens[2 + 2 * k]): float(tokens[3 + 2 * k]) for k in range(m)}
example = np.array([values[k] for k in range(1, m + 1)])
n = int(round((np.sqrt(8 * m + 1) - 1) / 2))
square = np.zeros((n, n))
k = 0
for j in range(n):
    for i in range(j + 1):
        square[i, j] = square[j, i] = example[k]
        k += 1
np.save(os.path.join(work, "benzenes_square.npy"), square)
np.save(os.path.join(work, "benzenes_packed.npy"), example)
outputs = {}
for source in ("QSM_Z_benzenes.txt", "benzenes.csv", "benzenes_square.npy", "benzenes_packed.npy"):
    done = run(source, "--title", title, "--report", "R.txt", "--index", "C.txt")
    expect(done.returncode == 0, f"{source}: the run ends with {done.returncode}: {done.stderr!r}")
    with open(os.path.join(work, "R.txt"), "rb") as r, open(os.path.join(work, "C.txt"), "rb") as c:
        outputs[source] = (r.read(), c.read(), done.stdout)
reference = outputs["QSM_Z_benzenes.txt"]
for source, got in outputs.items():
    expect(got == reference, f"{source}: the report, index file or console differs from the classic file's")

sys.exit(1 if failures else 0)
