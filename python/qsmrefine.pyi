"""Type stubs of the qsmrefine module, for editors and type checkers."""

import os
from collections.abc import Sequence
from typing import NamedTuple

import numpy as np
import numpy.typing as npt

_Matrix = npt.NDArray[np.float64]
_Path = str | bytes | os.PathLike[str] | os.PathLike[bytes]

class Error(RuntimeError):
    status: int
    lines: list[str]

# The four fields of the tuple, which unpacks as (status, stdout, stderr, written).
_RunResultFields = NamedTuple(
    "_RunResultFields", [("status", int), ("stdout", str), ("stderr", str), ("written", list[str])]
)

class RunResult(_RunResultFields):
    # Beside the fields; None where the run gave none.
    original_sum: float | None
    ejr_sum: float | None
    eigenvalues: _Matrix | None
    sweeps: int | None
    R: _Matrix | None
    C: _Matrix | None
    findings: list[str] | None
    page: str | None
    def _repr_html_(self) -> str | None: ...

def refine(Z: _Matrix) -> tuple[_Matrix, float, float]: ...
def eigenvalues(R: _Matrix) -> tuple[_Matrix, int]: ...
def similarity_index(R: _Matrix) -> _Matrix: ...
def read_matrix(path: _Path) -> tuple[str, _Matrix]: ...
def write_matrix(path: _Path, title: str, X: _Matrix) -> None: ...
def run(
    folder: _Path,
    names: _Path | None = None,
    csv: bool = False,
    npy: bool = False,
    check: bool = False,
    html: bool = False,
    *,
    input: _Path | None = None,
    report: _Path | None = None,
    index: _Path | None = None,
    title: str | None = None,
    triangle: str | None = None,
    decimal: str | None = None,
    to_pairs: _Path | None = None,
) -> RunResult: ...
def summary(Z: _Matrix, names: Sequence[str] | None = None, title: str | None = None) -> RunResult: ...
def _set_threads(threads: int) -> None: ...
