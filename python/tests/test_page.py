"""The summary page and the run's numbers from Python: run(html=True), summary() and the README's readers of the exports.

Run by CTest with python_module (see test_module.py for the environment).
"""

import json
import os
import shutil
import subprocess
import sys
from html.parser import HTMLParser
from pathlib import Path

import numpy as np
import pytest

import qsmrefine
from test_module import EXAMPLES, LABELS, ROOT, assert_same_bits, packed, program, run_program  # noqa: F401

# The rows of the page that name the run's files: a run in memory has none.
FILE_ROWS = ("<tr><th>Input matrix file</th>", "<tr><th>Refinement report</th>", "<tr><th>Index matrix file</th>")
ISOLATES = "\u2068\u2069"


class PageParts(HTMLParser):
    """The tags of a page, its title and the items of its findings list."""

    def __init__(self, page):
        super().__init__(convert_charrefs=True)
        self.tags, self.title, self.findings = [], "", []
        self._in_findings = False
        self._in = None
        self.feed(page)
        self.close()

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        if tag == "ul":
            self._in_findings = ("class", "findings") in attrs
        if tag == "li" and self._in_findings:
            self.findings.append("")
        if tag in ("title", "li"):
            self._in = tag

    def handle_endtag(self, tag):
        self._in = None
        if tag == "ul":
            self._in_findings = False

    def handle_data(self, data):
        if self._in == "title" and "body" not in self.tags:  # the pictures have titles of their own
            self.title += data
        elif self._in == "li" and self._in_findings:
            self.findings[-1] += data.strip(ISOLATES)


