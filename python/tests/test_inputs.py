"""Matrices as Python holds them, and calls that never mislead or run away.

Array-likes and DataFrames taken with their values converted exactly and
their labels as names; one version of a matrix that another thread changes;
the memory a call needs checked first; Ctrl-C; calls from two threads at once;
path arguments. Values are compared as 64-bit patterns.
"""

import json
import os
import shutil
import subprocess
import sys
import textwrap
import threading
import time
from fractions import Fraction
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

import qsmrefine
from test_module import EXAMPLES, assert_same_bits, packed, random_symmetric


def integers(n, seed, low, high, dtype):
    rng = np.random.default_rng(seed)
    a = rng.integers(low, high, (n, n), dtype=dtype, endpoint=True)
    return np.triu(a) + np.triu(a, 1).T


def single(n, seed):
    return random_symmetric(n, seed).astype(np.float32)


def halves(n, seed):
    z = random_symmetric(n, seed).astype(np.float16)
    z[0, 1] = z[1, 0] = np.float16(6e-8)  # a subnormal half
    return z


def with_extremes(dtype, values):
    z = integers(4, 40, -9, 9, dtype) if np.issubdtype(dtype, np.signedinteger) else integers(4, 40, 0, 9, dtype)
    for (i, j), value in values.items():
        z[i, j] = z[j, i] = value
    return z


# Each array-like and the float64 matrix it stands for, by NumPy's conversion
# (exact for every element type here).
ACCEPTED = {
    "nested lists": lambda: random_symmetric(6, 41).tolist(),
    "nested tuples": lambda: tuple(map(tuple, random_symmetric(5, 42).tolist())),
    "a packed list": lambda: packed(random_symmetric(6, 43)).tolist(),
    "a list of integers and floats": lambda: [[2, 0.5, -1], [0.5, 3, 7], [-1, 7, 4.25]],
    "float32": lambda: single(7, 44),
    "float32, big-endian, packed": lambda: packed(single(7, 45)).astype(">f4"),
    "float32, a strided view": lambda: single(14, 46)[::2, ::2],
    "float16 with a subnormal": lambda: halves(5, 47),
    "float64, big-endian, Fortran order": lambda: np.asfortranarray(random_symmetric(6, 48).astype(">f8")),
    "int8": lambda: integers(5, 49, -128, 127, np.int8),
    "int16, big-endian": lambda: integers(5, 50, -32768, 32767, np.int16).astype(">i2"),
    "int32, negative strides": lambda: integers(6, 51, -(2**31), 2**31 - 1, np.int32)[::-1, ::-1],
    "int64 up to 2^53 and powers of two beyond": lambda: with_extremes(
        np.int64, {(0, 1): 2**53, (1, 2): -(2**53), (2, 3): -(2**63), (0, 3): 2**62}
    ),
    "uint8": lambda: integers(5, 52, 0, 255, np.uint8),
    "uint64 up to the largest that float64 holds": lambda: with_extremes(
        np.uint64, {(0, 1): 2**64 - 2**11, (2, 3): 2**63}
    ),
    "booleans": lambda: np.eye(4, dtype=bool) | np.eye(4, k=2, dtype=bool) | np.eye(4, k=-2, dtype=bool),
    "a numpy.matrix": lambda: np.asmatrix(random_symmetric(4, 53)),
    "a memoryview": lambda: memoryview(random_symmetric(4, 54)),
}


@pytest.mark.filterwarnings("ignore:the matrix subclass:PendingDeprecationWarning")
@pytest.mark.parametrize("kind", sorted(ACCEPTED))
def test_an_array_like_gives_the_bits_of_its_float64_values(kind):
    given = ACCEPTED[kind]()
    exact = np.asarray(given).astype(np.float64)
    r, original_sum, ejr_sum = qsmrefine.refine(given)
    want_r, want_original, want_ejr = qsmrefine.refine(exact)
    assert_same_bits(r, want_r, "R")
    assert_same_bits(np.float64([original_sum, ejr_sum]), np.float64([want_original, want_ejr]), "sums")
    assert_same_bits(qsmrefine.eigenvalues(given)[0], qsmrefine.eigenvalues(exact)[0], "eigenvalues")
    assert_same_bits(qsmrefine.similarity_index(given), qsmrefine.similarity_index(exact), "C")


