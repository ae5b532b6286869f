"""Type stubs of the qsmrefine module, for editors and type checkers."""

import os
from typing import NamedTuple, overload

import numpy as np
import numpy.typing as npt
from pandas import DataFrame

_Matrix = npt.NDArray[np.float64]
_Path = str | bytes | os.PathLike[str] | os.PathLike[bytes]

class Error(RuntimeError):
    status: int
    lines: list[str]

class RunResult(NamedTuple):
    status: int
    stdout: str
    stderr: str
    written: list[str]

# A DataFrame in gives a DataFrame with its labels back.
@overload
def refine(Z: DataFrame) -> tuple[DataFrame, float, float]: ...
@overload
def refine(Z: npt.ArrayLike) -> tuple[_Matrix, float, float]: ...
def eigenvalues(R: npt.ArrayLike | DataFrame) -> tuple[_Matrix, int]: ...
@overload
def similarity_index(R: DataFrame) -> DataFrame: ...
@overload
def similarity_index(R: npt.ArrayLike) -> _Matrix: ...
def read_matrix(path: _Path) -> tuple[str, _Matrix]: ...
def write_matrix(path: _Path, title: str, X: npt.ArrayLike | DataFrame) -> None: ...
def run(
    folder: _Path,
    names: _Path | None = None,
    csv: bool = False,
    npy: bool = False,
    check: bool = False,
    *,
    input: _Path | None = None,
    report: _Path | None = None,
    index: _Path | None = None,
    title: str | None = None,
    triangle: str | None = None,
    decimal: str | None = None,
    to_pairs: _Path | None = None,
) -> RunResult: ...
def _set_threads(threads: int) -> None: ...
