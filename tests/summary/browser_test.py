"""The summary page as a browser shows it: Chromium's screenshots of the heatmap, and its console.

    /usr/bin/python3 browser_test.py --qsmrefine QSMREFINE --chromium CHROMIUM --examples EXAMPLES

Runs of qsmrefine --html --npy: the example data (12 named molecules, the
heatmap as SVG cells with their values written in them) and similarity-like
matrices of 300, 1000 and 2000 molecules (the heatmap as a PNG picture, one
pixel a cell, enlarged, or shrunk by a whole divisor, which a screenshot at
that device scale factor undoes). Each page is opened in headless Chromium in
a window 1280 pixels wide, and:
- the screenshot is the page: its width, many colours, not blank;
- the heatmap is found in the screenshot without changing the page, and its
  pixels are the colours of C (from QSM_C_A.npy) in the order of data-order on
  the scale of the legend: the diagonal the scale's top colour, the cells
  above 1 the colour of their own that the legend names;
- the legend (its colour bar and the swatch of the values above 1) lies inside
  the screenshot, in its colours: the page fits the window without scrolling
  sideways;
- each figure's link saves it: the SVG (a heatmap drawn as a picture with its
  PNG beside it) opens in Chromium as an image in its colours;
- the browser logs no console message: the page has no script, so any message
  is an error or a blocked load. A copy of the example page with an inline
  script, which the page's Content-Security-Policy blocks, must log one: that
  proves the console is captured.
Screenshots go to $QSM_SCREENSHOTS when set, else to a temporary folder that is
kept (and named) only when a check fails.
"""

import argparse
import base64
import html.parser
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from collections import Counter, deque
from pathlib import Path

import matplotlib.image
import numpy as np

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


# --- the page's markup -------------------------------------------------------


