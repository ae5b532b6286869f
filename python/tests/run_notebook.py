"""Executes examples/qsmrefine.ipynb with jupyter nbconvert, as a reader would, and checks what it shows.

Run by CTest as python_notebook, with PYTHONPATH at the built module. Fails
when a cell fails, when the page or the plot is missing from the outputs, or
when the stored notebook holds outputs. Without jupyter-nbconvert the test is
skipped (exit status 77) on a developer's machine, and fails where CI is set.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

NOTEBOOK = Path(__file__).resolve().parents[2] / "examples" / "qsmrefine.ipynb"
SKIPPED = 77


def code_cells(notebook):
    return [cell for cell in notebook["cells"] if cell["cell_type"] == "code"]


def main():
    stored = json.loads(NOTEBOOK.read_text())
    kept = [cell["source"] for cell in code_cells(stored) if cell["outputs"] or cell["execution_count"] is not None]
    if kept:
        sys.exit(f"{NOTEBOOK} is stored with outputs, in the cell beginning {kept[0][0]!r}")
    nbconvert = shutil.which("jupyter-nbconvert")
    if nbconvert is None:
        if os.environ.get("CI"):
            sys.exit("jupyter-nbconvert is missing (Debian's jupyter-nbconvert and python3-ipykernel)")
        print("skipped: jupyter-nbconvert is missing; apt-get install jupyter-nbconvert python3-ipykernel")
        sys.exit(SKIPPED)
    with tempfile.TemporaryDirectory() as work:
        # Settings and caches of Jupyter, IPython and Matplotlib stay in the temporary folder.
        env = {**os.environ, "IPYTHONDIR": work, "JUPYTER_CONFIG_DIR": work, "MPLCONFIGDIR": work,
               "PYDEVD_DISABLE_FILE_VALIDATION": "1"}
        done = subprocess.run(
            [nbconvert, "--to", "notebook", "--execute", "--ExecutePreprocessor.timeout=300",
             "--output-dir", work, str(NOTEBOOK)],
            env=env, capture_output=True, text=True, timeout=600, check=False)
        if done.returncode != 0:
            sys.exit(f"a cell failed:\n{done.stderr}")
        executed = json.loads((Path(work) / NOTEBOOK.name).read_text())
    outputs = [output for cell in code_cells(executed) for output in cell["outputs"]]
    shown = [output.get("data", {}) for output in outputs]
    if not any("image/png" in data for data in shown):
        sys.exit("no plot among the outputs")
    page = "".join(code_cells(executed)[-1]["outputs"][0]["data"].get("text/html", ""))
    if not page.startswith("<!DOCTYPE html>") or "<title>\u2068Benzenes\u2069 - qsmrefine summary</title>" not in page:
        sys.exit(f"the last cell shows no summary page: {page[:200]!r}")
    print(f"executed {NOTEBOOK.name}: {len(outputs)} outputs, the page {len(page)} characters")


if __name__ == "__main__":
    main()