def with_entry(dtype, at, value):
    z = np.zeros((3, 3), dtype=dtype)
    z[at] = z[at[::-1]] = value
    return z


REFUSED = [
    ("int64 2^53 + 1", lambda: with_entry(np.int64, (0, 2), 2**53 + 1), ValueError,
     "Z cannot be converted exactly to float64: Z[0, 2] is 9007199254740993"),
    ("int64, the upper entry named", lambda: with_entry(np.int64, (1, 0), -(2**62) - 1), ValueError,
     "Z[0, 1] is -4611686018427387905"),
    ("uint64, packed", lambda: np.array([1, 2**64 - 1, 1], dtype=np.uint64), ValueError,
     "Z[1] is 18446744073709551615"),
    ("fractions", lambda: [[Fraction(1, 3)]], TypeError, "not list (as an array, dtype('O'))"),
    ("a dict", lambda: {"a": 1.0}, TypeError, "not dict"),
    ("complex in lists", lambda: [[1 + 1j]], ValueError, "not dtype('complex128')"),
]


@pytest.mark.parametrize("reason,make,error,says", REFUSED, ids=[row[0] for row in REFUSED])
def test_what_float64_cannot_hold_exactly_is_refused(reason, make, error, says):
    with pytest.raises(error) as refused:
        qsmrefine.refine(make())
    assert says in str(refused.value), reason


# --- DataFrames ---------------------------------------------------------------------


def frame(z, labels, columns=None):
    return pd.DataFrame(z, index=labels, columns=labels if columns is None else columns)


@pytest.mark.parametrize(
    "labels",
    [pd.Index(["toluene", "anisole", "phenol", "benzene \u00e9"]), pd.RangeIndex(4), pd.Index([2.5, 1, -3, 7])],
    ids=["texts", "the default range", "numbers"],
)
def test_a_dataframe_comes_back_with_its_labels(labels):
    z = random_symmetric(4, 60)
    given = frame(z, labels)
    r, original_sum, ejr_sum = qsmrefine.refine(given)
    want_r, want_original, want_ejr = qsmrefine.refine(z)
    c = qsmrefine.similarity_index(r)
    for got, want, what in ((r, want_r, "R"), (c, qsmrefine.similarity_index(want_r), "C")):
        assert isinstance(got, pd.DataFrame), what
        assert got.index.equals(labels) and got.columns.equals(labels), what
        assert got.index.dtype == labels.dtype and got.columns.dtype == labels.dtype, what
        assert_same_bits(got.to_numpy(), want, what)
    assert (original_sum, ejr_sum) == (want_original, want_ejr)
    values, sweeps = qsmrefine.eigenvalues(given)
    assert type(values) is np.ndarray
    assert_same_bits(values, qsmrefine.eigenvalues(z)[0], "eigenvalues")
    # Columns of mixed element types make one float64 array.
    mixed = frame(np.eye(4, dtype=np.int64), labels)
    mixed[labels[1]] = mixed[labels[1]].astype(np.float32)
    assert_same_bits(qsmrefine.refine(mixed)[0].to_numpy(), qsmrefine.refine(np.eye(4))[0], "R of mixed columns")


BAD_LABELS = [
    ("another order", ["a", "b", "c"], ["a", "c", "b"],
     "Z's index and columns differ at 1: the index has 'b' and the columns 'c'"),
    ("numbers and texts", [1, 2, 3], ["1", "2", "3"], "differ at 0: the index has 1 and the columns '1'"),
    ("repeated", ["a", "b", "a"], None, "Z's label 'a' at 2 is no molecule name: the name stands at 0 already"),
    ("equal as text", [1, "1", 2], None, "label '1' at 1 is no molecule name: the name stands at 0 already"),
    ("empty", ["a", "", "b"], None, "label '' at 1 is no molecule name: the name is empty"),
    ("a tab", ["a", "b\tc", "d"], None,
     "label 'b\\tc' at 1 is no molecule name: a control character (code 9) at byte 2"),
    ("too long", ["a", "b", "x" * 1025], None, "at 2 is no molecule name: a name longer than 1024 bytes"),
]


