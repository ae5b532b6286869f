"""The summary page's pictures and tables checked against the run's own data, recomputed with NumPy and SciPy.

    /usr/bin/python3 page_oracle.py QSMREFINE EXAMPLES_DIR

Runs qsmrefine --html --npy in temporary folders on the example data (also
written row by row by mistake), on Gram matrices of random positive vectors
(orders 40, 300 and 1000) and on matrices whose index matrix holds Inf and
NaN, then reads the page as a reader would:
- the spectrum: every finite eigenvalue a point, placed between the tick marks
  that bracket its value;
- the heatmap: the leaf order and merge heights of SciPy's average linkage on
  the distances sqrt(2 top - 2 C) (top the largest index, at least 1), every
  cell (or pixel) in the colour the legend gives its value: a scale from the
  smallest index to 1, the values above 1 in a colour of their own, counted;
- the change: the refined index less the input's (Z normalised alike), in the
  same leaf order on a scale symmetric about 0, and the ten pairs it moved most;
- the map: the principal coordinates of numpy.linalg.eigh of the double-centred
  index matrix J C J, summing to zero on each axis, drawn at one scale on both
  axes, with the axes' shares of the positive eigenvalues and the count of the
  negative ones;
- the tables: the ten largest and smallest finite off-diagonal indices, to six
  significant digits in aligned columns, each exact in its tooltip;
- the findings: negative eigenvalues of the input and the refined matrix,
  pairs above sqrt(Z(i,i) Z(j,j)), index values above 1 and the largest.
The refined matrix, its eigenvalues and the index matrix come from the run's
.npy exports, the input eigenvalues from numpy.linalg.eigvalsh of the input.
Every failed check is listed; the exit status is 1 when there is one.
"""

import base64
import html
import io
import re
import subprocess
import sys
import tempfile
import time
import traceback
import xml.etree.ElementTree as ET
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.image as mpimg  # noqa: E402
import numpy as np  # noqa: E402
from scipy.cluster.hierarchy import leaves_list, linkage  # noqa: E402
from scipy.spatial.distance import squareform  # noqa: E402

SVG = "{http://www.w3.org/2000/svg}"
# Coordinates are printed to two decimals: two printed values of the same
# quantity, or a printed value and its exact one, differ by at most this.
PIXEL = 0.011

failures = []


# ---------------------------------------------------------------- the runs


class Case:
    """One run: its folder, its data as the exports hold it, and its page."""

    def __init__(self, name, folder, stem, z, names, extra_args=(), distinct_distances=False, not_finite=False):
        self.name = name
        self.folder = folder
        self.stem = stem
        self.z = z
        self.n = z.shape[0]
        self.names = names
        self.extra_args = list(extra_args)
        # What the case was made to hold; a run that does not hold it tests less.
        self.distinct_distances = distinct_distances
        self.not_finite = not_finite


def write_labels(folder, stem):
    labels = ["QSM_", stem, "Z", "R", "C"]
    (folder / "Labelstaff_6.txt").write_bytes(b"".join(label.encode() + b"\r\n" for label in labels))


