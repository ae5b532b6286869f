"""The qsmrefine module against the program: the same bits, texts, files and statuses.

Run by CTest as python_module, with PYTHONPATH at the built module and
QSM_PROGRAM naming the qsmrefine program. Values are compared as 64-bit
patterns, so -0.0, infinities and NaN payloads count.
"""

import ast
import os
import shutil
import subprocess
import sys
import warnings
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np
import pytest

import qsmrefine

ROOT = Path(__file__).resolve().parents[2]
CASES = ROOT / "tests" / "e2e" / "cases"
EXAMPLES = ROOT / "examples"
LABELS = "QSM_\n_A\nZ\nR\nC\n"  # input QSM_Z_A.txt, report QSM_R_A.txt, index QSM_C_A.txt
COMPLETION_PROMPT = "Program Completed\r\nPress Enter to Continue.\r\n"


@pytest.fixture(scope="session")
def program():
    path = os.environ.get("QSM_PROGRAM")
    if not path:
        pytest.fail("QSM_PROGRAM must name the qsmrefine program (CTest sets it)")
    return str(Path(path).resolve())  # the program runs in other folders


def run_program(program, folder, *args):
    return subprocess.run(
        [program, *args], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True, timeout=600, check=False
    )


def assert_same_bits(got, want, what):
    got = np.asarray(got)
    assert got.dtype == np.float64 and got.shape == want.shape, f"{what}: {got.dtype} {got.shape} for {want.shape}"
    got_bits = np.ascontiguousarray(got).view(np.uint64)
    want_bits = np.ascontiguousarray(want).view(np.uint64)
    differ = np.flatnonzero(got_bits != want_bits)
    if differ.size:
        first = differ[0]
        at = np.unravel_index(first, got.shape)
        pytest.fail(
            f"{what}: {differ.size} entries differ, the first at {at}: "
            f"{got_bits.flat[first]:#018x} for {want_bits.flat[first]:#018x}"
        )


def packed(square):
    """The packed triangle of a square array: column j's entries 0..j, column by column."""
    return np.concatenate([square[: j + 1, j] for j in range(square.shape[0])])


def random_symmetric(n, seed):
    rng = np.random.default_rng(seed)
    a = rng.standard_normal((n, n))
    z = (a + a.T) * 0.5  # exactly symmetric: a + b is b + a
    z[np.diag_indices(n)] = rng.uniform(1.0, 10.0, n)
    return z


def tree(root):
    """Every entry under root by relative path: a file's bytes, a folder, or a link's target."""
    entries = {}
    for path in sorted(root.rglob("*")):
        name = path.relative_to(root).as_posix()
        if path.is_symlink():
            entries[name] = ("link", os.readlink(path))
        elif path.is_dir():
            entries[name] = ("folder",)
        else:
            entries[name] = ("file", path.read_bytes())
    return entries


def text(path):
    return path.read_bytes().decode("utf-8", "surrogateescape")


# --- The numeric steps give the program's bits -------------------------------


def with_non_positive_diagonal():
    z = random_symmetric(6, 7)
    z[np.diag_indices(6)] = [2.0, 0.0, -1.5, 3.0, 0.0, 4.0]  # C gets infinities and NaNs
    return z


def with_nan_and_infinity():
    z = random_symmetric(5, 8)
    z[0, 3] = z[3, 0] = np.nan
    z[1, 2] = z[2, 1] = np.inf
    return z


MATRICES = {
    "order 1": lambda: ("one molecule", random_symmetric(1, 1)),
    "order 2": lambda: ("two", random_symmetric(2, 2)),
    "order 3": lambda: ("three", random_symmetric(3, 3)),
    "order 17": lambda: ("seventeen", random_symmetric(17, 4)),
    "order 160, beyond the least capacity": lambda: ("160", random_symmetric(160, 5)),
    "order 300, helper threads": lambda: ("300", random_symmetric(300, 6)),
    "zero and negative diagonal": lambda: ("non-positive diagonal", with_non_positive_diagonal()),
    "NaN and infinity": lambda: ("NaN and Inf", with_nan_and_infinity()),
    "the example data": lambda: qsmrefine.read_matrix(EXAMPLES / "QSM_Z_benzenes.txt"),
}