def unpacked(triangle):
    """The square array of a packed triangle."""
    n = int(round((np.sqrt(8 * triangle.size + 1) - 1) / 2))
    square = np.empty((n, n))
    for j in range(n):
        square[: j + 1, j] = square[j, : j + 1] = triangle[j * (j + 1) // 2 : (j + 1) * (j + 2) // 2]
    return square


def bits(x):
    return np.float64(x).view(np.uint64)


def examples_copy(folder):
    shutil.copytree(EXAMPLES, folder, ignore=shutil.ignore_patterns("*.py", "*.ipynb", "*.csv"))
    return folder


# --- run(html=True) --------------------------------------------------------------


@pytest.mark.parametrize("names", [None, "names.txt"], ids=["numbered", "named"])
def test_run_gives_the_programs_page_and_numbers(program, names, tmp_path):
    by_program = examples_copy(tmp_path / "program")
    named = ["--names", names] if names else []
    done = run_program(program, by_program, "--html", "--npy", *named)
    assert done.returncode == 0, done.stderr
    got = qsmrefine.run(examples_copy(tmp_path / "module"), names=names, html=True)

    status, stdout, stderr, written = got  # the tuple of four, as before the page
    assert (status, stdout, stderr) == (0, done.stdout.decode(), done.stderr.decode())
    assert Path(written[-1]).name == "QSM_R_benzenes.html"
    page = (by_program / "QSM_R_benzenes.html").read_bytes().decode()
    assert got._repr_html_() == page
    assert got.page == (tmp_path / "module" / "QSM_R_benzenes.html").read_text()

    parts = PageParts(got._repr_html_())
    assert "script" not in parts.tags and parts.tags[:3] == ["html", "head", "meta"]
    assert parts.title == "\u2068Overlap QSM: 11 monosubstituted benzenes and pyridine, Gram of density grids\u2069 - qsmrefine summary"
    assert got.findings == parts.findings and got.findings, "the attribute lists the page's findings"
    if names:
        assert "(toluene, anisole)" in got.findings[-1]

    for attribute, export in (("R", "QSM_R_benzenes"), ("C", "QSM_C_benzenes"), ("eigenvalues", "QSM_R_benzenes_eigenvalues")):
        assert_same_bits(getattr(got, attribute), np.load(by_program / f"{export}.npy"), attribute)
    _, original_sum, ejr_sum = qsmrefine.refine(qsmrefine.read_matrix(by_program / "QSM_Z_benzenes.txt")[1])
    assert (bits(got.original_sum), bits(got.ejr_sum)) == (bits(original_sum), bits(ejr_sum))
    assert f"<tr><th>Original triangle sum</th><td>{got.original_sum!r}</td></tr>" in page
    assert got.sweeps == 7


def test_a_run_has_the_numbers_it_reached(tmp_path):
    plain = qsmrefine.run(examples_copy(tmp_path / "plain"))
    assert plain.status == 0 and plain.eigenvalues.shape == (12,) and plain.R.shape == (12, 12)
    assert (plain.findings, plain.page, plain._repr_html_()) == (None, None, None)

    checked = qsmrefine.run(examples_copy(tmp_path / "checked"), names="names.txt", check=True)
    assert checked.status == 0 and checked.page is None
    assert_same_bits(checked.eigenvalues, plain.eigenvalues, "eigenvalues of a check")
    assert_same_bits(checked.C, plain.C, "index matrix of a check")
    # The findings are the check's own lines, in its order, with its statements left out.
    lines = checked.stdout.splitlines()
    assert checked.findings and all(finding in lines for finding in checked.findings)
    assert [line for line in lines if line in checked.findings] == checked.findings
    assert "A run would succeed; 2 findings above." in lines

    folder = examples_copy(tmp_path / "failed")
    (folder / "QSM_Z_benzenes.txt").write_text("title\n2 3\n1 1.0\n2 x\n")
    failed = qsmrefine.run(folder, html=True)
    assert failed.status != 0
    assert all(getattr(failed, name) is None for name in ("original_sum", "eigenvalues", "R", "findings", "page"))


# --- summary() ---------------------------------------------------------------------


def benzenes():
    _, z = qsmrefine.read_matrix(EXAMPLES / "QSM_Z_benzenes.txt")
    return z, (EXAMPLES / "names.txt").read_text().split("\n")[:12]


def not_finite():
    """Every kind of finding on the entries: NaN and Inf off the diagonal, a zero and a negative diagonal entry."""
    z = np.diag([4.0, 0.0, -1.0, 9.0, 2.0])
    z[0, 1] = z[1, 0] = np.nan
    z[2, 3] = z[3, 2] = np.inf
    z[0, 4] = z[4, 0] = 7.0  # above sqrt(4 * 2)
    return z


SUMMARIES = {
    "named, square": lambda: (*benzenes(), "Benzenes"),
    "numbered, packed": lambda: (packed(benzenes()[0]), None, "Benzenes"),
    "not finite": lambda: (not_finite(), ["a", "NA", "b, \"c\"", "\u03b2-carotene", "007"], "Spoilt"),
    "order 1": lambda: (np.array([[2.5]]), None, "One"),
}


@pytest.mark.parametrize("case", sorted(SUMMARIES))
def test_summary_is_the_run_without_its_files(case, tmp_path):
    z, names, title = SUMMARIES[case]()
    square = z if z.ndim == 2 else unpacked(z)
    np.save(tmp_path / "z.npy", square)
    if names:
        (tmp_path / "names.txt").write_text("\n".join(names) + "\n")
    ran = qsmrefine.run(tmp_path, names="names.txt" if names else None, html=True, input="z.npy", title=title)
    assert ran.status == 0, ran.stderr

    got = qsmrefine.summary(z, names, title)
    assert tuple(got) == (0, "", "", [])
    page_lines = ran.page.splitlines(keepends=True)
    without_files = [line for line in page_lines if not line.startswith(FILE_ROWS)]
    assert len(page_lines) - len(without_files) == 3
    assert got.page.splitlines(keepends=True) == without_files
    assert got._repr_html_() is got.page
    assert got.findings == ran.findings
    assert (bits(got.original_sum), bits(got.ejr_sum), got.sweeps) == (bits(ran.original_sum), bits(ran.ejr_sum), ran.sweeps)
    assert_same_bits(got.eigenvalues, ran.eigenvalues, "eigenvalues")
    for matrix in ("R", "C"):
        want = getattr(ran, matrix)
        assert_same_bits(getattr(got, matrix), want if z.ndim == 2 else packed(want), matrix)
    if case == "not finite":
        assert any(finding.startswith("Values that are not finite") for finding in got.findings)
        assert "(a, NA)" in got.page


@pytest.mark.parametrize(
    "names,title,error,says",
    [
        (["a", "b"], None, ValueError, "names holds 2 names for the 3 molecules of Z"),
        (["a", "", "c"], None, ValueError, r"names\[1\] is empty"),
        (["a", "b", "a"], None, ValueError, r"names\[2\] repeats names\[0\], 'a'"),
        (["a", "b\tc", "d"], None, ValueError, r"names\[1\] holds a control character \(code 9\)"),
        (["a", "b", "x" * 1025], None, ValueError, r"names\[2\] is longer than 1024 bytes"),
        (["a", 2, "c"], None, TypeError, r"names\[1\] must be str, not int"),
        ("abc", None, TypeError, "names must be a sequence of str, not str"),
        (None, "\u00e9" * 41, ValueError, "title has 82 bytes in UTF-8, more than the 80"),
        (None, "one\ntwo", ValueError, "title must be one line"),
        (None, b"bytes", TypeError, "title must be str, not bytes"),
    ],
)
def test_summary_refuses_names_and_titles_a_run_would_refuse(names, title, error, says):
    with pytest.raises(error, match=says):
        qsmrefine.summary(np.eye(3), names, title)


# --- The README's readers of the CSV exports -------------------------------------------


def readme_block(after):
    """The indented code block of the README that follows the line `after`."""
    lines = (ROOT / "README.md").read_text().splitlines()
    start = lines.index(after) + 1
    while not lines[start].startswith("    "):
        start += 1
    block = []
    for line in lines[start:]:
        if line and not line.startswith("    "):
            break
        block.append(line[4:])
    return "\n".join(block).strip() + "\n"


# Awkward names: text that a reader would take for a number or a missing value, quotes and commas.
AWKWARD_NAMES = ["1", "NA", "007", "1e5", "NaN", 'b, "c"', "\u03b2-carotene", "TRUE", "-1", "x", "y", "z"]


@pytest.fixture(scope="module", params=["numbered", "named"])
def exports(request, tmp_path_factory):
    """A run's CSV and .npy exports with Inf and NaN in its index matrix, with names or without."""
    folder = tmp_path_factory.mktemp(request.param)
    (folder / "Labelstaff_6.txt").write_text(LABELS)
    title, z = qsmrefine.read_matrix(EXAMPLES / "QSM_Z_benzenes.txt")
    z[2, 2] = 0.0
    z[5, 5] = -1.0
    qsmrefine.write_matrix(folder / "QSM_Z_A.txt", title, z)
    names = AWKWARD_NAMES if request.param == "named" else [str(i) for i in range(1, 13)]
    if request.param == "named":
        (folder / "names.txt").write_text("\n".join(names) + "\n", encoding="utf-8")
    done = qsmrefine.run(folder, names="names.txt" if request.param == "named" else None, csv=True, npy=True)
    assert done.status == 0, done.stderr
    c = np.load(folder / "QSM_C_A.npy")
    assert np.isinf(c).any() and np.isnan(c).any()
    return folder, names


def test_the_readmes_pandas_recipe_reads_names_and_exact_values(exports):
    folder, names = exports
    dump = (
        "import json\n"
        "print(json.dumps({'index': list(df.index), 'columns': list(df.columns),"
        " 'C': [float(x).hex() for x in df.to_numpy().ravel()], 'first': float(df.loc[df.index[0], df.columns[1]]).hex(),"
        " 'eig': [float(x).hex() for x in eig['eigenvalue']]}))\n"
    )
    done = subprocess.run(
        [sys.executable, "-c", readme_block("Reading them:") + dump],
        cwd=folder, capture_output=True, text=True, timeout=120, check=False,
    )
    assert done.returncode == 0, done.stderr
    got = json.loads(done.stdout)
    assert got["index"] == names and got["columns"] == names
    c = np.load(folder / "QSM_C_A.npy")
    read = np.array([float.fromhex(x) for x in got["C"]]).reshape(c.shape)
    # The text NaN has no sign or payload: any NaN is the same value.
    assert_same_bits(np.where(np.isnan(read), np.nan, read), np.where(np.isnan(c), np.nan, c), "C read by pandas")
    assert float.fromhex(got["first"]) == c[0, 1]
    eig = np.load(folder / "QSM_R_A_eigenvalues.npy")
    assert_same_bits(np.array([float.fromhex(x) for x in got["eig"]]), eig, "eigenvalues read by pandas")


def test_the_readmes_r_recipe_reads_names_and_values(exports):
    if shutil.which("Rscript") is None:
        if os.environ.get("CI"):
            pytest.fail("Rscript is missing (r-base-core)")
        pytest.skip("Rscript is missing: apt-get install r-base-core")
    folder, names = exports
    dump = (
        'writeLines(rownames(C), "rows.txt", useBytes = TRUE)\n'
        'writeLines(colnames(C), "columns.txt", useBytes = TRUE)\n'
        'writeLines(sprintf("%a", t(as.matrix(C))), "values.txt")\n'
        'writeLines(sprintf("%a", C[rownames(C)[1], colnames(C)[2]]), "first.txt")\n'
    )
    done = subprocess.run(
        ["Rscript", "-e", readme_block("In R:") + dump],
        cwd=folder, capture_output=True, text=True, timeout=120, check=False,
        env={**os.environ, "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"},
    )
    assert done.returncode == 0, done.stderr
    assert (folder / "rows.txt").read_text(encoding="utf-8").splitlines() == names
    assert (folder / "columns.txt").read_text(encoding="utf-8").splitlines() == names
    c = np.load(folder / "QSM_C_A.npy")
    got = np.array([float.fromhex(x) for x in (folder / "values.txt").read_text().split()]).reshape(c.shape)
    assert float.fromhex((folder / "first.txt").read_text().strip()) == c[0, 1]
    # R's reader leaves a rare double one unit in the last place off; Inf and NaN read as such.
    assert (np.isnan(got) == np.isnan(c)).all()
    finite = np.isfinite(c)
    assert (got[~finite & ~np.isnan(c)] == c[~finite & ~np.isnan(c)]).all()
    ulps = np.abs(got[finite].view(np.int64) - c[finite].view(np.int64))
    assert ulps.max() <= 1, f"{ulps.max()} units in the last place off"