class HeatmapMarkup(html.parser.HTMLParser):
    """The parts of the heatmap's SVG that locate and colour its cells."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.svg = None  # attributes of svg.heatmap
        self.cells = None  # attributes of g.cells
        self.rects = []  # attributes of each rect in g.cells
        self.image = None  # attributes of the image in g.cells
        self.scale = None  # attributes of g.colour-scale
        self.stops = []  # (offset, "#rrggbb") of the gradient
        self.csp = None  # content of the Content-Security-Policy meta tag
        self.bar = None  # attributes of the colour bar, the first rect in g.colour-scale
        self.swatches = []  # attributes of the swatches' rects
        self.figure_widths = []  # width of every svg on the page
        self._depth = 0  # open elements inside svg.heatmap
        self._cells_depth = None  # depth of g.cells while it is open
        self._scale_depth = None  # depth of g.colour-scale while it is open
        self._done = False  # the first heatmap (the index's) has ended

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        classes = (a.get("class") or "").split()
        if tag == "meta" and (a.get("http-equiv") or "").lower() == "content-security-policy":
            self.csp = a.get("content")
        if tag == "svg":
            self.figure_widths.append(float(a["width"]))
        if tag == "svg" and "heatmap" in classes and not self._done:
            self.svg = a
            self._depth = 1
            return
        if self._depth == 0:
            return
        if tag == "g" and "cells" in classes:
            self.cells = a
            self._cells_depth = self._depth
        elif tag == "g" and "colour-scale" in classes:
            self.scale = a
            self._scale_depth = self._depth
        elif tag == "rect" and self._scale_depth is not None:
            if "swatch" in classes:
                self.swatches.append(a)
            elif self.bar is None:
                self.bar = a
        elif tag == "stop":
            self.stops.append((float(a["offset"]), a["stop-color"]))
        elif tag == "rect" and self._cells_depth is not None:
            self.rects.append(a)
        elif tag == "image" and self._cells_depth is not None:
            self.image = a
        self._depth += 1

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        self.handle_endtag(tag)

    def handle_endtag(self, tag):
        if self._depth == 0:
            return
        self._depth -= 1
        if self._cells_depth is not None and self._depth == self._cells_depth:
            self._cells_depth = None
        if self._scale_depth is not None and self._depth == self._scale_depth:
            self._scale_depth = None
        if self._depth == 0:
            self._done = True


def read_markup(page):
    markup = HeatmapMarkup()
    markup.feed(page.read_text(encoding="utf-8"))
    markup.close()
    return markup


def rgb_of_hex(text):
    return tuple(int(text[k : k + 2], 16) for k in (1, 3, 5))


class Legend:
    """The colour scale as the legend states it: data-low, data-high and the
    gradient's stops; between neighbouring stops each channel is interpolated
    linearly and rounded to the nearest integer, ties upward."""

    def __init__(self, markup):
        self.low = float(markup.scale["data-low"])
        self.high = float(markup.scale["data-high"])
        above = markup.scale.get("data-above")
        self.above = rgb_of_hex(above) if above else None
        self.offsets = [offset for offset, _ in markup.stops]
        self.colours = [rgb_of_hex(colour) for _, colour in markup.stops]

    def colour(self, value):
        if self.above is not None and value > self.high:
            return self.above
        if not self.low < self.high or value >= self.high:
            return self.colours[-1]
        if value <= self.low:
            return self.colours[0]
        t = (value - self.low) / (self.high - self.low)
        k = max(s for s in range(len(self.offsets) - 1) if self.offsets[s] <= t)
        fraction = (t - self.offsets[k]) / (self.offsets[k + 1] - self.offsets[k])
        return tuple(
            int(np.floor(a + fraction * (b - a) + 0.5)) for a, b in zip(self.colours[k], self.colours[k + 1])
        )


def ordered(markup, c):
    """C with rows and columns in the order of data-order (1-based molecules)."""
    order = np.array([int(w) - 1 for w in markup.cells["data-order"].split()])
    check(sorted(order.tolist()) == list(range(len(c))), "data-order is not a permutation of the molecules")
    return c[np.ix_(order, order)]


# --- the browser ---------------------------------------------------------------

CONSOLE_LINE = re.compile(r"\[[^\]]*:CONSOLE[^\]]*\]")


def screenshot(chromium, page, out, width, height, device_scale=1):
    """Chromium's screenshot of page (RGB bytes, rows by columns) and the
    console messages it logged."""
    profile = tempfile.mkdtemp(prefix="qsm-chromium-")
    try:
        command = [
            chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            f"--user-data-dir={profile}", "--hide-scrollbars", f"--force-device-scale-factor={device_scale}",
            f"--window-size={width},{height}", "--enable-logging=stderr", "--v=0",
            f"--screenshot={out}", page.resolve().as_uri(),
        ]  # fmt: skip
        run = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=180)
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    console = [line for line in run.stderr.splitlines() if CONSOLE_LINE.search(line)]
    if not check(
        run.returncode == 0 and out.is_file(),
        f"{page.name}: chromium exit {run.returncode}, screenshot written: {out.is_file()}:\n{run.stderr}",
    ):
        return None, console
    pixels = matplotlib.image.imread(out)
    if pixels.dtype != np.uint8:
        pixels = np.rint(pixels * 255).astype(np.uint8)
    if pixels.shape[2] == 4:
        check((pixels[:, :, 3] == 255).all(), f"{out.name}: the screenshot is not opaque")
    return np.ascontiguousarray(pixels[:, :, :3]), console


def check_is_page(shot, width, what):
    """Not blank and not an error page of another size; the heatmap found later
    shows that it is this page."""
    check(shot.shape[1] == width, f"{what}: screenshot {shot.shape[1]} pixels wide, expected {width}")
    colours = len(np.unique(shot.reshape(-1, 3).view(np.dtype((np.void, 3)))))
    check(colours >= 100, f"{what}: only {colours} distinct colours in the screenshot")
    not_white = (shot != 255).any(axis=2).mean()
    check(not_white >= 0.05, f"{what}: {not_white:.1%} of the screenshot is not white")


# --- the named heatmap: one SVG rect a cell -------------------------------------


def components(mask):
    """Connected components (4-neighbours) of the true pixels, as
    (top, left, bottom, right, pixel count); bottom and right exclusive."""
    seen = np.zeros_like(mask)
    found = []
    for start in map(tuple, np.argwhere(mask)):
        if seen[start]:
            continue
        seen[start] = True
        queue = deque([start])
        rows, cols, count = [], [], 0
        while queue:
            y, x = queue.popleft()
            count += 1
            rows.append(y)
            cols.append(x)
            for ny, nx in ((y - 1, x), (y + 1, x), (y, x - 1), (y, x + 1)):
                if 0 <= ny < mask.shape[0] and 0 <= nx < mask.shape[1] and mask[ny, nx] and not seen[ny, nx]:
                    seen[ny, nx] = True
                    queue.append((ny, nx))
        found.append((min(rows), min(cols), max(rows) + 1, max(cols) + 1, count))
    return found


# Pixels of a cell's border that its written value never reaches.
ring_width = 2


def check_named_heatmap(shot, markup, c, what):
    n = len(c)
    legend = Legend(markup)
    cells = ordered(markup, c)
    if not check(len(markup.rects) == n * n, f"{what}: {len(markup.rects)} cells, expected {n * n}"):
        return
    # Rects come row by row; each fill must be the legend's colour of its C.
    grid = {}
    for k, rect in enumerate(markup.rects):
        r, col = divmod(k, n)
        fill = rgb_of_hex(rect["fill"])
        expected = legend.colour(cells[r, col])
        check(fill == expected, f"{what}: cell ({r},{col}) filled {fill}, C {cells[r, col]!r} gives {expected}")
        grid[r, col] = (float(rect["x"]), float(rect["y"]), int(rect["width"]), fill)
    side = grid[0, 0][2]

    # The legend's own words on its colours: 1 is the top of the scale, and
    # a value above 1 has a colour of its own, none of the scale's.
    check(legend.high == 1.0, f"{what}: the scale stops at {legend.high!r}, not at 1")
    if (cells > 1.0).any():
        check(legend.above is not None and legend.above not in legend.colours,
              f"{what}: index values above 1 without a colour of their own: {legend.above}")  # fmt: skip

    # An off-diagonal cell whose colour no other cell but its mirror image has.
    uses = Counter(cell[3] for cell in grid.values())
    unique = [(r, col) for (r, col), cell in grid.items() if r < col and uses[cell[3]] == 2]
    if not check(unique, f"{what}: no cell colour is unique to one pair"):
        return
    r, col = unique[0]
    colour = grid[r, col][3]
    # The value written in the cell takes some of its pixels.
    squares = [
        box for box in components((shot == colour).all(axis=2))
        if box[2] - box[0] == side and box[3] - box[1] == side and box[4] >= side * side // 2
    ]  # fmt: skip
    if not check(
        len(squares) == 2,
        f"{what}: {len(squares)} filled {side}x{side} squares of cell ({r},{col})'s colour {colour}, expected 2",
    ):
        return
    # Cell (r, col), r < col, lies above its mirror (col, r).
    upper, lower = sorted(squares)
    origins = {
        (upper[0] - grid[r, col][1], upper[1] - grid[r, col][0]),
        (lower[0] - grid[col, r][1], lower[1] - grid[col, r][0]),
    }
    if not check(len(origins) == 1, f"{what}: the two cells of ({r},{col}) put the SVG at {origins}"):
        return
    top, left = origins.pop()
    # Each cell's ring of its outer pixels is its fill; inside, its value.
    ring = np.ones((side, side), dtype=bool)
    ring[ring_width:-ring_width, ring_width:-ring_width] = False
    for (row, column), (x, y, _, fill) in grid.items():
        at = (int(top + y), int(left + x))
        square = shot[at[0] : at[0] + side, at[1] : at[1] + side]
        if not check(square.shape[:2] == (side, side), f"{what}: cell ({row},{column}) at {at} is cut off"):
            continue
        wrong = int(((square != fill).any(axis=2) & ring).sum())
        check(wrong == 0, f"{what}: cell ({row},{column}) at {at}: {wrong} of its ring's pixels are not its fill {fill}")
        if row == column:
            check(fill == legend.colours[-1], f"{what}: diagonal cell {row} is {fill}, the scale's top is {legend.colours[-1]}")
        elif cells[row, column] > 1.0:
            check(fill == legend.above, f"{what}: cell ({row},{column}) of index {cells[row, column]!r} is {fill}")
    return top, left


# --- the heatmap picture: a PNG, one pixel a cell ----------------------------------


def decoded_png(uri):
    prefix = "data:image/png;base64,"
    check(uri.startswith(prefix), "the heatmap's image is not a PNG data URI")
    pixels = matplotlib.image.imread(io.BytesIO(base64.b64decode(uri[len(prefix) :])), format="png")
    return np.rint(pixels[:, :, :3] * 255).astype(np.uint8)


def find_run(shot, run):
    """(row, column) of every place where the pixels of run start in a row of shot."""
    width = len(run)
    places = []
    for y, x in np.argwhere((shot[:, : shot.shape[1] - width + 1] == run[0]).all(axis=2)):
        if (shot[y, x : x + width] == run).all():
            places.append((int(y), int(x)))
    return places


def check_picture_heatmap(shot, markup, c, cells_to_sample, what, device_scale=1):
    n = len(c)
    image = markup.image
    if not check(image is not None, f"{what}: no heatmap image"):
        return
    pixels = int(markup.cells["data-pixels"])
    check(pixels == n, f"{what}: data-pixels {pixels}, expected one pixel a cell ({n})")
    check(markup.cells["data-bin"] == "1", f"{what}: data-bin {markup.cells['data-bin']}, expected one cell a pixel")
    picture = decoded_png(image["href"])
    check(picture.shape[:2] == (pixels, pixels), f"{what}: PNG {picture.shape[:2]}, data-pixels {pixels}")
    # In device pixels: a shrunk picture is shown one pixel a device pixel
    # at the device scale factor that undoes its shrinking.
    width, height = float(image["width"]) * device_scale, float(image["height"]) * device_scale
    scale = round(width / pixels)
    if not check(
        width == height and abs(width - scale * pixels) < 1e-6 and scale >= 1,
        f"{what}: image {width}x{height} device pixels is not a whole multiple of {pixels} pixels",
    ):
        return
    shown = np.repeat(np.repeat(picture, scale, axis=0), scale, axis=1)

    # An enlarged picture repeats its first row: the topmost of the repeats.
    places = find_run(shot, shown[0])
    places = [p for p in places if (p[0] - 1, p[1]) not in places]
    if not check(len(places) == 1, f"{what}: the picture's first row found at {places}, expected one place"):
        return
    top, left = places[0]
    region = shot[top : top + shown.shape[0], left : left + shown.shape[1]]
    if not check(region.shape == shown.shape, f"{what}: the picture at {places[0]} is cut by the screenshot's edge"):
        return
    differ = (region != shown).any(axis=2)
    check(not differ.any(), f"{what}: {differ.sum()} pixels differ from the PNG's, first at {np.argwhere(differ)[:3]}")

    legend = Legend(markup)
    cells = ordered(markup, c)
    for r, col in cells_to_sample:
        at = (top + int((r + 0.5) * scale), left + int((col + 0.5) * scale))
        expected = legend.colour(cells[r, col])
        got = tuple(shot[at].tolist())
        check(got == expected, f"{what}: cell ({r},{col}) shows {got} at {at}, C {cells[r, col]!r} gives {expected}")
    return top - float(image["y"]) * device_scale, left - float(image["x"]) * device_scale


def check_legend(shot, markup, origin, what, device_scale=1):
    """The colour bar and the swatch of the values above 1 inside the
    screenshot, in the colours the legend gives them; origin is where the
    heatmap's SVG starts, in device pixels."""
    window = shot.shape[1] / device_scale
    widest = max(markup.figure_widths)
    check(widest <= window - 48, f"{what}: a figure {widest} pixels wide in a window of {window}")
    if not check(origin is not None and markup.bar is not None, f"{what}: no heatmap or no colour bar to find"):
        return
    legend = Legend(markup)

    def pixel(x, y):
        at = (int(round(origin[0] + y * device_scale)), int(round(origin[1] + x * device_scale)))
        inside = 0 <= at[0] < shot.shape[0] and 0 <= at[1] < shot.shape[1]
        check(inside, f"{what}: the legend's point ({x}, {y}) is at {at}, outside the screenshot {shot.shape[:2]}")
        return np.array(shot[at], dtype=int) if inside else None

    x, y = float(markup.bar["x"]), float(markup.bar["y"])
    w, h = float(markup.bar["width"]), float(markup.bar["height"])
    pixel(x + w + 150, y)  # the labels' room
    for place, expected in ((y + 2, legend.colours[-1]), (y + h - 2, legend.colours[0])):
        got = pixel(x + w / 2, place)
        if got is not None:
            check(np.abs(got - expected).max() <= 12, f"{what}: the bar at y={place} is {got}, its stop {expected}")
    for swatch in markup.swatches:
        got = pixel(float(swatch["x"]) + w / 2, float(swatch["y"]) + 7)
        if got is not None:
            check(tuple(got) == rgb_of_hex(swatch["fill"]), f"{what}: swatch {swatch['fill']} shows {got}")
    if (c_above := legend.above) is not None and markup.swatches:
        check(any(rgb_of_hex(s["fill"]) == c_above for s in markup.swatches), f"{what}: no swatch of {c_above}")