@pytest.fixture(scope="module", params=sorted(MATRICES))
def program_results(request, program, tmp_path_factory):
    """Z as the program read it from a file written by write_matrix, and the program's --npy exports."""
    title, z0 = MATRICES[request.param]()
    folder = tmp_path_factory.mktemp("agreement")
    (folder / "Labelstaff_6.txt").write_text(LABELS)
    qsmrefine.write_matrix(folder / "QSM_Z_A.txt", title, z0)
    done = run_program(program, folder, "--npy")
    assert done.returncode == 0, done.stderr
    _, z = qsmrefine.read_matrix(folder / "QSM_Z_A.txt")
    exports = {name: np.load(folder / f"QSM_{name}.npy") for name in ("R_A", "C_A", "R_A_eigenvalues")}
    return z, exports


@pytest.mark.parametrize("form", ["square", "packed"])
def test_results_are_the_programs_in_the_shape_kind_given(program_results, form):
    z, exports = program_results
    shaped = (lambda square: square) if form == "square" else packed
    r, _, _ = qsmrefine.refine(shaped(z))
    assert_same_bits(r, shaped(exports["R_A"]), "R")
    if np.isfinite(r).all():
        values, _ = qsmrefine.eigenvalues(r)
        assert_same_bits(values, exports["R_A_eigenvalues"], "eigenvalues")
    else:
        # The report lists what the iteration left; the module refuses such an R.
        with pytest.raises(ValueError, match=r"^R must be finite"):
            qsmrefine.eigenvalues(r)
    assert_same_bits(qsmrefine.similarity_index(r), shaped(exports["C_A"]), "C")


def test_sums_are_both_triangles_summed_in_storage_order(program_results):
    z, _ = program_results
    r, original_sum, ejr_sum = qsmrefine.refine(z)

    def both_triangles(m):
        total = 0.0
        for j in range(1, m.shape[0]):
            for i in range(j):
                total += float(m[i, j])
        return total + total

    for got, m, what in ((original_sum, z, "original sum"), (ejr_sum, r, "EJR sum")):
        assert_same_bits(np.float64(got), np.float64(both_triangles(m)), what)


# --- Arguments ---------------------------------------------------------------


def unaligned(a):
    """A copy of a whose doubles start one byte off their alignment."""
    raw = np.zeros(a.nbytes + 1, dtype=np.uint8)
    b = raw[1:].view(np.float64).reshape(a.shape)
    b[...] = a
    assert not b.flags.aligned
    return b


def read_only(a):
    b = a.copy()
    b.flags.writeable = False
    return b


def mirrored_nans_with_other_payloads():
    z = random_symmetric(4, 9)
    z[0, 2] = np.float64(np.uint64(0x7FF8000000000001).view(np.float64))
    z[2, 0] = np.float64(np.uint64(0xFFF8000000000002).view(np.float64))
    return z


SAME_MATRIX = {
    "Fortran order": lambda z: np.asfortranarray(z),
    "negative strides": lambda z: np.ascontiguousarray(z[::-1, ::-1])[::-1, ::-1],
    "strided view": lambda z: np.repeat(np.repeat(z, 2, axis=0), 2, axis=1)[::2, ::2],
    "unaligned square": unaligned,
    "packed": packed,
    "packed, strided": lambda z: np.repeat(packed(z), 2)[::2],
    "packed, unaligned": lambda z: unaligned(packed(z)),
    "packed, read-only": lambda z: read_only(packed(z)),
}


@pytest.mark.parametrize("layout", sorted(SAME_MATRIX))
@pytest.mark.parametrize("make", [lambda: random_symmetric(7, 10), mirrored_nans_with_other_payloads],
                         ids=["random", "NaNs with other payloads across the diagonal"])