@pytest.mark.parametrize("reason,index,columns,says", BAD_LABELS, ids=[row[0] for row in BAD_LABELS])
def test_dataframe_labels_that_name_no_molecules_are_refused(reason, index, columns, says):
    given = frame(np.eye(3), index, columns)
    with pytest.raises(ValueError) as refused:
        qsmrefine.refine(given)
    assert says in str(refused.value), reason


def test_a_dataframe_that_is_not_square_is_refused_by_its_shape():
    with pytest.raises(ValueError, match=r"not of shape \(2, 3\)"):
        qsmrefine.eigenvalues(pd.DataFrame(np.ones((2, 3))))


def test_the_module_works_without_pandas():
    script = textwrap.dedent(
        """
        import sys
        sys.modules["pandas"] = None  # import pandas fails
        import numpy as np
        import qsmrefine
        z = [[4.0, 1.0], [1.0, 3.0]]
        r, _, _ = qsmrefine.refine(z)
        assert type(r) is np.ndarray and r.shape == (2, 2)
        assert type(qsmrefine.similarity_index(np.array(z))) is np.ndarray
        assert qsmrefine.eigenvalues(z)[0].shape == (2,)
        del sys.modules["pandas"]
        qsmrefine.refine(z)
        print("pandas" in sys.modules)
        """
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60, check=False)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "False\n", "the module imported pandas"


# --- Entries that are not finite, whatever the input kind ---------------------------


def nan_at(z, at):
    z = np.array(z)
    z[at] = z[at[::-1]] = np.nan
    return z


NOT_FINITE = [
    ("nested lists", lambda: nan_at(random_symmetric(4, 61), (1, 2)).tolist(), "R[1, 2] is nan"),
    ("a packed list", lambda: packed(nan_at(random_symmetric(4, 62), (1, 2))).tolist(), "R[4] is nan"),
    ("float32", lambda: nan_at(single(4, 63), (0, 3)), "R[0, 3] is nan"),
    ("float16, infinite diagonal", lambda: np.diag(np.float16([1, -np.inf, 2])), "R[1, 1] is -inf"),
    ("a DataFrame", lambda: frame(nan_at(random_symmetric(3, 64), (2, 0)), ["a", "b", "c"]), "R[0, 2] is nan"),
]


@pytest.mark.parametrize("kind,make,says", NOT_FINITE, ids=[row[0] for row in NOT_FINITE])
def test_eigenvalues_refuse_an_entry_that_is_not_finite_in_any_input_kind(kind, make, says):
    with pytest.raises(ValueError) as refused:
        qsmrefine.eigenvalues(make())
    assert str(refused.value) == "R must be finite: eigenvalues need finite entries, and " + says, kind


# --- Orders and memory ------------------------------------------------------------------