# --- the runs ------------------------------------------------------------------------


def run_qsmrefine(binary, folder, extra):
    run = subprocess.run(
        [binary, "--html", "--npy", *extra], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True, timeout=600
    )
    check(run.returncode == 0, f"qsmrefine in {folder}: exit {run.returncode}: {run.stderr!r}")
    return run.returncode == 0


def example_run(qsmrefine, examples, folder):
    folder.mkdir()
    for name in ("Labelstaff_6.txt", "QSM_Z_benzenes.txt", "names.txt"):
        shutil.copy(examples / name, folder / name)
    if not run_qsmrefine(qsmrefine, folder, ["--names", "names.txt"]):
        return None, None
    return folder / "QSM_R_benzenes.html", np.load(folder / "QSM_C_benzenes.npy")


def random_run(qsmrefine, folder, n):
    """A similarity-like matrix: the Gram matrix of random positive vectors,
    their norms spread so that the refinement puts some indices above 1."""
    folder.mkdir()
    (folder / "Labelstaff_6.txt").write_bytes(b"QSM_\r\n_A\r\nZ\r\nR\r\nC\r\n")
    rng = np.random.default_rng(20240611)
    vectors = (rng.random((n, 40)) + 0.05) * (0.5 + rng.random(n))[:, None]
    z = vectors @ vectors.T
    lines = [f"Gram matrix of {n} random positive vectors\n", f" {n} {n * (n + 1) // 2}\n"]
    k = 1
    for j in range(n):
        for i in range(j + 1):
            lines.append(f"{k} {float(z[i, j])!r}\n")
            k += 1
    (folder / "QSM_Z_A.txt").write_text("".join(lines), encoding="ascii")
    if not run_qsmrefine(qsmrefine, folder, []):
        return None, None
    return folder / "QSM_R_A.html", np.load(folder / "QSM_C_A.npy")