def test_every_layout_of_an_array_gives_the_same_bits(make, layout):
    z = make()
    arranged = SAME_MATRIX[layout](z)
    # Results come back in the shape kind given, contiguous.
    shaped = packed if arranged.ndim == 1 else (lambda square: square)
    r, original_sum, ejr_sum = qsmrefine.refine(z)
    got_r, got_original, got_ejr = qsmrefine.refine(arranged)
    assert_same_bits(got_r, shaped(r), "R")
    assert_same_bits(np.float64([got_original, got_ejr]), np.float64([original_sum, ejr_sum]), "sums")
    if np.isfinite(z).all():
        assert_same_bits(qsmrefine.eigenvalues(arranged)[0], qsmrefine.eigenvalues(z)[0], "eigenvalues")
    else:
        # The entry named is the same element of the matrix, whatever the layout.
        with pytest.raises(ValueError) as from_arranged:
            qsmrefine.eigenvalues(arranged)
        with pytest.raises(ValueError) as from_contiguous:
            qsmrefine.eigenvalues(shaped(z))
        assert str(from_arranged.value) == str(from_contiguous.value)
    assert_same_bits(qsmrefine.similarity_index(arranged), shaped(qsmrefine.similarity_index(z)), "C")


def with_entries(n, seed, entries):
    z = random_symmetric(n, seed)
    for (i, j), value in entries.items():
        z[i, j] = z[j, i] = value
    return z


# The first entry that is not finite: row by row for a square array, in
# storage order for a packed one, so the two can name different elements.
NOT_FINITE = [
    ("NaN off the diagonal", with_entries(4, 14, {(1, 2): np.nan}), "square", "R[1, 2] is nan"),
    ("NaN off the diagonal, packed", with_entries(4, 14, {(1, 2): np.nan}), "packed", "R[4] is nan"),
    ("first in row order", with_entries(3, 15, {(0, 2): np.inf, (1, 1): np.nan}), "square", "R[0, 2] is inf"),
    ("first in storage order", with_entries(3, 15, {(0, 2): np.inf, (1, 1): np.nan}), "packed", "R[2] is nan"),
    ("negative infinity on the diagonal", with_entries(3, 16, {(2, 2): -np.inf}), "square", "R[2, 2] is -inf"),
]


@pytest.mark.parametrize("reason,z,form,says", NOT_FINITE, ids=[row[0] for row in NOT_FINITE])
def test_eigenvalues_refuse_an_entry_that_is_not_finite(reason, z, form, says):
    shaped = packed if form == "packed" else (lambda square: square)
    with pytest.raises(ValueError) as refused:
        qsmrefine.eigenvalues(shaped(z))
    assert str(refused.value) == "R must be finite: eigenvalues need finite entries, and " + says, reason
    # The other numeric steps take such a matrix as a run does.
    r, _, _ = qsmrefine.refine(shaped(z))
    assert not np.isfinite(r).all(), reason
    assert not np.isfinite(qsmrefine.similarity_index(shaped(z))).all(), reason


def asymmetric_in_the_last_bit():
    z = random_symmetric(3, 11)
    z[2, 0] = np.nextafter(z[2, 0], np.inf)
    return z


def zeros_of_other_signs():
    z = random_symmetric(3, 12)
    z[0, 1], z[1, 0] = 0.0, -0.0
    return z