def test_the_largest_order_is_taken():
    n = 8192
    ones = np.broadcast_to(np.float64(1.0), (n * (n + 1) // 2,))  # a view of one double
    c = qsmrefine.similarity_index(ones)
    assert c.shape == ones.shape and (c == 1.0).all()


MEMORY_PROBE = """
import json, os, resource, sys, time
import numpy as np
import qsmrefine

n = 8192
views = {
    "square": np.broadcast_to(np.float64(1.0), (n, n)),
    "packed": np.broadcast_to(np.float64(1.0), (n * (n + 1) // 2,)),
}
calls = {
    "refine": qsmrefine.refine,
    "eigenvalues": qsmrefine.eigenvalues,
    "similarity_index": qsmrefine.similarity_index,
    "write_matrix": lambda x: qsmrefine.write_matrix(sys.argv[1], "title", x),
}
with open("/proc/self/status") as lines:
    size = next(int(line.split()[1]) * 1024 for line in lines if line.startswith("VmSize:"))
limit = size + 200 * 2**20  # far below the copy of order 8192 (268 MB)
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
found = {}
for call, function in calls.items():
    for form, view in views.items():
        start = time.perf_counter()
        try:
            function(view)
            said = None
        except MemoryError as refused:
            said = str(refused)
        found[call + " " + form] = [said, time.perf_counter() - start]
    found[call + " wrote"] = os.path.exists(sys.argv[1])
    function(np.eye(60))  # the same call at a small order under the same limit
print(json.dumps(found))
"""


def test_a_call_short_of_memory_says_at_once_how_much_it_needs(tmp_path):
    done = subprocess.run(
        [sys.executable, "-c", MEMORY_PROBE, str(tmp_path / "X.txt")],
        capture_output=True, text=True, timeout=120, check=False,
    )
    assert done.returncode == 0, done.stderr
    n, word = 8192, 8
    copy = word * n * (n + 1) // 2
    # What each call needs at least: the packed copy and its result (a square
    # one spread from a packed triangle), or the eigenvalue routine's square copy.
    least = {
        "refine square": copy + word * n * n + copy,
        "refine packed": copy + copy,
        "eigenvalues square": copy + word * n * n,
        "eigenvalues packed": copy + word * n * n,
        "write_matrix square": copy,
        "write_matrix packed": copy,
    }
    least["similarity_index square"] = least["refine square"]
    least["similarity_index packed"] = least["refine packed"]
    found = json.loads(done.stdout)
    for call in ("refine", "eigenvalues", "similarity_index", "write_matrix"):
        assert found.pop(call + " wrote") is False, f"{call} wrote a file when short of memory"
    for case, (said, seconds) in found.items():
        call = case.split()[0]
        assert said is not None, f"{case} did not run short of memory"
        assert said.startswith(f"{call}() of order 8192 needs "), said
        needs = int(said.split(" needs ")[1].split()[0])
        assert least[case] <= needs <= least[case] * 1.02, f"{case}: {said}"
        assert seconds < 0.5, f"{case} took {seconds:.2f} s to refuse"


# --- One version of a matrix that another thread changes -----------------------------------

CALLS = {
    "refine": lambda x: qsmrefine.refine(x)[0],
    "eigenvalues": lambda x: qsmrefine.eigenvalues(x)[0],
    "similarity_index": qsmrefine.similarity_index,
}


@pytest.mark.parametrize("form", ["square", "packed"])
@pytest.mark.parametrize("call", sorted(CALLS))
def test_a_matrix_written_meanwhile_gives_the_result_of_one_version(call, form):
    shaped = packed if form == "packed" else (lambda square: square)
    versions = [shaped(random_symmetric(150, seed)) for seed in (70, 71)]
    results = [CALLS[call](version) for version in versions]
    a = versions[0].copy()
    whole = memoryview(a).cast("B")
    payloads = [version.tobytes() for version in versions]
    stop = threading.Event()

    def write():
        k = 0
        while not stop.is_set():
            k ^= 1
            whole[:] = payloads[k]  # one copy with the GIL held: each state of a is a version

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)
    writer = threading.Thread(target=write)
    writer.start()
    try:
        got = [CALLS[call](a) for _ in range(40)]
    finally:
        stop.set()
        writer.join()
        sys.setswitchinterval(interval)
    bits = [result.view(np.uint64) for result in results]
    for k, result in enumerate(got):
        assert any(np.array_equal(result.view(np.uint64), b) for b in bits), f"call {k} matches neither version"


# --- Ctrl-C ------------------------------------------------------------------------------------

INTERRUPTED = """
import os, signal, threading, time
import numpy as np
import qsmrefine

n = 2000
rng = np.random.default_rng(80)
a = rng.standard_normal((n, n))
z = (a + a.T) * 0.5
small = z[:50, :50].copy()
before = qsmrefine.eigenvalues(small)[0]
qsmrefine._set_threads(1)  # over ten seconds for the whole call
sent = []
def interrupt():
    sent.append(time.perf_counter())
    os.kill(os.getpid(), signal.SIGINT)
# Late enough that the eigenvalue sweeps have begun even on a loaded machine.
threading.Timer(1.5, interrupt).start()
try:
    qsmrefine.CALL(z)
    print("ended", -1)
except KeyboardInterrupt:
    print("interrupted", time.perf_counter() - sent[0])
print(bool((qsmrefine.eigenvalues(small)[0] == before).all()))
"""


# summary() runs two diagonalisations side by side: the second, on a thread of
# its own, must stop as well.
@pytest.mark.parametrize("call", ["eigenvalues", "summary"])
def test_ctrl_c_ends_a_long_eigenvalue_call_within_a_second(call):
    program = INTERRUPTED.replace("CALL", call)
    done = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, timeout=120, check=False)
    assert done.returncode == 0, done.stderr
    ending, after_call = done.stdout.split("\n")[:2]
    how, seconds = ending.split()
    assert how == "interrupted", "the call ended before the signal"
    assert float(seconds) < 1.0, f"KeyboardInterrupt {float(seconds):.2f} s after the signal"
    assert after_call == "True", "a later call gave other values"


