"""The exports as users read them: pandas for the CSV files, NumPy for the .npy files.

    /usr/bin/python3 read_exports.py QSM_EXPORT_SAMPLE

Runs the sample program in a temporary folder and checks that every name and
every value read back is the one the sample recorded in hex: the same text, the
same bits (any NaN matches NaN in a CSV file, which has no payloads).
"""

import io
import subprocess
import sys
import tempfile
from collections import defaultdict
from pathlib import Path

import numpy as np
import pandas as pd

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def read_csv_matrix(path):
    """The settings a user needs for an exact matrix:
    - float_precision="round_trip": pandas' default parser is off by an ulp for
      some 17-digit values;
    - keep_default_na=False, na_values=["NaN"]: only "NaN" is missing, so that
      molecules named "NA", "null", "None" and the like keep their names;
    - every data column float64: a column of whole numbers would otherwise be
      read as integers, and its -0 as 0; column 0, the names, stays text."""
    return pd.read_csv(
        path,
        index_col=0,
        float_precision="round_trip",
        keep_default_na=False,
        na_values=["NaN"],
        dtype=defaultdict(lambda: "float64", {0: str}),
    )


def read_csv_eigenvalues(path):
    return pd.read_csv(path, float_precision="round_trip", dtype={"eigenvalue": "float64"})


def read_expected(path):
    lines = path.read_text(encoding="ascii").splitlines()
    sections = {}
    at = 0
    while at < len(lines):
        key, count = lines[at].split()
        sections[key] = lines[at + 1 : at + 1 + int(count)]
        at += 1 + int(count)
    names = [bytes.fromhex(h).decode("utf-8") for h in sections["names"]]
    matrix = np.array([int(h, 16) for h in sections["matrix"]], dtype=np.uint64).reshape(len(names), len(names))
    eigenvalues = np.array([int(h, 16) for h in sections["eigenvalues"]], dtype=np.uint64)
    return names, matrix, eigenvalues


def same_values(got, expected_bits, what, exact_nan):
    """got (float64) against bit patterns; exact_nan also compares NaN payloads."""
    check(got.dtype == np.float64, f"{what}: dtype {got.dtype}, not float64")
    check(got.shape == expected_bits.shape, f"{what}: shape {got.shape}, not {expected_bits.shape}")
    if got.dtype != np.float64 or got.shape != expected_bits.shape:
        return
    got_bits = np.ascontiguousarray(got).view(np.uint64)
    expected_nan = np.isnan(expected_bits.view(np.float64))
    check((np.isnan(got) == expected_nan).all(), f"{what}: NaN at {np.argwhere(np.isnan(got) != expected_nan)}")
    compared = np.ones_like(expected_nan) if exact_nan else ~expected_nan
    for place in np.argwhere(compared & (got_bits != expected_bits)):
        place = tuple(place)
        check(False, f"{what}{list(place)}: {got_bits[place]:#018x}, expected {expected_bits[place]:#018x}")


def check_csv_lines(path):
    data = path.read_bytes()
    check(data.endswith(b"\r\n"), f"{path.name}: last line without CR LF")
    check(data.count(b"\n") == data.count(b"\r\n"), f"{path.name}: a line ends without CR")
    data.decode("utf-8")


def check_csv(folder, names, matrix, eigenvalues):
    path = folder / "sample.csv"
    check_csv_lines(path)
    table = read_csv_matrix(path)
    check(list(table.columns) == names, f"sample.csv header: {list(table.columns)}")
    check(list(table.index) == names, f"sample.csv index: {list(table.index)}")
    same_values(table.to_numpy(), matrix, "sample.csv", exact_nan=False)

    path = folder / "sample_eigenvalues.csv"
    check_csv_lines(path)
    table = read_csv_eigenvalues(path)
    check(list(table.columns) == ["index", "eigenvalue"], f"sample_eigenvalues.csv header: {list(table.columns)}")
    check(table["index"].tolist() == list(range(1, len(eigenvalues) + 1)), "sample_eigenvalues.csv: index column")
    same_values(table["eigenvalue"].to_numpy(), eigenvalues, "sample_eigenvalues.csv", exact_nan=False)


def check_npy(path, expected_bits):
    data = path.read_bytes()
    with open(path, "rb") as file:
        version = np.lib.format.read_magic(file)
        shape, fortran_order, dtype = np.lib.format.read_array_header_1_0(file)
        data_start = file.tell()
    check(version == (1, 0), f"{path.name}: version {version}")
    check(shape == expected_bits.shape, f"{path.name}: header shape {shape}")
    check(not fortran_order, f"{path.name}: Fortran order")
    check(dtype == np.dtype("<f8"), f"{path.name}: header dtype {dtype}")
    check(data_start % 64 == 0, f"{path.name}: data at byte {data_start}")
    check(len(data) == data_start + 8 * expected_bits.size, f"{path.name}: {len(data)} bytes")

    array = np.load(path, allow_pickle=False)
    check(array.flags.c_contiguous, f"{path.name}: not C order")
    same_values(array, expected_bits, path.name, exact_nan=True)

    # The header text is what NumPy itself writes, padding included.
    saved = io.BytesIO()
    np.save(saved, array)
    check(saved.getvalue() == data, f"{path.name}: bytes differ from numpy.save of the same array")


def main():
    program = sys.argv[1]
    with tempfile.TemporaryDirectory() as temporary:
        folder = Path(temporary)
        subprocess.run([program, temporary], check=True)
        names, matrix, eigenvalues = read_expected(folder / "sample_expected.txt")
        check_csv(folder, names, matrix, eigenvalues)
        check_npy(folder / "sample.npy", matrix)
        check_npy(folder / "sample_eigenvalues.npy", eigenvalues)
    for failure in failures:
        print(failure, file=sys.stderr)
    print(f"numpy {np.__version__}, pandas {pd.__version__}: {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
