#!/usr/bin/python3
"""A whole run with --names --csv --npy, its exports read by numpy and pandas.

Every exported value must be, bit for bit, the value the run computed: the
.npy files and the CSV text (read back exactly) agree bit for bit, and each
value, written by the report's own rule and read back by the program's
reader, is exactly what the report and the index file hold for it.

    exports_oracle.py PROGRAM REPORT_VALUES WORK_DIR
"""
import os
import random
import shutil
import subprocess
import sys

import numpy as np
import pandas as pd

program, report_values, work = sys.argv[1:4]

NAMES = ["benzene", "toluene", "phenol, 2-methyl", '"quoted" name', "\u03b2-carotene", "\u00d1ame",
         "NA", "nan", "1e5", " leading blank", "trailing blank ", "=SUM(A1)"]
N = 40


def bits(values):
    return np.asarray(values, dtype="<f8").view("<u8")


def same_bits(a, b):
    """Equal bit patterns, any NaN equal to any NaN."""
    a, b = np.asarray(a, dtype="<f8"), np.asarray(b, dtype="<f8")
    nan_a, nan_b = np.isnan(a), np.isnan(b)
    return np.array_equal(nan_a, nan_b) and np.array_equal(bits(a[~nan_a]), bits(b[~nan_b]))


def matrix_file_text(title, n, entries):
    pairs = " ".join(f"{k} {v!r}" for k, v in enumerate(entries, start=1))
    return f"{title}\r\n {n} {len(entries)}\r\n {pairs}\r\n"


def input_matrix():
    """A similarity-like Gram matrix with a zero and a negative diagonal entry,
    so that the index matrix holds Inf and NaN, and values of 17 digits."""
    rng = random.Random(20261215)
    points = [[rng.uniform(-1, 1) for _ in range(6)] for _ in range(N)]
    entries = []
    for j in range(N):
        for i in range(j + 1):
            value = sum(a * b for a, b in zip(points[i], points[j])) * 10.0 / 3.0
            if i == j == 4:
                value = 0.0
            if i == j == 7:
                value = -1.5
            entries.append(value)
    return entries


def read_values(mode, path):
    out = subprocess.run([report_values, mode, path], check=True, capture_output=True, text=True).stdout
    matrix, eigen = {}, {}
    for line in out.splitlines():
        fields = line.split()
        if fields[0] == "E":
            eigen[int(fields[1])] = np.array([int(fields[2], 16)], dtype="<u8").view("<f8")[0]
        else:
            matrix[int(fields[0])] = np.array([int(fields[1], 16)], dtype="<u8").view("<f8")[0]
    return matrix, eigen


def as_written(values):
    args = [f"{int(b):016x}" for b in bits(values)]
    out = subprocess.run([report_values, "as-written", *args], check=True, capture_output=True, text=True).stdout
    return np.array([int(line.split()[1], 16) for line in out.splitlines()], dtype="<u8").view("<f8")


def packed(square):
    return np.array([square[i, j] for j in range(N) for i in range(j + 1)])


failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)


shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
names = NAMES + [f"molecule {k}" for k in range(len(NAMES) + 1, N + 1)]
with open(os.path.join(work, "Labelstaff_6.txt"), "w", newline="") as f:
    f.write("QSM_\r\n_A\r\nZ\r\nR\r\nC\r\n")
with open(os.path.join(work, "QSM_Z_A.txt"), "w", newline="") as f:
    f.write(matrix_file_text("Exports read by numpy and pandas", N, input_matrix()))
with open(os.path.join(work, "names.txt"), "w", encoding="utf-8", newline="") as f:
    f.write("\r\n".join(names) + "\r\n")
run = subprocess.run([program, "--names", "names.txt", "--csv", "--npy"], cwd=work, stdin=subprocess.DEVNULL,
                     capture_output=True)
expect(run.returncode == 0, f"exit status {run.returncode}: {run.stderr!r}")

path = lambda name: os.path.join(work, name)
r_list, eigen_report = read_values("report", path("QSM_R_A.txt"))
c_list, _ = read_values("matrix", path("QSM_C_A.txt"))
r_report = np.array([r_list[k] for k in range(1, len(r_list) + 1)])
c_report = np.array([c_list[k] for k in range(1, len(c_list) + 1)])
e_report = np.array([eigen_report[i] for i in range(1, N + 1)])
expect(np.isinf(c_report).any() and np.isnan(c_report).any(), "the index matrix holds Inf and NaN")

for stem, report_values_held in (("QSM_R_A", r_report), ("QSM_C_A", c_report)):
    npy = np.load(path(stem + ".npy"))
    expect(npy.dtype == np.dtype("<f8") and npy.shape == (N, N) and npy.flags.c_contiguous,
           f"{stem}.npy: dtype {npy.dtype}, shape {npy.shape}")
    expect(same_bits(npy, npy.T), f"{stem}.npy is symmetric")
    frame = pd.read_csv(path(stem + ".csv"), index_col=0, float_precision="round_trip",
                        keep_default_na=False, na_values=["NaN"], encoding="utf-8")
    expect(list(frame.columns) == names, f"{stem}.csv header: {list(frame.columns)[:12]}")
    expect(list(frame.index) == names, f"{stem}.csv names: {list(frame.index)[:12]}")
    expect(all(dtype == np.float64 for dtype in frame.dtypes), f"{stem}.csv columns are float64")
    expect(same_bits(frame.to_numpy(), npy), f"{stem}.csv and {stem}.npy hold the same bits")
    expect(same_bits(as_written(packed(npy)), report_values_held),
           f"{stem}: the exported values written as the classic file writes them are its values")

eigen_npy = np.load(path("QSM_R_A_eigenvalues.npy"))
expect(eigen_npy.dtype == np.dtype("<f8") and eigen_npy.shape == (N,), f"eigenvalues.npy: {eigen_npy.shape}")
eigen_csv = pd.read_csv(path("QSM_R_A_eigenvalues.csv"), float_precision="round_trip")
expect(list(eigen_csv.columns) == ["index", "eigenvalue"], f"eigenvalues.csv header {list(eigen_csv.columns)}")
expect(list(eigen_csv["index"]) == list(range(1, N + 1)), "eigenvalues.csv index 1 to N")
expect(same_bits(eigen_csv["eigenvalue"].to_numpy(), eigen_npy), "eigenvalues .csv and .npy hold the same bits")
expect(same_bits(as_written(eigen_npy), e_report), "the exported eigenvalues are the report's")
expect(np.all(np.diff(eigen_npy) >= 0), "eigenvalues ascending")

if failures:
    print("\n".join("FAILED: " + f for f in failures))
    sys.exit(1)
print(f"exports of order {N} agree with the report and the index file bit for bit")
