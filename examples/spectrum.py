"""The example matrix's eigenvalues before and after the EJR refinement, plotted, and a run's CSV exports read with pandas.

    /usr/bin/python3 examples/spectrum.py [OUTPUT_FOLDER]

Needs the qsmrefine module on PYTHONPATH (built with -DQSM_PYTHON=ON) and
Debian's NumPy, pandas and Matplotlib. Saves spectrum.png into OUTPUT_FOLDER,
or into the current folder without one.
"""

import os
import shutil
import sys
import tempfile
from pathlib import Path

import matplotlib

# Without a display there is nowhere to show a window: draw into the file only.
if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
    matplotlib.use("Agg")

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd

import qsmrefine

EXAMPLES = Path(__file__).resolve().parent


def plot_spectra(title, before, after, path):
    number = np.arange(1, len(before) + 1)
    figure, axes = plt.subplots(figsize=(7.5, 4.5))
    axes.plot(number, before, "o-", label="Z, the input matrix")
    axes.plot(number, after, "s-", label="R, after the EJR refinement")
    axes.axhline(0.0, color="grey", linewidth=0.8)
    axes.set_xlabel("eigenvalue, in ascending order")
    # Linear near zero, where the refinement turns eigenvalues negative, and
    # logarithmic beyond, so that the small ones do not vanish beside the largest.
    axes.set_yscale("symlog", linthresh=10.0)
    # Room above and below the extremes, which symlog's automatic limits cut.
    low = min(before.min(), after.min())
    high = max(before.max(), after.max())
    axes.set_ylim(low * 2.0 if low < 0 else low / 2.0, high * 2.0)
    axes.set_ylabel("value")
    axes.set_title(title, fontsize=9)
    axes.legend()
    figure.tight_layout()
    figure.savefig(path, dpi=120)
    plt.close(figure)


def read_exports(folder):
    """The eigenvalue and index tables a run with csv=True wrote, read exactly:
    round-trip parsing keeps every bit, and only "NaN" counts as missing, so
    that no molecule name is taken for a missing value."""
    eigenvalues = pd.read_csv(folder / "QSM_R_benzenes_eigenvalues.csv", float_precision="round_trip")
    index = pd.read_csv(
        folder / "QSM_C_benzenes.csv",
        index_col=0,
        float_precision="round_trip",
        keep_default_na=False,
        na_values=["NaN"],
    )
    return eigenvalues, index


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path.cwd()
    title, z = qsmrefine.read_matrix(EXAMPLES / "QSM_Z_benzenes.txt")
    r, original_sum, ejr_sum = qsmrefine.refine(z)
    before, _ = qsmrefine.eigenvalues(z)
    after, sweeps = qsmrefine.eigenvalues(r)
    plot_spectra(title, before, after, out / "spectrum.png")
    print(f"{title}\n  off-diagonal sum {original_sum:.6f} before, {ejr_sum:.6f} after the refinement")
    print(f"  negative eigenvalues: {np.sum(before < 0)} before, {np.sum(after < 0)} after ({sweeps} sweeps)")
    print(f"  plot: {out / 'spectrum.png'}")

    # A whole run with CSV exports, in a copy of this folder so that the
    # examples stay as they are.
    with tempfile.TemporaryDirectory() as scratch:
        folder = Path(scratch) / "examples"
        shutil.copytree(EXAMPLES, folder, ignore=shutil.ignore_patterns("*.py", "*.png", "__pycache__"))
        result = qsmrefine.run(folder, names="names.txt", csv=True)
        if result.status != 0:
            sys.exit(f"the run ended with status {result.status}:\n{result.stderr}")
        eigenvalues, index = read_exports(folder)

    same = np.array_equal(eigenvalues["eigenvalue"].to_numpy().view(np.uint64), after.view(np.uint64))
    print(f"  the run's eigenvalue export equals the module's values bit for bit: {same}")
    off_diagonal = index.where(~np.eye(len(index), dtype=bool))
    first, second = off_diagonal.stack().idxmax()
    print(f"  most similar pair by the index: {first} and {second}, {index.loc[first, second]:.4f}")


if __name__ == "__main__":
    main()