# --- Calls from two threads --------------------------------------------------------------------


def test_calls_from_two_threads_run_at_once_with_the_bits_of_one_after_the_other():
    long_matrix, other = random_symmetric(700, 90), random_symmetric(700, 91)
    small = random_symmetric(60, 92)
    alone = {"long": qsmrefine.eigenvalues(long_matrix)[0], "other": qsmrefine.eigenvalues(other)[0]}
    small_r = qsmrefine.refine(small)[0]

    got, span, short_ends = {}, [], []
    long_done = threading.Event()

    def long_call():
        start = time.perf_counter()
        got["long"] = qsmrefine.eigenvalues(long_matrix)[0]
        span.extend([start, time.perf_counter()])
        long_done.set()

    def short_calls():
        while not long_done.is_set():
            assert_same_bits(qsmrefine.refine(small)[0], small_r, "R from the other thread")
            short_ends.append(time.perf_counter())

    threads = [threading.Thread(target=long_call), threading.Thread(target=short_calls)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert_same_bits(got["long"], alone["long"], "eigenvalues beside refine()")
    # With a lock around the numeric calls, none would end while the long one ran.
    start, end = span
    third = (end - start) / 3
    assert sum(start + third < t < end - third for t in short_ends) >= 3, "refine() waited for eigenvalues()"

    def eigenvalues_of(name, matrix):
        got[name] = qsmrefine.eigenvalues(matrix)[0]

    pair = [threading.Thread(target=eigenvalues_of, args=item) for item in (("long", long_matrix), ("other", other))]
    for thread in pair:
        thread.start()
    for thread in pair:
        thread.join()
    for name in ("long", "other"):
        assert_same_bits(got[name], alone[name], f"eigenvalues of {name} beside the other")


# --- Paths -------------------------------------------------------------------------------------

PATH_CALLS = {
    "read_matrix": lambda path, folder: qsmrefine.read_matrix(path),
    "write_matrix": lambda path, folder: qsmrefine.write_matrix(path, "title", np.eye(2)),
    "run's folder": lambda path, folder: qsmrefine.run(path),
    "run's names": lambda path, folder: qsmrefine.run(folder, names=path),
    "run's input": lambda path, folder: qsmrefine.run(folder, input=path),
}


@pytest.mark.parametrize("path", ["a\0b", b"a\0b", Path("a\0b")], ids=["str", "bytes", "Path"])
@pytest.mark.parametrize("call", sorted(PATH_CALLS))
def test_a_path_holding_a_nul_raises_value_error(call, path, tmp_path):
    with pytest.raises(ValueError, match="embedded null byte"):
        PATH_CALLS[call](path, tmp_path)
    assert list(tmp_path.iterdir()) == []


def test_a_run_after_the_current_folder_was_removed_names_that_folder(tmp_path):
    folder = tmp_path / "examples"
    shutil.copytree(EXAMPLES, folder)
    gone = (tmp_path / "gone").resolve()
    gone.mkdir()
    here = os.getcwd()
    os.chdir(gone)
    try:
        gone.rmdir()
        with pytest.raises(FileNotFoundError) as refused:
            qsmrefine.run(folder)
    finally:
        os.chdir(here)
    assert refused.value.filename == str(gone)
    assert "current folder" in refused.value.strerror
    assert sorted(path.name for path in folder.iterdir()) == sorted(path.name for path in EXAMPLES.iterdir())