def write_matrix(path, title, z):
    """The input file: title, ' N M', then 'k value' for every packed entry."""
    n = z.shape[0]
    lines = [title, " %d %d" % (n, n * (n + 1) // 2)]
    k = 0
    for j in range(n):
        for i in range(j + 1):
            k += 1
            lines.append("%d %r" % (k, float(z[i, j])))
    path.write_text("\n".join(lines) + "\n", encoding="ascii")


def read_matrix(path):
    """The full symmetric matrix of an input file (entry k of the packed
    triangle is element (i, j), 1-based i <= j, with k = j(j-1)/2 + i)."""
    lines = path.read_text(encoding="ascii").splitlines()
    n, m = (int(t) for t in lines[1].split())
    tokens = " ".join(lines[2:]).split()
    z = np.zeros((n, n))
    for at in range(m):
        k = int(tokens[2 * at])
        value = float(tokens[2 * at + 1])
        j = int(np.ceil((np.sqrt(8.0 * k + 1.0) - 1.0) / 2.0))
        i = k - j * (j - 1) // 2
        z[i - 1, j - 1] = z[j - 1, i - 1] = value
    return z


def gram(n, seed, norms):
    """A similarity-like matrix: the Gram matrix of random positive vectors,
    with falling weights per dimension so that its leading eigenvalues stand
    apart; off-diagonal values all distinct. norms "close" (within 1%) leaves
    every pair to the refinement's copy branch, so C holds the vectors'
    cosines, below 1 and all distinct: no two distances are equal. norms
    "spread" lets the refinement rotate pairs to indices above 1, at distance
    0 from each other, as in the example data: ties the page must break as
    SciPy does."""
    rng = np.random.default_rng(seed)
    weights = np.array([3.0, 2.0, 1.5, 1.0, 0.7, 0.5, 0.3, 0.2])
    v = rng.random((n, weights.size)) * weights
    if norms == "close":
        v *= (1.0 + 0.01 * rng.random(n)[:, None]) / np.linalg.norm(v, axis=1)[:, None]
    z = v @ v.T
    off = z[np.triu_indices(n, 1)]
    assert np.unique(off).size == off.size, f"gram({n}, {seed}) has equal off-diagonal values: choose another seed"
    return z


def not_finite(n, seed):
    """A Gram matrix with a zero first diagonal entry: row 1 of the index
    matrix then holds +Inf (a positive refined entry over 0), -Inf (a negative
    one, from the negative input entry (1,2)) and NaN (0/0, where the refined
    (1,4) entry is 0). One row only: every pair of such a row gets the same
    distance, and two rows would tie three merges, which SciPy's rounding of
    its averages then breaks by an ulp one way and the page another."""
    z = gram(n, seed, "spread")
    z[0, 0] = 0.0
    z[0, 1] = z[1, 0] = -0.25 * z[1, 1]
    z[0, 3] = z[3, 0] = 0.0
    return z


def written_row_by_row(z):
    """The matrix a run reads when the upper triangle of z is written row by
    row under the positions 1, 2, 3, ... that run down its columns: a common
    mistake, whose matrix is no Gram matrix."""
    n = z.shape[0]
    values = [z[i, j] for i in range(n) for j in range(i, n)]
    read = np.zeros((n, n))
    k = 0
    for j in range(n):
        for i in range(j + 1):
            read[i, j] = read[j, i] = values[k]
            k += 1
    return read


def run(case, program):
    completed = subprocess.run(
        [program, "--html", "--npy", *case.extra_args],
        cwd=case.folder,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE,
        timeout=300,
    )
    assert completed.returncode == 0, f"{case.name}: qsmrefine exited {completed.returncode}: {completed.stderr!r}"
    stem = case.stem
    case.page = (case.folder / f"QSM_R{stem}.html").read_text(encoding="utf-8")
    case.r = np.load(case.folder / f"QSM_R{stem}.npy")
    case.c = np.load(case.folder / f"QSM_C{stem}.npy")
    case.eigenvalues = np.load(case.folder / f"QSM_R{stem}_eigenvalues.npy")
    assert case.c.shape == (case.n, case.n), f"{case.name}: index matrix export of shape {case.c.shape}"
    # Each figure by its class, the change's heatmap by its section.
    case.svgs = {}
    for section, body in re.findall(r'<section id="(\w+)">(.*?)</section>', case.page, flags=re.S):
        for text in re.findall(r"<svg\b.*?</svg>", body, flags=re.S):
            root = ET.fromstring(text)
            case.svgs["change" if section == "change" else root.get("class")] = root


# ---------------------------------------------------------------- reading the markup


def groups(root, cls):
    return [g for g in root.iter(SVG + "g") if g.get("class") == cls]


def one_group(root, cls):
    found = groups(root, cls)
    assert len(found) == 1, f'{len(found)} <g class="{cls}"> elements, expected 1'
    return found[0]


def hex_colour(text):
    assert re.fullmatch(r"#[0-9a-f]{6}", text), f"colour {text!r} is not #rrggbb"
    return np.array([int(text[1:3], 16), int(text[3:5], 16), int(text[5:7], 16)])


def title_of(element):
    title = element.find(SVG + "title")
    return None if title is None else title.text


def isolated(name):
    """A name as the page sets it apart from the text around it."""
    return "\u2068" + name + "\u2069"


# ---------------------------------------------------------------- the oracle's own arithmetic


def distance_top(c):
    """The largest finite off-diagonal index, or 1 when none is larger."""
    off = c[~np.eye(c.shape[0], dtype=bool)]
    off = off[np.isfinite(off)]
    return max(1.0, off.max()) if off.size else 1.0


def pair_distances(c):
    """The page's documented clustering distance: sqrt(2 top - 2 C(i,j)), top
    the largest index (1 when none is above 1), a negative square as 0; a pair
    whose C is not finite gets the largest finite distance (2 top when that is
    0 or there is none)."""
    n = c.shape[0]
    top = distance_top(c)
    with np.errstate(invalid="ignore"):
        square = 2.0 * top - 2.0 * c
        d = np.where(square > 0.0, np.sqrt(np.where(square > 0.0, square, 0.0)), 0.0)
    bad = ~np.isfinite(c)
    finite_off = d[~bad & ~np.eye(n, dtype=bool)]
    largest = finite_off.max() if finite_off.size else 0.0
    d[bad] = largest if largest > 0.0 else 2.0 * top
    np.fill_diagonal(d, 0.0)
    return d


class Legend:
    """The colour scale as the legend draws it: its bounds, the gradient's
    stops, and the swatches of the values outside the scale."""

    def __init__(self, root):
        gradient = root.find(f".//{SVG}linearGradient")
        assert gradient is not None, "no linearGradient in the heatmap"
        # The gradient runs from the bottom of the bar (offset 0) to its top.
        assert (gradient.get("y1"), gradient.get("y2")) == ("1", "0"), "the gradient does not run bottom to top"
        stops = gradient.findall(SVG + "stop")
        self.offsets = np.array([float(s.get("offset")) for s in stops])
        self.colours = np.array([hex_colour(s.get("stop-color")) for s in stops], dtype=float)
        assert self.offsets[0] == 0.0 and self.offsets[-1] == 1.0, f"stop offsets {self.offsets}"
        assert np.all(np.diff(self.offsets) > 0), f"stop offsets not increasing: {self.offsets}"
        scale = one_group(root, "colour-scale")
        self.low = float(scale.get("data-low"))
        self.high = float(scale.get("data-high"))
        self.above = hex_colour(scale.get("data-above")) if scale.get("data-above") else None
        children = list(scale)
        self.swatches = {}
        self.swatch_texts = {}
        for k, child in enumerate(children):
            if child.tag == SVG + "rect" and child.get("class") == "swatch":
                label = children[k + 1].text
                key = "Inf" if label.startswith("Inf") else "above" if label.startswith("above 1") else label
                self.swatches[key] = hex_colour(child.get("fill"))
                self.swatch_texts[key] = label
        # The labels beside the bar (each after its tick line) read the bounds.
        texts = sorted(
            (float(t.get("y")), t.text) for k, t in enumerate(children)
            if t.tag == SVG + "text" and children[k - 1].tag == SVG + "line"
        )  # fmt: skip
        number = re.compile(r"[-+]?[\d.]+(e[-+]?\d+)?")
        assert np.isclose(float(number.match(texts[0][1]).group(0)), self.high, rtol=1e-3, atol=0), (
            f"top label {texts[0][1]}"
        )
        assert np.isclose(float(number.match(texts[-1][1]).group(0)), self.low, rtol=1e-3, atol=0), (
            f"bottom label {texts[-1][1]}"
        )

    def colours_of(self, values):
        """RGB rows of values: linear between the neighbouring stops of the
        value's place on [low, high], channels rounded half up; NaN and the
        infinities take the swatches' colours."""
        values = np.asarray(values, dtype=float).ravel()
        out = np.zeros((values.size, 3))
        finite = np.isfinite(values)
        if self.low < self.high:
            t = np.clip((values[finite] - self.low) / (self.high - self.low), 0.0, 1.0)
        else:
            t = np.ones(finite.sum())
        k = np.clip(np.searchsorted(self.offsets, t, side="right") - 1, 0, len(self.offsets) - 2)
        fraction = (t - self.offsets[k]) / (self.offsets[k + 1] - self.offsets[k])
        mixed = self.colours[k] + fraction[:, None] * (self.colours[k + 1] - self.colours[k])
        out[finite] = np.floor(mixed + 0.5)
        if self.above is not None:
            out[finite & (values > self.high)] = self.above
        for key, mask in (("NaN", np.isnan(values)), ("Inf", np.isinf(values))):
            if mask.any():
                assert key in self.swatches, f"values {key} in C but no {key} swatch in the legend"
                out[mask] = self.swatches[key]
        return out


# ---------------------------------------------------------------- spectrum


def polyline_points(root, series):
    group = one_group(root, "series " + series)
    line = group.find(SVG + "polyline")
    pairs = [p.split(",") for p in line.get("points").split()]
    return np.array([[float(x), float(y)] for x, y in pairs]).reshape(-1, 2), group


def check_spectrum(case):
    root = case.svgs["plot"]
    ticks = []
    for tick in groups(root, "tick"):
        ticks.append((float(tick.get("data-value")), float(tick.find(SVG + "line").get("y1"))))
    ticks.sort()
    tick_values = np.array([v for v, _ in ticks])
    tick_ys = np.array([y for _, y in ticks])
    assert tick_values.size >= 2 and np.all(np.diff(tick_ys) < 0), f"tick marks not higher for higher values: {ticks}"
    frame = [e for e in root.iter(SVG + "line") if e.get("class") == "frame"][0]
    plot_top, plot_bottom = float(frame.get("y1")), float(frame.get("y2"))

    input_values = np.linalg.eigvalsh(case.z)
    scale = np.abs(input_values).max()
    everything = []
    for series, values, tolerance in (
        ("refined", case.eigenvalues, 0.0),
        ("input", input_values, 1e-10 * scale),
    ):
        shown = values[np.isfinite(values)]
        points, group = polyline_points(root, series)
        assert len(points) == shown.size, f"{series}: {len(points)} points for {shown.size} finite eigenvalues"
        assert np.all(np.diff(points[:, 0]) > 0), f"{series}: x not strictly increasing"
        # The markers' titles carry the exact values, rank by rank.
        for circle in group.findall(SVG + "circle"):
            rank, value = re.fullmatch(rf"{series} eigenvalue (\d+): (\S+)", title_of(circle)).groups()
            value, expected = float(value), values[int(rank) - 1]
            assert abs(value - expected) <= tolerance, f"{series} eigenvalue {rank}: page {value!r}, data {expected!r}"
        for (x, y), v in zip(points, shown):
            below = np.flatnonzero(tick_values <= v)
            above = np.flatnonzero(tick_values >= v)
            y_low = tick_ys[below[-1]] if below.size else plot_bottom
            y_high = tick_ys[above[0]] if above.size else plot_top
            assert y_high - PIXEL <= y <= y_low + PIXEL, (
                f"{series} eigenvalue {v!r} drawn at y={y}, outside its tick marks "
                f"{tick_values[below[-1]] if below.size else 'bottom'} (y={y_low}) and "
                f"{tick_values[above[0]] if above.size else 'top'} (y={y_high})"
            )
        everything += [(v, y) for (_, y), v in zip(points, shown)]
    # Higher values are drawn higher (smaller y), across both series; values
    # closer than the input's tolerance may be drawn either way round.
    everything.sort()
    values = np.array([v for v, _ in everything])
    ys = np.array([y for _, y in everything])
    lowest_y_so_far = np.minimum.accumulate(ys)
    slack = 1e-10 * scale
    for k in range(len(values)):
        before = np.searchsorted(values, values[k] - slack, side="left")  # values[:before] < values[k] - slack
        if before > 0:
            assert lowest_y_so_far[before - 1] >= ys[k], (
                f"eigenvalue {values[k]!r} at y={ys[k]} is drawn below a smaller one (y={lowest_y_so_far[before - 1]})"
            )


# ---------------------------------------------------------------- heatmap


def scipy_tree(case):
    d = pair_distances(case.c)
    z = linkage(squareform(d, checks=False), method="average")
    return z, leaves_list(z)


def input_index(case):
    """The input's index matrix, Z(i,j) / sqrt(Z(i,i) Z(j,j)), as the run computes it."""
    d = np.diag(case.z)
    with np.errstate(divide="ignore", invalid="ignore"):
        c = case.z / np.sqrt(np.outer(d, d))
    np.fill_diagonal(c, 1.0)
    return c


def check_heatmap(case):
    root = case.svgs["heatmap"]
    z, leaves = scipy_tree(case)
    order = np.array([int(t) for t in one_group(root, "cells").get("data-order").split()])
    assert np.array_equal(order, leaves + 1), (
        f"data-order differs from SciPy's leaves at rows {np.flatnonzero(order != leaves + 1)[:10] + 1}: "
        f"page {order[:20]}..., SciPy {leaves[:20] + 1}..."
    )
    legend = Legend(root)
    finite = case.c[np.isfinite(case.c)]
    low = finite.min() if finite.size and finite.min() < 1.0 else 0.0
    assert (legend.low, legend.high) == (low, 1.0), (
        f"colour scale [{legend.low!r}, {legend.high!r}], expected [{low!r}, 1] (finite C from {finite.min()!r})"
    )
    off = case.c[np.triu_indices(case.n, 1)]
    above = int((np.isfinite(off) & (off > 1.0)).sum())
    has = {"NaN": np.isnan(case.c).any(), "Inf": np.isinf(case.c).any(), "above": above > 0}
    assert set(legend.swatches) == {k for k, v in has.items() if v}, (
        f"swatches {sorted(legend.swatches)}, C holds {[k for k, v in has.items() if v]}"
    )
    if above:
        assert legend.swatch_texts["above"] == f"above 1: {above} pair{'s' if above > 1 else ''}", (
            f"legend {legend.swatch_texts['above']!r}, {above} pairs above 1"
        )
        assert not any(np.array_equal(legend.above, c) for c in legend.colours), "above 1 shares a colour of the scale"
    shown_tree = check_cells(case, root, legend, case.c, lambda v: float(v))
    check_dendrogram(root, z, case.n, order - 1, shown_tree)


def check_change(case):
    """The refined index less the input's, in the heatmap's leaf order, on a
    scale symmetric about 0; the table of the pairs moved most."""
    root = case.svgs["change"]
    order = one_group(case.svgs["heatmap"], "cells").get("data-order")
    assert one_group(root, "cells").get("data-order") == order, "the change's rows in another order"
    before = input_index(case)
    with np.errstate(invalid="ignore"):
        change = case.c - before
    legend = Legend(root)
    finite = np.abs(change[np.isfinite(change)])
    reach = finite.max() if finite.size and finite.max() > 0 else 1.0
    assert (legend.low, legend.high) == (-reach, reach), f"change scale [{legend.low!r}, {legend.high!r}], reach {reach!r}"
    assert legend.above is None, "a change's scale marks values above it"
    # The change's picture is binned to the room the page gives a matrix, 802 pixels.
    check_cells(case, root, legend, change, None, max_side=802)

    section = re.search(r'<section id="change">.*?</section>', case.page, flags=re.S).group(0)
    i, j = np.triu_indices(case.n, 1)
    moved = change[i, j]
    keep = np.isfinite(moved)
    i, j, moved = i[keep], j[keep], moved[keep]
    storage = j * (j + 1) // 2 + i
    top = np.lexsort((storage, -np.abs(moved)))[:10]
    rows = table_rows(section, "The pairs the refinement moved most", 3)
    expected = [(case.names[i[k]], case.names[j[k]], before[i[k], j[k]], case.c[i[k], j[k]], moved[k]) for k in top]
    for rank, (row, e) in enumerate(zip(rows, expected), start=1):
        assert row[1:] == e, f"moved most, row {rank}: page {row[1:]}, NumPy {e}"
    assert len(rows) == len(expected), f"{len(rows)} pairs moved most, expected {len(expected)}"


def check_cells(case, root, legend, matrix, title_value, max_side=None):
    """Every cell (or pixel) in the colour the legend gives its value; named
    cells' titles name the pair, set apart, and (title_value) read back the
    value. Returns where row r's centre lies."""
    n = case.n
    cells = one_group(root, "cells")
    leaf_order = np.array([int(t) for t in cells.get("data-order").split()]) - 1
    rects = cells.findall(SVG + "rect")
    image = cells.find(SVG + "image")
    if image is None:
        assert len(rects) == n * n, f"{len(rects)} cells for order {n}"
        pitch = float(rects[0].get("height"))
        left = min(float(r.get("x")) for r in rects)
        top = min(float(r.get("y")) for r in rects)
        rows = np.array([round((float(r.get("y")) - top) / pitch) for r in rects])
        cols = np.array([round((float(r.get("x")) - left) / pitch) for r in rects])
        assert len(set(zip(rows, cols))) == n * n, "cells do not cover the matrix once each"
        i, j = leaf_order[rows], leaf_order[cols]
        values = matrix[i, j]
        shown = np.array([hex_colour(r.get("fill")) for r in rects])
        for rect, a, b, value in zip(rects, i, j, values):
            expected = f"{isolated(case.names[a])} / {isolated(case.names[b])}: "
            title = html.unescape(title_of(rect))
            assert title.startswith(expected), f"cell title {title!r}, expected {expected!r}..."
            if title_value is not None:
                read = title_value(title[len(expected) :])
                assert read == value or (np.isnan(read) and np.isnan(value)), f"cell {title!r} for {value!r}"
        names = [t.text for t in one_group(root, "names").findall(SVG + "text")]
        assert names == [isolated(case.names[k]) for k in leaf_order for _ in (0, 1)], "axis names not in the leaf order"
    else:
        assert not rects, "both cells and a picture"
        # One pixel a cell, or (the change's picture) the mean of a block of
        # bin x bin cells, the last blocks cut at n.
        bin_, side = int(cells.get("data-bin")), int(cells.get("data-pixels"))
        assert side == -(-n // bin_) and (bin_ == 1 or max_side is not None and side <= max_side < -(-n // (bin_ - 1))), (
            f"order {n} drawn with bin {bin_} and {side} pixels a side"
        )
        href = image.get("href")
        prefix = "data:image/png;base64,"
        assert href.startswith(prefix), f"picture is not a PNG data URI: {href[:40]!r}"
        pixels = mpimg.imread(io.BytesIO(base64.b64decode(href[len(prefix) :])), format="png")
        assert pixels.shape == (side, side, 3), f"picture of shape {pixels.shape}, data-pixels {side}"
        shown = np.rint(pixels.astype(float) * 255.0).reshape(-1, 3)
        ordered = matrix[np.ix_(leaf_order, leaf_order)]
        if bin_ > 1:
            assert np.isfinite(ordered).all(), "a binned picture of values that are not finite"
            starts = np.arange(0, n, bin_)
            sums = np.add.reduceat(np.add.reduceat(ordered, starts, axis=0), starts, axis=1)
            counts = np.diff(np.append(starts, n))
            ordered = sums / np.outer(counts, counts)
        values = ordered.ravel()
        pitch = float(image.get("height")) / n
        top = float(image.get("y"))
        assert float(root.get("width")) <= 1200, f"heatmap {root.get('width')} wide"
    expected = legend.colours_of(values)
    wrong = np.flatnonzero(np.abs(shown - expected).max(axis=1) > 1)
    assert wrong.size == 0, (
        f"{wrong.size} cells off their colour, first: value {values[wrong[0]]!r} shown {shown[wrong[0]]}, "
        f"scale gives {expected[wrong[0]]}"
    )
    return lambda r: top + (r + 0.5) * pitch


def check_dendrogram(root, z, n, leaf_order, row_centre):
    """Heights against SciPy's, and the drawn tree against SciPy's merges:
    each path runs from its first child's point across to its height, down
    to its second child's row, and back to that child's point."""
    group = one_group(root, "dendrogram")
    # Rows a pixel or two apart: only the last merges are drawn, from
    # data-first-merge on; the subtrees below end at their own heights.
    first = int(group.get("data-first-merge"))
    assert 0 <= first <= max(n - 2, 0), f"data-first-merge {first} for {n} leaves"
    paths = group.findall(SVG + "path")
    assert len(paths) == n - 1 - first, f"{len(paths)} dendrogram paths for {n} leaves from merge {first}"
    heights = np.array([float(p.get("data-height")) for p in paths])
    drawn = z[first:, 2]
    tolerance = 1e-12 * max(np.abs(drawn).max(initial=0.0), 1e-300)
    bad = np.flatnonzero(np.abs(heights - drawn) > np.maximum(1e-12 * np.abs(drawn), tolerance))
    assert bad.size == 0, f"merge {first + bad[0] + 1}: data-height {heights[bad[0]]!r}, SciPy {drawn[bad[0]]!r}"
    if n < 2:
        return
    strokes = []
    for p in paths:
        m = re.fullmatch(r"M([-\d.]+),([-\d.]+)H([-\d.]+)V([-\d.]+)H([-\d.]+)", p.get("d"))
        assert m, f"path d {p.get('d')!r}"
        strokes.append([float(v) for v in m.groups()])
    strokes = np.array(strokes)
    highest = float(group.get("data-highest"))
    # The page's merge heights may differ from SciPy's by rounding (checked above).
    scipy_highest = z[:, 2].max() if z[:, 2].max() > 0 else 1.0
    assert abs(highest - scipy_highest) <= 1e-12 * scipy_highest, f"data-highest {highest!r}, SciPy {scipy_highest!r}"
    # The root's stroke is the last; its height sets the scale.
    leaf_x = strokes[:, [0, 4]].max() if first == 0 else None
    position = {}
    if leaf_x is None:
        # Children below the cut are not leaves; a drawn merge with a leaf for
        # a child shows where the leaves end, else the right edge is where the
        # scale puts height 0, found from two drawn merges.
        leaf_ends = [strokes[k - first, 0 if z[k, 0] < n else 4] for k in range(first, n - 1) if min(z[k, :2]) < n]
        k1, k2 = int(np.argmin(heights)), int(np.argmax(heights))
        if leaf_ends:
            leaf_x = leaf_ends[0]
        elif heights[k2] > heights[k1]:
            step = (strokes[k1, 2] - strokes[k2, 2]) / (heights[k2] - heights[k1])
            leaf_x = strokes[k2, 2] + heights[k2] * step
        else:
            leaf_x = strokes[:, [0, 4]].max()
    step = (leaf_x - strokes[-1, 2]) / highest
    for r, leaf in enumerate(leaf_order):
        position[leaf] = (leaf_x, row_centre(r))
    for k in range(n - 1):
        a, b = int(z[k, 0]), int(z[k, 1])
        if k < first:
            position[n + k] = (leaf_x - z[k, 2] * step, (position[a][1] + position[b][1]) / 2)
            continue
        xa, ya, xm, yb, xb = strokes[k - first]
        for child, x, y in ((a, xa, ya), (b, xb, yb)):
            cx, cy = position[child]
            assert abs(x - cx) <= PIXEL and abs(y - cy) <= PIXEL, (
                f"merge {k + 1} of SciPy's {a} and {b}: the path meets ({x}, {y}), child {child} is at ({cx}, {cy})"
            )
        assert abs(xm - (leaf_x - z[k, 2] * step)) <= 2 * PIXEL, (
            f"merge {k + 1} at x={xm}, its height {z[k, 2]!r} puts it at {leaf_x - z[k, 2] * step}"
        )
        position[n + k] = (xm, (position[a][1] + position[b][1]) / 2)


# ---------------------------------------------------------------- map


def check_map(case):
    section = re.search(r'<section id="map">.*?</section>', case.page, flags=re.S).group(0)
    if not np.isfinite(case.c).all():
        assert "map" not in case.svgs, "a map of an index matrix that is not finite"
        assert "<p>No map: " in section, "no 'No map' paragraph for an index matrix that is not finite"
        return
    root = case.svgs["map"]
    circles = one_group(root, "points").findall(SVG + "circle")
    assert len(circles) == case.n, f"{len(circles)} points for {case.n} molecules"
    assert [title_of(c) for c in circles] == [isolated(name) for name in case.names], "points not in the order of the molecules"
    data = np.array([[float(c.get("data-x")), float(c.get("data-y"))] for c in circles])
    drawn = np.array([[float(c.get("cx")), float(c.get("cy"))] for c in circles])

    # Classical scaling: B = J C J, its two leading eigenpairs up to sign.
    n = case.n
    j = np.eye(n) - np.full((n, n), 1.0 / n)
    b = j @ case.c @ j
    lam, vectors = np.linalg.eigh(b)
    reach = np.abs(lam).max()
    for axis, k in ((0, -1), (1, -2)):
        expected = vectors[:, k] * np.sqrt(max(lam[k], 0.0))
        scale = max(np.abs(expected).max(), 1e-12 * np.sqrt(reach))
        sign = 1.0 if data[:, axis] @ expected >= 0 else -1.0
        error = np.abs(data[:, axis] - sign * expected).max()
        assert error <= 1e-8 * scale, (
            f"axis {axis + 1} (eigenvalue {lam[k]!r}): data coordinates off NumPy's by {error:.3g} "
            f"(largest {scale:.6g})"
        )
        total = abs(data[:, axis].sum())
        assert total <= 1e-9 * max(np.abs(data[:, axis]).sum(), 1e-300), f"axis {axis + 1}: coordinates sum to {total}"
    values = [float(v) for v in root.get("data-values").split()]
    assert np.allclose(values, [lam[-1], lam[-2]], rtol=1e-9, atol=1e-12 * reach), (
        f"data-values {values}, NumPy {lam[-1]!r} {lam[-2]!r}"
    )
    # The negative eigenvalues of B, and the shares of the positive ones.
    tolerance = n * 2.0**-52 * reach
    negative = int((lam < -100 * tolerance).sum()), int((lam < -tolerance / 100).sum())
    counted = int(root.get("data-negative"))
    assert negative[0] <= counted <= negative[1], f"data-negative {counted}, NumPy {negative}"
    positive = lam[lam > tolerance].sum()
    titles = [t.text for t in root.iter(SVG + "text") if t.text and t.text.startswith("axis ")]
    for axis, k in ((0, -1), (1, -2)):
        if lam[k] > 100 * tolerance:
            share = 100 * lam[k] / positive
            m = re.match(rf"axis {axis + 1}: (\S+)% of the positive eigenvalues, ", titles[axis])
            assert m and np.isclose(float(m.group(1)), share, rtol=5e-3), f"title {titles[axis]!r}, share {share:.4g}%"
    if counted:
        assert f"B has {counted} negative eigenvalue" in section, "the negative eigenvalues of B are not stated"
    # Tick values on both axes, placed where the scale puts them.
    for direction, name in (("x", "x1"), ("y", "y1")):
        ticks = [g for g in root.iter(SVG + "g") if g.get("class") == f"tick {direction}"]
        assert len(ticks) >= 2, f"{len(ticks)} ticks on the {direction} axis"

    # cx = a + s x and cy = b - s y: one scale on both axes, y upward.
    s = float(root.get("data-scale"))
    assert s > 0, f"map scale {s}"
    for axis, direction, name in ((0, 1.0, "cx"), (1, -1.0, "cy")):
        offset = drawn[:, axis] - direction * s * data[:, axis]
        spread = offset.max() - offset.min()
        assert spread <= 2 * PIXEL, f"{name} is not {direction:+g} * {s} * data plus a constant (spread {spread:.4g})"
    frame = [r for r in root.iter(SVG + "rect") if r.get("class") == "frame"][0]
    x0, y0 = float(frame.get("x")), float(frame.get("y"))
    x1, y1 = x0 + float(frame.get("width")), y0 + float(frame.get("height"))
    inside = (drawn[:, 0] >= x0) & (drawn[:, 0] <= x1) & (drawn[:, 1] >= y0) & (drawn[:, 1] <= y1)
    assert inside.all(), f"{(~inside).sum()} points outside the frame"


# ---------------------------------------------------------------- tables


def expected_pairs(case, largest):
    """The ten extreme finite off-diagonal pairs; equal indices in storage
    order (column j, then row i)."""
    i, j = np.triu_indices(case.n, 1)
    values = case.c[i, j]
    keep = np.isfinite(values)
    i, j, values = i[keep], j[keep], values[keep]
    storage = j * (j + 1) // 2 + i
    order = np.lexsort((storage, -values if largest else values))[:10]
    return [(case.names[i[k]], case.names[j[k]], values[k], case.r[i[k], j[k]]) for k in order]


def column_texts(values):
    """A column as the page writes it: one count of decimals for the whole
    column, six significant digits for its largest magnitude."""
    finite = np.abs(values[np.isfinite(values)])
    largest = finite.max() if finite.size else 0.0
    exponent = int(f"{largest:e}".split("e")[1]) if largest > 0 else 0
    if -4 <= exponent <= 8:
        decimals = max(0, 5 - exponent)
        texts = [f"{v:.{decimals}f}" for v in values]
        return [t[1:] if t.startswith("-") and set(t[1:]) <= set("0.") else t for t in texts]
    return [f"{v:.5e}" for v in values]


def table_rows(section, caption, columns):
    """The rows of the pair table of that caption: rank, the two names (set
    apart, unescaped) and the numbers read back from their tooltips; each
    number's text is checked against its column's form."""
    tables = dict(re.findall(r'<table class="pairs">\n<caption>(.*?)</caption>(.*?)</table>', section, flags=re.S))
    assert caption in tables, f"no table {caption!r}: {sorted(tables)}"
    number = r'<td class="number" title="(\S+?)">(\S+?)</td>'
    row = re.compile(r'<tr><td class="number">(\d+)</td><td>(.*?)</td><td>(.*?)</td>' + number * columns + "</tr>")
    found = row.findall(tables[caption])
    rows = []
    for cells in found:
        names = [html.unescape(t) for t in cells[1:3]]
        for name in names:
            assert name.startswith("\u2068") and name.endswith("\u2069"), f"name {name!r} not set apart"
        rows.append((int(cells[0]), *(name[1:-1] for name in names), *(float(t) for t in cells[3::2])))
    for column in range(columns):
        exact = np.array([float(cells[3 + 2 * column]) for cells in found])
        texts = [cells[4 + 2 * column] for cells in found]
        assert texts == column_texts(exact), f"{caption}, column {column + 1}: {texts}, expected {column_texts(exact)}"
    assert [r[0] for r in rows] == list(range(1, len(rows) + 1)), f"{caption}: ranks {[r[0] for r in rows]}"
    return rows


def check_tables(case):
    section = re.search(r'<section id="pairs">.*?</section>', case.page, flags=re.S).group(0)
    captions = re.findall(r"<caption>(.*?)</caption>", section)
    assert captions == ["The most similar", "The least similar"], f"pair tables {captions}"
    for caption, largest in zip(captions, (True, False)):
        shown = table_rows(section, caption, 2)
        expected = expected_pairs(case, largest)
        assert len(shown) == len(expected), f"{caption}: {len(shown)} rows, expected {len(expected)}"
        for rank, (s, e) in enumerate(zip(shown, expected), start=1):
            assert s[1:] == e, f"{caption}, row {rank}: page {s[1:]}, NumPy {e}"
    bad = int((~np.isfinite(case.c[np.triu_indices(case.n, 1)])).sum())
    if bad:
        noun = "pair whose index is" if bad == 1 else "pairs whose index is"
        assert f" {bad} {noun} not finite" in section, f"the tables do not say that {bad} pairs are left out"
    else:
        assert "not finite" not in section, "the tables leave out pairs of a finite index matrix"


# ---------------------------------------------------------------- findings


def negative_counts(values, band):
    """The least and the most eigenvalues the page may count as negative, below
    zero by more than its tolerance n 2^-52 max|e|. With band 1 the count with
    that tolerance itself; with band 100 for NumPy's eigenvalues, those below
    a hundred times the tolerance at least, those below a hundred times it
    above zero at most: eigenvalues near zero come out of the Jacobi routine
    with errors of a few times the tolerance, of either sign (a zero
    eigenvalue of a Gram matrix of low rank as -1.2e-12 where the tolerance is
    9.6e-13)."""
    finite = values[np.isfinite(values)]
    tolerance = values.size * np.finfo(float).eps * (np.abs(finite).max() if finite.size else 0.0)
    if band == 1.0:
        exact = int((values < -tolerance).sum())
        return exact, exact
    return int((values < -band * tolerance).sum()), int((values < band * tolerance).sum())


def check_findings(case):
    """The findings of the run section against NumPy: the negative eigenvalues
    of the input and of the refined matrix, the pairs whose |Z(i,j)| exceeds
    sqrt(Z(i,i) Z(j,j)), and the index values above 1 with the largest by name."""
    section = re.search(r'<section id="run">.*?</section>', case.page, flags=re.S).group(0)
    # Each finding is set apart from the others (a name in it may hold bidirectional controls).
    findings = [html.unescape(text) for text in re.findall(r"<li(?: class=\"detail\")?>(.*?)</li>", section)]
    for finding in findings:
        assert finding.startswith("\u2068") and finding.endswith("\u2069"), f"finding {finding!r} not set apart"
    findings = [finding[1:-1] for finding in findings]

    def found(pattern):
        hits = [m for m in (re.fullmatch(pattern, f) for f in findings) if m]
        assert len(hits) <= 1, f"{len(hits)} findings match {pattern!r}"
        return hits[0] if hits else None

    # The refined matrix's eigenvalues are the run's own (its export): counted exactly.
    for what, values, band in (("input", np.linalg.eigvalsh(case.z), 100.0), ("refined", case.eigenvalues, 1.0)):
        hit = found(rf"Eigenvalues of the {what} matrix: (\d+) negative, .*")
        shown = int(hit.group(1)) if hit else 0
        least, most = negative_counts(values, band)
        assert least <= shown <= most, f"{what}: page {shown} negative eigenvalues, NumPy {least} to {most}"

    i, j = np.triu_indices(case.n, 1)
    d = np.diag(case.z)
    with np.errstate(invalid="ignore"):
        both_positive = (d[i] > 0) & (d[j] > 0)
        bound = np.sqrt(d[j] * d[i])
        breaches = int((both_positive & np.isfinite(case.z[i, j]) & (np.abs(case.z[i, j]) > bound)).sum())
    hit = found(r"Pairs more similar than their self-similarities allow: (\d+) of .*")
    assert (int(hit.group(1)) if hit else 0) == breaches, f"page {hit and hit.group(0)!r}, NumPy {breaches} pairs"

    c = case.c[i, j]
    above = np.isfinite(c) & (c > 1.0)
    hit = found(r"Index values above 1: (\d+) of \d+ pairs?; the largest (\S+) \((.*)\)\.")
    if not above.any():
        assert hit is None, f"page {hit.group(0)!r}, but no index value is above 1"
        return
    assert hit is not None, f"{int(above.sum())} index values above 1, none on the page"
    largest = c[above].max()
    # Among equal largest values the page names the first in storage order (column j, then row i).
    firsts = np.flatnonzero(above & (c == largest))
    k = firsts[np.lexsort((i[firsts], j[firsts]))[0]]
    named = "--names" in case.extra_args
    pair = f"{case.names[i[k]]}, {case.names[j[k]]}" if named else f"{i[k] + 1},{j[k] + 1}"
    assert int(hit.group(1)) == int(above.sum()), f"page {hit.group(1)} index values above 1, NumPy {above.sum()}"
    assert float(hit.group(2)) == largest, f"largest index: page {hit.group(2)}, NumPy {largest!r}"
    assert hit.group(3) == pair, f"largest index: page ({hit.group(3)}), NumPy ({pair})"


# ---------------------------------------------------------------- driver


def cases(root, examples):
    def folder(name):
        path = root / name
        path.mkdir()
        return path

    example = folder("example")
    for name in ("Labelstaff_6.txt", "QSM_Z_benzenes.txt", "names.txt"):
        (example / name).write_bytes((examples / name).read_bytes())
    names = (examples / "names.txt").read_text(encoding="utf-8").splitlines()
    yield Case("example", example, "_benzenes", read_matrix(example / "QSM_Z_benzenes.txt"), names,
               ["--names", "names.txt"])
    rows = folder("example-row-by-row")
    write_labels(rows, "_A")
    (rows / "names.txt").write_bytes((examples / "names.txt").read_bytes())
    z = written_row_by_row(read_matrix(example / "QSM_Z_benzenes.txt"))
    write_matrix(rows / "QSM_Z_A.txt", "Page oracle case: the example written row by row", z)
    yield Case("example-row-by-row", rows, "_A", z, names, ["--names", "names.txt"])
    for name, z in (
        ("gram40", gram(40, 40, "close")),
        ("gram300", gram(300, 300, "spread")),
        ("gram1000", gram(1000, 1000, "close")),
        ("not-finite30", not_finite(30, 30)),
        ("not-finite200", not_finite(200, 200)),
    ):
        path = folder(name)
        write_labels(path, "_A")
        write_matrix(path / "QSM_Z_A.txt", f"Page oracle case {name}", z)
        numbers = [str(k) for k in range(1, z.shape[0] + 1)]
        yield Case(name, path, "_A", z, numbers, distinct_distances=name in ("gram40", "gram1000"),
                   not_finite=name.startswith("not-finite"))


def main():
    program, examples = str(Path(sys.argv[1]).resolve()), Path(sys.argv[2]).resolve()
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="qsm_page_oracle_") as temporary:
        for case in cases(Path(temporary), examples):
            try:
                run(case, program)
            except Exception:
                failures.append(f"{case.name}: run: {traceback.format_exc()}")
                continue
            if case.distinct_distances:
                d = pair_distances(case.c)[np.triu_indices(case.n, 1)]
                if np.unique(d).size != d.size:
                    failures.append(f"{case.name}: equal distances, which the case was made without: change its seed")
            if case.not_finite:
                kinds = ((case.c == np.inf).any(), (case.c == -np.inf).any(), np.isnan(case.c).any())
                if kinds != (True, True, True):
                    failures.append(f"{case.name}: the index matrix should hold +Inf, -Inf and NaN: {kinds}")
            for check in (check_spectrum, check_heatmap, check_change, check_map, check_tables, check_findings):
                try:
                    check(case)
                except AssertionError as error:
                    failures.append(f"{case.name}: {check.__name__}: {error}")
                except Exception:
                    failures.append(f"{case.name}: {check.__name__}: {traceback.format_exc()}")
            print(f"{case.name}: checked ({time.monotonic() - started:.1f} s)")
    for failure in failures:
        print("FAIL", failure)
    print(f"{len(failures)} failed checks")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