SAVE_LINK = re.compile(r'<a download="([\w-]+)\.(svg|png)" href="data:image/(?:svg\+xml|png);base64,([^"]*)">')


def check_saved_figures(chromium, page, shots, work, what):
    """The figures as their links save them, each opened alone in Chromium."""
    folder = work / f"saved-{what.replace(' ', '-')}"
    folder.mkdir()
    saved = {}
    for name, kind, data in SAVE_LINK.findall(page.read_text(encoding="utf-8")):
        (folder / f"{name}.{kind}").write_bytes(base64.b64decode(data))
        saved.setdefault(name, set()).add(kind)
    check({"spectrum", "heatmap", "change", "map"} <= set(saved), f"{what}: figures saved: {sorted(saved)}")
    for name, kinds in sorted(saved.items()):
        svg = (folder / f"{name}.svg").read_text(encoding="utf-8")
        size = re.search(r'<svg[^>]* width="([\d.]+)" height="([\d.]+)"', svg)
        if not check(size is not None and "<style>" in svg, f"{what}: {name}.svg without its size or its style"):
            continue
        shot, console = screenshot(chromium, folder / f"{name}.svg", shots / f"{what}-{name}.png",
                                   int(float(size.group(1))), int(float(size.group(2))))  # fmt: skip
        check_console(console, f"{what}: {name}.svg")
        if shot is None:
            continue
        colours = len(np.unique(shot.reshape(-1, 3).view(np.dtype((np.void, 3)))))
        not_white = (shot != 255).any(axis=2).mean()
        check(colours >= 20 and not_white >= 0.02, f"{what}: {name}.svg shows {colours} colours, {not_white:.1%} not white")
        if "png" in kinds:
            # The picture beside it, at full resolution, shows in the saved SVG.
            picture = matplotlib.image.imread(folder / f"{name}.png")
            side = int(re.search(r'data-pixels="(\d+)"', svg).group(1))
            check(picture.shape[:2] == (side, side), f"{what}: {name}.png of {picture.shape[:2]}, {side} pixels a side")
            picture = np.rint(picture[:, :, :3] * 255).astype(np.uint8) if picture.dtype != np.uint8 else picture
            image = re.search(r'<image[^>]* width="([\d.]+)"', svg)
            scale = round(float(image.group(1)) / side) if image else 0
            if check(scale >= 1, f"{what}: {name}.svg shows its picture shrunk or not at all"):
                row = np.repeat(picture[0, :, :3], scale, axis=0)
                places = find_run(shot, row)
                check(places, f"{what}: {name}.svg does not show the first row of {name}.png")