def order_above_the_largest(ndim):
    # A view of one double, so that the refusal is seen before any entry is read.
    n = 65536
    shape = (n * (n + 1) // 2,) if ndim == 1 else (n, n)
    return np.lib.stride_tricks.as_strided(np.zeros(1), shape=shape, strides=(0,) * ndim)


BAD_MATRICES = [
    ("a list", lambda: [[1.0]], TypeError, "must be a NumPy array, not list"),
    ("integers", lambda: np.eye(2, dtype=np.int64), ValueError, "float64"),
    ("single precision", lambda: np.eye(2, dtype=np.float32), ValueError, "float64"),
    ("complex", lambda: np.eye(2, dtype=np.complex128), ValueError, "float64"),
    ("big-endian", lambda: np.eye(2).astype(">f8"), ValueError, "native byte order"),
    ("a scalar", lambda: np.array(1.0), ValueError, "not of shape ()"),
    ("not square", lambda: np.zeros((2, 3)), ValueError, "not of shape (2, 3)"),
    ("three axes", lambda: np.zeros((2, 2, 2)), ValueError, "not of shape (2, 2, 2)"),
    ("a length that is no triangle", lambda: np.zeros(5), ValueError, "has 5 entries"),
    ("empty square", lambda: np.zeros((0, 0)), ValueError, "has order 0"),
    ("empty packed", lambda: np.zeros(0), ValueError, "has order 0"),
    ("square above the largest order", lambda: order_above_the_largest(2), ValueError, "above the largest order"),
    ("packed above the largest order", lambda: order_above_the_largest(1), ValueError, "largest order 65535"),
    ("asymmetric in the last bit", asymmetric_in_the_last_bit, ValueError, "is not symmetric"),
    ("0.0 and -0.0 across the diagonal", zeros_of_other_signs, ValueError, "[0, 1] is 0 and"),
]

CALLS = {
    "refine": lambda x, folder: qsmrefine.refine(x),
    "eigenvalues": lambda x, folder: qsmrefine.eigenvalues(x),
    "similarity_index": lambda x, folder: qsmrefine.similarity_index(x),
    "write_matrix": lambda x, folder: qsmrefine.write_matrix(folder / "X.txt", "title", x),
}


@pytest.mark.parametrize("call", sorted(CALLS))
@pytest.mark.parametrize("reason,make,error,says", BAD_MATRICES, ids=[row[0] for row in BAD_MATRICES])
def test_a_bad_matrix_is_refused_saying_why(call, reason, make, error, says, tmp_path):
    with pytest.raises(error, match=r"^[ZRX] ") as refused:
        CALLS[call](make(), tmp_path)
    assert says in str(refused.value), reason
    assert not (tmp_path / "X.txt").exists(), "a file written for a refused matrix"


@pytest.mark.parametrize(
    "title,says",
    [("x" * 81, "81 bytes"), ("\u00e9" * 41, "82 bytes"), ("two\nlines", "one line"), ("a\rb", "one line")],
)
def test_a_title_that_does_not_fit_its_line_is_refused(title, says, tmp_path):
    with pytest.raises(ValueError, match=says):
        qsmrefine.write_matrix(tmp_path / "X.txt", title, np.eye(2))
    assert not (tmp_path / "X.txt").exists()


def test_a_title_of_any_bytes_is_read_back_as_written(tmp_path):
    title = "\u00e9t\u00e9 \udce9 " + "x" * 72  # 80 bytes: UTF-8, one undecodable byte
    qsmrefine.write_matrix(tmp_path / "X.txt", title, np.eye(2))
    assert (tmp_path / "X.txt").read_bytes().startswith(title.encode("utf-8", "surrogateescape") + b"\r\n")
    assert qsmrefine.read_matrix(tmp_path / "X.txt")[0] == title


def test_threads_give_the_same_bits():
    z = random_symmetric(300, 13)
    try:
        results = {}
        for threads in (1, 2, 3, 8, 0):
            qsmrefine._set_threads(threads)
            results[threads] = qsmrefine.eigenvalues(z)
    finally:
        qsmrefine._set_threads(0)
    values, sweeps = results[1]
    for threads, (got_values, got_sweeps) in results.items():
        assert got_sweeps == sweeps, threads
        assert_same_bits(got_values, values, f"{threads} threads")
    with pytest.raises(ValueError):
        qsmrefine._set_threads(-1)


# --- Files --------------------------------------------------------------------


def golden_cases():
    return sorted(path for path in CASES.iterdir() if path.is_dir())


def golden_input(case):
    """The case's input matrix file, when the case reads QSM_Z_A.txt as it stands in in/."""
    labels = case / "in" / "Labelstaff_6.txt"
    if (case / "setup").exists() or not labels.is_file() or labels.read_text().splitlines() != LABELS.splitlines():
        return None
    path = case / "in" / "QSM_Z_A.txt"
    return path if path.is_file() else None


def failing_reads():
    """Cases whose run ends reading the content of its input matrix file."""
    for case in golden_cases():
        path = golden_input(case)
        stderr = text(case / "expected" / "stderr")
        if path is None or not stderr.endswith(COMPLETION_PROMPT):
            continue
        lines = stderr[: -len(COMPLETION_PROMPT)].split("\r\n")[:-1]
        # Opening a file is no part of what read_matrix shares with a run: it opens for reading only.
        if lines and lines[0].endswith("(unit=111).") and "errno=" not in lines[0] and "Permission" not in lines[0]:
            yield pytest.param(path, int(text(case / "expected" / "status")), lines, id=case.name)


@pytest.mark.parametrize("path,status,lines", failing_reads())
def test_a_file_the_reader_refuses_raises_the_programs_diagnostic(path, status, lines):
    with pytest.raises(qsmrefine.Error) as refused:
        qsmrefine.read_matrix(path)
    assert isinstance(refused.value, RuntimeError)
    assert (refused.value.status, refused.value.lines) == (status, lines)
    assert str(refused.value) == "\n".join(lines)


def complete_reports():
    """Successful cases whose input list gives the whole triangle (M = N(N+1)/2), as write_matrix writes it."""
    for case in golden_cases():
        path = golden_input(case)
        report = case / "expected" / "files" / "QSM_R_A.txt"
        if path is None or not report.exists():
            continue
        n, m = (int(word) for word in report.read_bytes().split(b"\r\n")[1].split())
        if m == n * (n + 1) // 2:
            yield pytest.param(path, report, id=case.name)


@pytest.mark.parametrize("path,report", complete_reports())
def test_read_refine_and_write_give_the_golden_report_head_and_index_file(path, report, tmp_path):
    title, z = qsmrefine.read_matrix(path)
    r, _, _ = qsmrefine.refine(z)
    qsmrefine.write_matrix(tmp_path / "R.txt", title, r)
    head = b"".join(report.read_bytes().splitlines(keepends=True)[:3])
    assert (tmp_path / "R.txt").read_bytes() == head
    qsmrefine.write_matrix(tmp_path / "C.txt", title, qsmrefine.similarity_index(r))
    assert (tmp_path / "C.txt").read_bytes() == (report.parent / "QSM_C_A.txt").read_bytes()


def test_read_matrix_fills_what_the_list_gives_and_refuses_an_order_below_one():
    _, z = qsmrefine.read_matrix(CASES / "m-below-triangle" / "in" / "QSM_Z_A.txt")
    # Pairs 1 4, 2 1, 3 2, 4 0.5; entries 5 and 6 are not given.
    assert_same_bits(z, np.array([[4.0, 1.0, 0.5], [1.0, 2.0, 0.0], [0.5, 0.0, 0.0]]), "Z")
    with pytest.raises(ValueError, match="gives the order 0: a matrix has order 1 or more"):
        qsmrefine.read_matrix(CASES / "dimension-below-one" / "in" / "QSM_Z_A.txt")


def test_a_file_that_cannot_be_opened_raises_the_systems_reason(tmp_path):
    missing = tmp_path / "a name longer than the seventy characters of the programs name field" / "Z.txt"
    with pytest.raises(qsmrefine.Error) as refused:
        qsmrefine.read_matrix(missing)
    assert refused.value.status == 12
    assert refused.value.lines == [f"No such file or directory (open, errno=2, file={missing})."]
    with pytest.raises(qsmrefine.Error, match=r"\(open, errno=2, file="):
        qsmrefine.write_matrix(missing, "title", np.eye(2))


# --- Whole runs ----------------------------------------------------------------


def run_arguments(case):
    """run()'s arguments and the links to make for a case; None when run() cannot reproduce it."""
    options, links = {}, []
    lines = (case / "setup").read_text().splitlines() if (case / "setup").exists() else []
    args = []
    for line in lines:
        command, _, rest = line.partition(" ")
        if command == "arg":
            args.append(rest)
        elif command == "symlink":
            links.append(rest.split(" "))
        else:  # rights, limits: the process's, not a run's
            return None
    words = iter(args)
    valued = ("--names", "--report", "--index", "--title", "--triangle", "--decimal", "--to-pairs")
    for word in words:
        option = word.partition("=")[0]
        if word in ("--check", "--csv", "--npy", "--html"):
            options[word[2:]] = True
        elif word == "--no-wait":  # run() never waits
            pass
        elif option in valued:
            key = option[2:].replace("-", "_")
            options[key] = word.partition("=")[2] if "=" in word else next(words, None)
            if options[key] is None:
                return None
        elif not word.startswith("-") and "input" not in options:
            options["input"] = word
        else:  # the command line's own answers: help, version, usage errors
            return None
    if "input" not in options and any(key in options for key in ("report", "index", "title", "triangle", "decimal")):
        return None
    return options, links


def golden_runs():
    for case in golden_cases():
        arguments = run_arguments(case)
        if arguments is None:
            yield pytest.param(case, None, None, id=case.name, marks=pytest.mark.skip("not a run() can make"))
        else:
            yield pytest.param(case, *arguments, id=case.name)


@pytest.mark.parametrize("case,options,links", golden_runs())
def test_run_reproduces_the_golden_case(case, options, links, tmp_path):
    work = tmp_path / "work"
    if (case / "in").exists():
        shutil.copytree(case / "in", work, symlinks=True)
    else:
        work.mkdir()
    for target, name in links:
        os.symlink(target, work / name)
    before = tree(work)
    here = os.getcwd()
    got = qsmrefine.run(work, **options)
    assert os.getcwd() == here
    expected = case / "expected"
    assert got.stdout == text(expected / "stdout")
    assert got.stderr == text(expected / "stderr")
    assert got.status == int(text(expected / "status"))
    after = tree(work)
    assert after == tree(expected / "files")
    changed = [str(work / name) for name, entry in after.items() if entry[0] == "file" and before.get(name) != entry]
    assert sorted(got.written) == sorted(changed)


def test_a_run_again_lists_what_it_wrote_again(tmp_path):
    folder = tmp_path / "examples"
    shutil.copytree(EXAMPLES, folder)
    first = qsmrefine.run(folder, npy=True)
    again = qsmrefine.run(folder, npy=True)
    assert first.written == again.written
    assert [Path(path).name for path in again.written] == [
        "QSM_R_benzenes.txt",
        "QSM_C_benzenes.txt",
        "QSM_R_benzenes.npy",
        "QSM_C_benzenes.npy",
        "QSM_R_benzenes_eigenvalues.npy",
    ]


def test_a_folder_that_cannot_be_entered_raises_oserror(tmp_path):
    here = os.getcwd()
    with pytest.raises(FileNotFoundError) as refused:
        qsmrefine.run(tmp_path / "missing")
    assert refused.value.filename == str(tmp_path / "missing")
    assert os.getcwd() == here


def test_calls_from_threads_take_turns(tmp_path):
    def fresh_copy(name):
        folder = tmp_path / name
        shutil.copytree(EXAMPLES, folder, ignore=shutil.ignore_patterns("*.py"))
        return folder

    alone = qsmrefine.run(fresh_copy("alone"), names="names.txt", csv=True)
    z = random_symmetric(300, 14)
    values, _ = qsmrefine.eigenvalues(z)
    folders = [fresh_copy(f"thread{k}") for k in range(6)]
    with ThreadPoolExecutor(max_workers=4) as pool:
        runs = [pool.submit(qsmrefine.run, folder, names="names.txt", csv=True) for folder in folders]
        spectra = [pool.submit(qsmrefine.eigenvalues, z) for _ in range(4)]
    for folder, future in zip(folders, runs):
        got = future.result()
        assert (got.status, got.stdout, got.stderr) == (alone.status, alone.stdout, alone.stderr)
        assert [Path(path).parent for path in got.written] == [folder] * len(alone.written)
        assert tree(folder) == tree(tmp_path / "alone")
    for future in spectra:
        assert_same_bits(future.result()[0], values, "eigenvalues from a thread")


# --- The console -------------------------------------------------------------


MASK = (1 << 64) - 1


def graded(n, seed):
    """The slowly converging matrices of the eigenvalue routine's unit tests: entry
    (i, j) with a random sign and mantissa (SplitMix64) and the binary exponent
    (k_i + k_j) / 2, k_i = 1023 (i-1) / (n-1); packed."""
    bits = np.empty(n * (n + 1) // 2, dtype=np.uint64)
    state = seed
    for j in range(1, n + 1):
        for i in range(1, j + 1):
            state = (state + 0x9E3779B97F4A7C15) & MASK
            b = state
            b = ((b ^ (b >> 30)) * 0xBF58476D1CE4E5B9) & MASK
            b = ((b ^ (b >> 27)) * 0x94D049BB133111EB) & MASK
            b ^= b >> 31
            biased = (1023 * (i - 1) // (n - 1) + 1023 * (j - 1) // (n - 1)) // 2 + 1023
            bits[j * (j - 1) // 2 + i - 1] = (b & 0x8000000000000000) | (biased << 52) | (b & 0xFFFFFFFFFFFFF)
    return bits.view(np.float64)


def fnv(values):
    h = 0xCBF29CE484222325
    for word in values.view(np.uint64).tolist():
        h = ((h ^ word) * 0x100000001B3) & MASK
    return h


WARNING = " ***----Jacobi Diagonalization Warning----***\n ***----Procedure Sweep Number is large---***= {}"


# The rows of the eigenvalue routine's unit test of its warning.
@pytest.mark.parametrize(
    "n,seed,sweeps,values_fnv,warned",
    [
        (111, 14, 89, 0x6DECB59C887BBBF6, False),
        (111, 2, 90, 0xFADD80D5C4B6AD65, True),
        (120, 32, 100, 0xBF19E78617732828, True),
    ],
    ids=["89 sweeps, no warning", "90 sweeps, the warning limit", "100 sweeps, no convergence"],
)
def test_the_slow_convergence_warning_is_a_runtime_warning(n, seed, sweeps, values_fnv, warned, capfd):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        values, got_sweeps = qsmrefine.eigenvalues(graded(n, seed))
    assert (got_sweeps, fnv(values)) == (sweeps, values_fnv)
    assert [(w.category, str(w.message)) for w in caught] == (
        [(RuntimeWarning, WARNING.format(sweeps))] if warned else []
    )
    assert capfd.readouterr() == ("", "")


def test_nothing_reaches_the_process_streams(capfd, tmp_path):
    shutil.copytree(CASES / "bad-value" / "in", tmp_path / "failing")
    assert qsmrefine.run(tmp_path / "failing").status == 4
    shutil.copytree(EXAMPLES, tmp_path / "examples")
    assert qsmrefine.run(tmp_path / "examples", check=True).status == 0
    assert qsmrefine.run(tmp_path / "examples").status == 0
    with pytest.raises(qsmrefine.Error):
        qsmrefine.read_matrix(CASES / "bad-value" / "in" / "QSM_Z_A.txt")
    assert capfd.readouterr() == ("", "")


# --- Memory, the stubs, the example --------------------------------------------

# getrusage's ru_maxrss is no measure here: Linux hands a parent's peak down
# through fork and exec, so a child of this test process starts with the
# test's own. The peak of the child's address space (VmHWM) is its own, and
# is reset just before the call.
MEMORY_PROBE = """
import sys
import numpy as np
import qsmrefine

def status(field):
    with open("/proc/self/status") as lines:
        return next(int(line.split()[1]) * 1024 for line in lines if line.startswith(field + ":"))

n, form = 2000, sys.argv[1]
j = np.arange(n)
# Built row by row (or column by column): no temporary of the matrix's size.
if form == "square":
    z = np.empty((n, n))
    for i in range(n):
        z[i, :] = np.cos(i * j * 1e-3) * 1e-2
    z[j, j] += j + 1
else:
    z = np.empty(n * (n + 1) // 2)
    for c in range(n):
        column = np.cos(j[: c + 1] * c * 1e-3) * 1e-2
        column[c] += c + 1
        z[c * (c + 1) // 2 : (c + 1) * (c + 2) // 2] = column
with open("/proc/self/clear_refs", "w") as clear:
    clear.write("5")  # the peak starts again from the resident set
resident = status("VmRSS")
qsmrefine.eigenvalues(z)
print(status("VmHWM") - resident)
"""


@pytest.mark.parametrize("form", ["square", "packed"])
def test_eigenvalues_of_order_2000_copy_no_more_than_they_must(form):
    n = 2000
    lda = (n + 8 + 7) // 8 * 8
    lda += 8 if lda % 16 == 0 else 0
    working_copy = 8 * lda * n  # the routine's own square working copy
    packed_copy = 8 * n * (n + 1) // 2 if form == "square" else 0  # a contiguous triangle is read in place
    slack = 10 * 2**20  # threads' stacks, the values, the interpreter
    done = subprocess.run(
        [sys.executable, "-c", MEMORY_PROBE, form], capture_output=True, text=True, timeout=600, check=True
    )
    grown = int(done.stdout)
    assert grown <= working_copy + packed_copy + slack, f"{grown / 2**20:.1f} MiB above the resident set before"


def test_the_stubs_name_what_the_module_has():
    stubs = ast.parse((Path(__file__).resolve().parents[1] / "qsmrefine.pyi").read_text())
    stubbed = {node.name for node in stubs.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    public = {name for name in dir(qsmrefine) if not name.startswith("__")}
    assert stubbed == public
    for name in public:
        assert getattr(qsmrefine, name).__doc__, f"{name} has no docstring"


def test_the_example_plots_and_reads_the_exports(tmp_path):
    done = subprocess.run(
        [sys.executable, str(EXAMPLES / "spectrum.py"), str(tmp_path)],
        capture_output=True,
        text=True,
        timeout=300,
        env={**os.environ, "MPLBACKEND": "Agg", "MPLCONFIGDIR": str(tmp_path / "mpl")},
        check=False,
    )
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "spectrum.png").read_bytes().startswith(b"\x89PNG\r\n\x1a\n")
    assert "equals the module's values bit for bit: True" in done.stdout


def test_run_takes_an_input_and_its_options(tmp_path):
    shutil.copy(EXAMPLES / "benzenes.csv", tmp_path)
    got = qsmrefine.run(tmp_path, input="benzenes.csv", report="R.txt", title="Benzenes", csv=True)
    assert got.status == 0, got.stderr
    assert [Path(path).name for path in got.written] == [
        "R.txt", "benzenes_C.txt", "R.csv", "benzenes_C.csv", "R_eigenvalues.csv"]
    assert (tmp_path / "R.txt").read_bytes().startswith(b"Benzenes ")
    with pytest.raises(ValueError, match="triangle must be 'upper' or 'lower', not 'left'"):
        qsmrefine.run(tmp_path, input="benzenes.csv", triangle="left")
    with pytest.raises(ValueError, match="need input"):
        qsmrefine.run(tmp_path, report="R.txt")