def check_console(console, what):
    check(not console, f"{what}: the browser logged console messages:\n  " + "\n  ".join(console))


def check_console_is_captured(chromium, page, shots, work):
    """The example page with an inline script: its own policy blocks the
    script, and the browser must say so on the console we read."""
    text = page.read_text(encoding="utf-8")
    control = work / "control.html"
    control.write_text(text.replace("</body>", "<script>document.title = 'ran';</script>\n</body>"), encoding="utf-8")
    _, console = screenshot(chromium, control, shots / "control.png", 800, 600)
    check(
        any("Content Security Policy" in line for line in console),
        "negative control: a page whose policy blocks an inline script logged no such console message; "
        "the console capture does not work: " + repr(console),
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--qsmrefine", required=True, type=Path)
    parser.add_argument("--chromium", required=True)
    parser.add_argument("--examples", required=True, type=Path)
    parser.add_argument(
        "--largest-order",
        type=int,
        default=2000,
        help="render the random pages up to this order (a sanitized build takes minutes at 2000)",
    )
    args = parser.parse_args()
    if shutil.which(args.chromium) is None:
        print(f"chromium not found ({args.chromium}): install Debian's chromium to run this test")
        return 1

    started = time.monotonic()
    work = Path(tempfile.mkdtemp(prefix="qsm-browser-"))
    shots = Path(os.environ["QSM_SCREENSHOTS"]) if os.environ.get("QSM_SCREENSHOTS") else work / "screenshots"
    shots.mkdir(parents=True, exist_ok=True)

    window = 1280
    page, c = example_run(args.qsmrefine, args.examples, work / "example")
    if page is not None:
        markup = read_markup(page)
        check(markup.csp is not None and "default-src 'none'" in markup.csp, f"example: policy {markup.csp!r}")
        shot, console = screenshot(args.chromium, page, shots / "example.png", window, 2600)
        check_console(console, "example")
        if shot is not None:
            check_is_page(shot, window, "example")
            found = check_named_heatmap(shot, markup, c, "example")
            print(f"example: the heatmap's SVG at (row, column) {found} of the screenshot")
            check_legend(shot, markup, found, "example")
        check_console_is_captured(args.chromium, page, shots, work)
        check_saved_figures(args.chromium, page, shots, work, "example")

    # (order, device scale factor): 300 enlarged twice, 1000 shrunk by 2 and
    # 2000 by 3 on the page, each pixel of the picture a device pixel.
    for n, device_scale in ((300, 1), (1000, 2), (2000, 3)):
        if n > args.largest_order:
            print(f"random {n}: left to the unsanitized build")
            continue
        page, c = random_run(args.qsmrefine, work / f"random-{n}", n)
        if page is None:
            continue
        markup = read_markup(page)
        shot, console = screenshot(args.chromium, page, shots / f"random-{n}.png", window, 2800, device_scale)
        check_console(console, f"random {n}")
        if shot is None:
            continue
        check_is_page(shot, window * device_scale, f"random {n}")
        sample = [(n // 2, n // 8), (n // 8, n // 2), (0, 0), (0, n - 1), (n - 1, 0), (n - 1, n - 1), (n - 3, n - 2)]
        found = check_picture_heatmap(shot, markup, c, sample, f"random {n}", device_scale)
        print(f"random {n}: the heatmap's SVG at (row, column) {found} of the screenshot")
        check_legend(shot, markup, found, f"random {n}", device_scale)
        above = np.triu(c, 1) > 1.0
        check(above.any(), f"random {n}: no index above 1, which the case was made to hold")
        if n == 300:
            check_saved_figures(args.chromium, page, shots, work, f"random {n}")

    print(f"{time.monotonic() - started:.1f} s; screenshots in {shots}")
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        print(f"kept for inspection: {work}")
        return 1
    shutil.rmtree(work, ignore_errors=True)
    if not os.environ.get("QSM_SCREENSHOTS"):
        print("(screenshots removed with the temporary folder; set QSM_SCREENSHOTS to keep them)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
