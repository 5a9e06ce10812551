#!/usr/bin/env python3
"""Draws the palette images of the suite, the images of the desktop administration dialogs and
those of the form-policy designers, and writes them into resources/images/.

    python3 resources/draw_images.py

The images are committed; the build compiles them in as Qt resources and never runs this script.
The output is the same on every run (no randomness, no time stamps, a fixed order everywhere), so
a changed image in a diff is a changed drawing. An optional argument names another output folder,
to compare a run with the committed images.

Each image is drawn as vector shapes on a 24-unit design grid, sampled 4 x 4 times per pixel,
then reduced to an opaque silhouette on the clear colour, magenta 0xFF00FF: a pixel less than
half covered is clear. Magenta is used by no drawing, so a host that keys transparency on it (or on
the bottom-left pixel, which is always clear) cuts the icon out cleanly.

The dialog images (the tree images, the speed-button glyphs and the editors' banner) are PNG
files with real transparency: the partly covered pixels of an edge keep their coverage as alpha.

The web pages' images (images/web/*.gif) are 16 x 16 GIF89a files with a 256-colour palette whose
index 0, the clear colour, is transparent.

Layout: a small drawing kit (shapes, paints, canvas), the palette quantisation, the file writers,
then the drawings and the list of images to write.
"""

import math
import os
import struct
import sys
import zlib

CLEAR = (0xFF, 0x00, 0xFF)
DESIGN = 24.0  # the drawings' coordinate space; a canvas of another size scales it
SUBSAMPLES = 4  # per axis, per pixel


# ---------------------------------------------------------------------------------------------
# Shapes: contains(x, y) in design units and a bounding box (x0, y0, x1, y1) to skip pixels.


class Shape:
    def bounds(self):
        raise NotImplementedError

    def contains(self, x, y):
        raise NotImplementedError

    def __or__(self, other):
        return Union(self, other)

    def __sub__(self, other):
        return Difference(self, other)

    def __and__(self, other):
        return Intersection(self, other)


class Polygon(Shape):
    """A closed polygon, filled by the even-odd rule."""

    def __init__(self, points):
        self.points = [(float(x), float(y)) for x, y in points]
        xs = [p[0] for p in self.points]
        ys = [p[1] for p in self.points]
        self.box = (min(xs), min(ys), max(xs), max(ys))

    def bounds(self):
        return self.box

    def contains(self, x, y):
        inside = False
        pts = self.points
        j = len(pts) - 1
        for i in range(len(pts)):
            xi, yi = pts[i]
            xj, yj = pts[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                inside = not inside
            j = i
        return inside


class Ellipse(Shape):
    def __init__(self, cx, cy, rx, ry=None):
        self.cx, self.cy, self.rx = cx, cy, rx
        self.ry = rx if ry is None else ry

    def bounds(self):
        return (self.cx - self.rx, self.cy - self.ry, self.cx + self.rx, self.cy + self.ry)

    def contains(self, x, y):
        dx = (x - self.cx) / self.rx
        dy = (y - self.cy) / self.ry
        return dx * dx + dy * dy <= 1.0


def Circle(cx, cy, r):
    return Ellipse(cx, cy, r)


class RoundedRect(Shape):
    def __init__(self, x0, y0, x1, y1, r=0.0):
        self.x0, self.y0, self.x1, self.y1, self.r = x0, y0, x1, y1, r

    def bounds(self):
        return (self.x0, self.y0, self.x1, self.y1)

    def contains(self, x, y):
        if not (self.x0 <= x <= self.x1 and self.y0 <= y <= self.y1):
            return False
        r = self.r
        if r <= 0:
            return True
        cx = min(max(x, self.x0 + r), self.x1 - r)
        cy = min(max(y, self.y0 + r), self.y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


class Stroke(Shape):
    """The points within width / 2 of a polyline: round caps and joins."""

    def __init__(self, points, width, closed=False):
        pts = [(float(x), float(y)) for x, y in points]
        if closed:
            pts.append(pts[0])
        self.segments = list(zip(pts, pts[1:])) or [(pts[0], pts[0])]
        self.half = width / 2.0
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        h = self.half
        self.box = (min(xs) - h, min(ys) - h, max(xs) + h, max(ys) + h)

    def bounds(self):
        return self.box

    def contains(self, x, y):
        limit = self.half * self.half
        for (ax, ay), (bx, by) in self.segments:
            dx, dy = bx - ax, by - ay
            length = dx * dx + dy * dy
            t = 0.0 if length == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length))
            px, py = ax + t * dx - x, ay + t * dy - y
            if px * px + py * py <= limit:
                return True
        return False


class Union(Shape):
    def __init__(self, *shapes):
        self.shapes = shapes

    def bounds(self):
        boxes = [s.bounds() for s in self.shapes]
        return (min(b[0] for b in boxes), min(b[1] for b in boxes),
                max(b[2] for b in boxes), max(b[3] for b in boxes))

    def contains(self, x, y):
        return any(s.contains(x, y) for s in self.shapes)


class Difference(Shape):
    def __init__(self, a, b):
        self.a, self.b = a, b

    def bounds(self):
        return self.a.bounds()

    def contains(self, x, y):
        return self.a.contains(x, y) and not self.b.contains(x, y)


class Intersection(Shape):
    def __init__(self, a, b):
        self.a, self.b = a, b

    def bounds(self):
        a, b = self.a.bounds(), self.b.bounds()
        return (max(a[0], b[0]), max(a[1], b[1]), min(a[2], b[2]), min(a[3], b[3]))

    def contains(self, x, y):
        return self.a.contains(x, y) and self.b.contains(x, y)


class Shrunk(Shape):
    """The points of a shape whose neighbourhood of radius d lies in it (sampled on 8 directions)."""

    def __init__(self, shape, d):
        self.shape, self.d = shape, d
        self.offsets = [(d * math.cos(k * math.pi / 4), d * math.sin(k * math.pi / 4)) for k in range(8)]

    def bounds(self):
        return self.shape.bounds()

    def contains(self, x, y):
        return self.shape.contains(x, y) and all(self.shape.contains(x + dx, y + dy) for dx, dy in self.offsets)


def cubic(p0, p1, p2, p3, steps=12):
    """The points of a cubic Bezier curve, p0 excluded, p3 included."""
    out = []
    for i in range(1, steps + 1):
        t = i / steps
        u = 1 - t
        out.append((u ** 3 * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t ** 3 * p3[0],
                    u ** 3 * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t ** 3 * p3[1]))
    return out


def arc(cx, cy, r, start_deg, end_deg, steps=16):
    """Points on a circle from start to end angle (degrees, y down, 0 = right)."""
    return [(cx + r * math.cos(math.radians(start_deg + (end_deg - start_deg) * i / steps)),
             cy + r * math.sin(math.radians(start_deg + (end_deg - start_deg) * i / steps)))
            for i in range(steps + 1)]


def dashes(points, dash, gap, width, closed=True):
    """A dashed stroke along a polyline, as one shape of dash strokes."""
    pts = [(float(x), float(y)) for x, y in points]
    if closed:
        pts.append(pts[0])
    pieces, current, on, left = [], [pts[0]], True, dash
    for (ax, ay), (bx, by) in zip(pts, pts[1:]):
        length = math.hypot(bx - ax, by - ay)
        pos = 0.0
        while length - pos > 1e-9:
            step = min(left, length - pos)
            pos += step
            left -= step
            point = (ax + (bx - ax) * pos / length, ay + (by - ay) * pos / length)
            if on:
                current.append(point)
            if left <= 1e-9:
                if on:
                    pieces.append(Stroke(current, width))
                on = not on
                left = dash if on else gap
                current = [point]
        if on:
            current.append((bx, by))
    if on and len(current) > 1:
        pieces.append(Stroke(current, width))
    return Union(*pieces)


# ---------------------------------------------------------------------------------------------
# Paints: a colour for a point; colours are (r, g, b) with components 0..255.


def solid(colour):
    return lambda x, y: colour


def gradient(x0, y0, c0, x1, y1, c1):
    """A linear gradient from c0 at (x0, y0) to c1 at (x1, y1), flat beyond both ends."""
    dx, dy = x1 - x0, y1 - y0
    length = dx * dx + dy * dy

    def paint(x, y):
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length))
        return tuple(a + (b - a) * t for a, b in zip(c0, c1))

    return paint


def hex_colour(value):
    return ((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF)


# ---------------------------------------------------------------------------------------------
# Canvas: premultiplied RGBA floats; shapes are composited over what is there.


class Canvas:
    def __init__(self, size, height=None):
        """A square canvas of size pixels, or a wide one of size x height pixels. DESIGN units
        span the height, and x is scaled the same, so a wide canvas is wider than DESIGN units."""
        self.width = size
        self.height = size if height is None else height
        self.scale = size / DESIGN if height is None else self.height / DESIGN
        self.rgba = [[0.0, 0.0, 0.0, 0.0] for _ in range(self.width * self.height)]

    def fill(self, shape, paint, opacity=1.0):
        if not callable(paint):
            paint = solid(paint)
        x0, y0, x1, y1 = shape.bounds()
        s = self.scale
        n = SUBSAMPLES
        for py in range(max(0, int(y0 * s) - 1), min(self.height, int(y1 * s) + 2)):
            for px in range(max(0, int(x0 * s) - 1), min(self.width, int(x1 * s) + 2)):
                hits, r, g, b = 0, 0.0, 0.0, 0.0
                for sy in range(n):
                    for sx in range(n):
                        x = (px + (sx + 0.5) / n) / s
                        y = (py + (sy + 0.5) / n) / s
                        if shape.contains(x, y):
                            c = paint(x, y)
                            hits += 1
                            r, g, b = r + c[0], g + c[1], b + c[2]
                if hits:
                    a = opacity * hits / (n * n)
                    cell = self.rgba[py * self.width + px]
                    keep = 1.0 - a
                    cell[0] = r / hits * a + cell[0] * keep
                    cell[1] = g / hits * a + cell[1] * keep
                    cell[2] = b / hits * a + cell[2] * keep
                    cell[3] = a + cell[3] * keep

    def straight_rgba(self):
        """Pixels as (r, g, b, a) bytes, top row first, colours no longer premultiplied."""
        out = []
        for r, g, b, a in self.rgba:
            alpha = int(round(min(1.0, a) * 255))
            if alpha == 0:
                out.append((0, 0, 0, 0))
            else:
                out.append(tuple(int(round(min(255.0, c / a))) for c in (r, g, b)) + (alpha,))
        return out

    def flatten(self, clear=CLEAR, threshold=0.5):
        """Opaque RGB pixels, top row first: covered pixels in their own colour, the rest clear."""
        out = []
        for r, g, b, a in self.rgba:
            if a < threshold:
                out.append(clear)
            else:
                out.append(tuple(int(round(min(255.0, c / a))) for c in (r, g, b)))
        return out


# ---------------------------------------------------------------------------------------------
# Palette quantisation: the clear colour at index 0, then up to 255 colours by median cut.


def quantise(pixels, clear=CLEAR, size=256):
    """Returns (palette of exactly `size` colours, one index per pixel)."""
    counts = {}
    for p in pixels:
        if p != clear:
            counts[p] = counts.get(p, 0) + 1
    colours = sorted(counts)
    if len(colours) <= size - 1:
        chosen = colours
    else:
        chosen = median_cut([(c, counts[c]) for c in colours], size - 1)
    palette = [clear] + chosen
    lookup = {clear: 0}
    for p in pixels:
        if p not in lookup:
            lookup[p] = 1 + min(range(len(chosen)),
                                key=lambda i: sum((a - b) ** 2 for a, b in zip(p, chosen[i])))
    palette += [(0, 0, 0)] * (size - len(palette))
    return palette, [lookup[p] for p in pixels]


def median_cut(weighted, count):
    boxes = [weighted]
    while len(boxes) < count:
        def spread(box):
            return max(max(c[k] for c, _ in box) - min(c[k] for c, _ in box) for k in range(3))
        splittable = [b for b in boxes if len(b) > 1]
        if not splittable:
            break
        box = max(splittable, key=spread)
        channel = max(range(3), key=lambda k: max(c[k] for c, _ in box) - min(c[k] for c, _ in box))
        box.sort(key=lambda e: (e[0][channel], e[0]))
        total = sum(w for _, w in box)
        acc, cut = 0, 1
        for i, (_, w) in enumerate(box):
            acc += w
            if acc * 2 >= total:
                cut = max(1, min(len(box) - 1, i + 1))
                break
        boxes.remove(box)
        boxes += [box[:cut], box[cut:]]
    result = []
    for box in boxes:
        total = sum(w for _, w in box)
        result.append(tuple(int(round(sum(c[k] * w for c, w in box) / total)) for k in range(3)))
    return sorted(set(result))


# ---------------------------------------------------------------------------------------------
# Writers.


def bmp8(width, height, palette, indices):
    """A Windows bitmap with BITMAPINFOHEADER, 8 bits per pixel, 256 palette entries, bottom-up
    rows padded to 4 bytes, uncompressed."""
    assert len(palette) == 256 and len(indices) == width * height
    stride = (width + 3) & ~3
    rows = b"".join(bytes(indices[y * width:(y + 1) * width]) + b"\0" * (stride - width)
                    for y in reversed(range(height)))
    colours = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    offset = 14 + 40 + len(colours)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(rows), 2835, 2835, 256, 0)
    header = struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset)
    return header + info + colours + rows


def png_rgba(width, height, pixels):
    """A PNG file, 8-bit RGBA, no filtering, compressed at level 9: the same bytes on every run."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    rows = b"".join(b"\0" + bytes(c for p in pixels[y * width:(y + 1) * width] for c in p)
                    for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + \
        chunk(b"IEND", b"")


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


# ---------------------------------------------------------------------------------------------
# The drawings. One style: a dark slate outline, flat fills lit from the top left, the suite's
# blue, gold and green, white paper.

INK = hex_colour(0x23324D)
BLUE_LIGHT, BLUE, BLUE_DARK = hex_colour(0x6FA4F5), hex_colour(0x3673DB), hex_colour(0x2354A8)
GOLD_LIGHT, GOLD_DARK = hex_colour(0xFFD768), hex_colour(0xC07F0C)
GREEN_LIGHT, GREEN_DARK = hex_colour(0x7FD68F), hex_colour(0x24803D)
PAPER, PAPER_SHADE = hex_colour(0xFFFFFF), hex_colour(0xDCE3EE)
STEEL_LIGHT, STEEL = hex_colour(0xC9D1DE), hex_colour(0x7D8AA0)
LINE = hex_colour(0xA9B4C6)


def outlined(canvas, shape, paint, ink_width=1.0):
    """Fills a shape in ink, then its inside shrunk by ink_width with the paint: the outline lies
    inside the shape, so the silhouette stays where the shape says."""
    canvas.fill(shape, INK)
    canvas.fill(Shrunk(shape, ink_width), paint)


def shield_outline(x0, y0, x1, y1):
    """A heater shield: flat top with rounded shoulders, straight sides, curved to a point."""
    mid = (x0 + x1) / 2
    side = y0 + (y1 - y0) * 0.42
    pts = [(x0 + 1.2, y0), (x1 - 1.2, y0)]
    pts += cubic((x1 - 1.2, y0), (x1 - 0.4, y0), (x1, y0 + 0.4), (x1, y0 + 1.2), 4)
    pts.append((x1, side))
    pts += cubic((x1, side), (x1, y1 - 4.5), (mid + 3.0, y1 - 1.6), (mid, y1))
    pts += cubic((mid, y1), (mid - 3.0, y1 - 1.6), (x0, y1 - 4.5), (x0, side))
    pts.append((x0, y0 + 1.2))
    pts += cubic((x0, y0 + 1.2), (x0, y0 + 0.4), (x0 + 0.4, y0), (x0 + 1.2, y0), 4)
    return Polygon(pts)


def keyhole(cx, top, r, bottom, foot):
    """A round head of radius r centred at (cx, top + r), with a narrow neck flaring to a foot of
    width foot at bottom."""
    head = Circle(cx, top + r, r)
    stem = Polygon([(cx - r * 0.35, top + r), (cx + r * 0.35, top + r),
                    (cx + foot / 2, bottom), (cx - foot / 2, bottom)])
    return head | stem


def padlock(canvas, x0, y0, x1, y1):
    """A gold padlock whose body spans x0..x1 and y1 upwards over 55 % of the height, and whose
    steel shackle rises to y0."""
    body_top = y0 + (y1 - y0) * 0.45
    width = x1 - x0
    cx = (x0 + x1) / 2
    r = width * 0.3
    shackle_pts = [(cx - r, body_top + 0.5), (cx - r, y0 + r)] + arc(cx, y0 + r, r, 180, 360) + \
                  [(cx + r, body_top + 0.5)]
    canvas.fill(Stroke(shackle_pts, 3.0), INK)
    canvas.fill(Stroke(shackle_pts, 1.0), gradient(cx - r, y0, STEEL_LIGHT, cx + r, body_top, STEEL))
    body = RoundedRect(x0, body_top, x1, y1, 1.2)
    outlined(canvas, body, gradient(x0, body_top, GOLD_LIGHT, x1, y1, GOLD_DARK))
    hole_top = body_top + (y1 - body_top) * 0.25
    canvas.fill(keyhole(cx, hole_top, 1.05, y1 - (y1 - body_top) * 0.22, 1.5), INK)


def draw_security_manager(canvas):
    shield = shield_outline(3.5, 2.0, 20.5, 22.5)
    outlined(canvas, shield, BLUE)
    # Lit from the top left: the left half lighter, a soft sheen along the top edge.
    inner = Shrunk(shield, 1.0)
    canvas.fill(inner & RoundedRect(0, 0, 12.0, 24), gradient(4, 3, BLUE_LIGHT, 12, 20, BLUE))
    canvas.fill(inner & RoundedRect(12.0, 0, 24, 24), gradient(12, 3, BLUE, 20, 20, BLUE_DARK))
    canvas.fill(Stroke([(6.0, 4.6), (10.0, 4.6)], 1.0), PAPER, 0.45)
    # A gold keyhole plate with the dark keyhole cut into it.
    plate = Circle(12.0, 11.5, 5.2)
    outlined(canvas, plate, gradient(8, 7, GOLD_LIGHT, 16, 16, GOLD_DARK))
    canvas.fill(keyhole(12.0, 7.6, 2.0, 15.4, 3.2), INK)


def draw_form_policy(canvas):
    # The form: a window with a blue caption, two labelled inputs and a label.
    window = RoundedRect(1.5, 1.5, 20.5, 17.5, 1.5)
    outlined(canvas, window, gradient(0, 0, PAPER, 0, 18, PAPER_SHADE))
    canvas.fill(RoundedRect(2.5, 2.5, 19.5, 6.0, 0.6), gradient(2, 2, BLUE_LIGHT, 19, 6, BLUE))
    canvas.fill(RoundedRect(16.2, 3.4, 18.6, 5.1, 0.3), PAPER, 0.85)
    for y in (8.5, 12.0):
        canvas.fill(RoundedRect(4.0, y, 7.0, y + 1.0), STEEL)
        canvas.fill(RoundedRect(8.0, y - 0.5, 18.0, y + 1.5, 0.3), LINE)
        canvas.fill(RoundedRect(8.5, y, 17.5, y + 1.0), PAPER)
    canvas.fill(RoundedRect(4.0, 15.0, 9.0, 16.0), STEEL)
    # The policy: a padlock over the bottom right corner.
    padlock(canvas, 12.5, 10.5, 22.5, 22.5)


def draw_proxy(canvas):
    # The stand-in: a dashed box, with the switch of the state it carries over.
    canvas.fill(dashes([(2.5, 2.5), (21.5, 2.5), (21.5, 21.5), (2.5, 21.5)], 1.0, 2.0, 1.0), STEEL)
    track = RoundedRect(4.5, 7.5, 19.5, 16.5, 4.5)
    outlined(canvas, track, gradient(5, 8, GREEN_LIGHT, 19, 16, GREEN_DARK))
    knob = Circle(15.0, 12.0, 3.5)
    outlined(canvas, knob, gradient(12, 9, PAPER, 18, 15, STEEL_LIGHT))


# The images of the administration dialogs: the tree images (16 x 16), the speed-button glyphs
# and the banner across the top of the editors.

SKIN_LIGHT, SKIN_DARK = hex_colour(0xFBDDBF), hex_colour(0xE0A878)
RED_LIGHT, RED_DARK = hex_colour(0xF2705E), hex_colour(0xB3261E)
SKY_LIGHT, SKY = hex_colour(0xF4F8FE), hex_colour(0xD9E6F8)


def person(canvas, cx, top, size, light, dark):
    """A head over rounded shoulders; size is the height from the top of the head to the bottom."""
    r = size * 0.24
    head = Circle(cx, top + r, r)
    shoulder_top = top + size * 0.55
    body = Ellipse(cx, top + size * 1.05, size * 0.46, size * 0.5) & \
        RoundedRect(cx - size, shoulder_top, cx + size, top + size)
    outlined(canvas, body, gradient(cx - size * 0.4, shoulder_top, light, cx + size * 0.4, top + size, dark), 1.4)
    outlined(canvas, head, gradient(cx - r, top, SKIN_LIGHT, cx + r, top + 2 * r, SKIN_DARK), 1.4)


def draw_user(canvas):
    person(canvas, 12.0, 1.5, 21.0, BLUE_LIGHT, BLUE_DARK)


def draw_group(canvas):
    # The one behind stands higher and to the right; the one in front covers its shoulder.
    person(canvas, 15.5, 1.0, 16.5, GREEN_LIGHT, GREEN_DARK)
    person(canvas, 9.0, 5.5, 17.5, BLUE_LIGHT, BLUE_DARK)


def draw_permission(canvas):
    # A key: a round bow with a hole, the shaft, two teeth.
    bow = Circle(7.5, 10.0, 6.0)
    shaft = RoundedRect(11.0, 7.5, 23.0, 12.5, 0.8)
    teeth = RoundedRect(15.0, 11.0, 18.5, 18.5, 0.6) | RoundedRect(19.5, 11.0, 23.0, 16.5, 0.6)
    key = (bow | shaft | teeth) - Circle(6.2, 10.0, 2.2)
    outlined(canvas, key, gradient(2, 4, GOLD_LIGHT, 22, 18, GOLD_DARK), 1.4)


def draw_glyph_add(canvas):
    # An arrow from the list on the right to the tree on the left.
    arrow = Polygon([(2.5, 12.0), (11.5, 3.5), (11.5, 8.5), (21.5, 8.5), (21.5, 15.5), (11.5, 15.5),
                     (11.5, 20.5)])
    outlined(canvas, arrow, gradient(4, 4, GREEN_LIGHT, 20, 20, GREEN_DARK), 1.4)


def draw_glyph_remove(canvas):
    cross = Stroke([(5.0, 5.0), (19.0, 19.0)], 5.5) | Stroke([(19.0, 5.0), (5.0, 19.0)], 5.5)
    outlined(canvas, cross, gradient(4, 4, RED_LIGHT, 20, 20, RED_DARK), 1.4)


def draw_edit_banner(canvas):
    """60 high: a pale sky with the suite's shield on the left and a blue rule along the bottom.
    Drawn 480 wide, so that it spans an editor as wide as its fonts make it (the system's picture
    is 320 x 60); the editor shows as much of it as it is wide."""
    width = canvas.width / canvas.scale
    canvas.fill(RoundedRect(0, 0, width, 24), gradient(0, 0, SKY_LIGHT, width, 24, SKY))
    for i, x in enumerate((70.0, 90.0, 110.0)):
        canvas.fill(Stroke([(x, 24.5), (x + 18.0, -0.5)], 5.0), PAPER, 0.35 - 0.08 * i)
    canvas.fill(RoundedRect(0, 22.8, width, 24), gradient(0, 23, BLUE, width, 24, BLUE_LIGHT))
    draw_security_manager(canvas)


# (file name, drawing, width, height) of the dialog images, written as PNG.
DIALOG_IMAGES = [
    ("USER", draw_user, 16, 16),
    ("GROUP", draw_group, 16, 16),
    ("PERMISSION", draw_permission, 16, 16),
    ("GLYPH_ADD", draw_glyph_add, 16, 16),
    ("GLYPH_REMOVE", draw_glyph_remove, 16, 16),
    ("EDIT_BANNER", draw_edit_banner, 480, 60),
]


# The images of the form-policy designer (16 x 16 PNG): the policy actions, the component item,
# the tool-bar commands and one image per component class. Each image list takes its files in
# index order; the lists are in DESIGNER_LISTS.

def no_entry(canvas, cx, cy, r):
    """A red ring with a bar across it: the sign of something that cannot be used."""
    ring = Circle(cx, cy, r) - Circle(cx, cy, r - 3.2)
    bar = Stroke([(cx - r * 0.62, cy + r * 0.62), (cx + r * 0.62, cy - r * 0.62)], 3.2) & Circle(cx, cy, r - 0.5)
    outlined(canvas, ring | bar, gradient(cx - r, cy - r, RED_LIGHT, cx + r, cy + r, RED_DARK), 1.2)


def draw_policy_disable(canvas):
    no_entry(canvas, 12.0, 12.0, 10.5)


def draw_policy_hide(canvas):
    # An eye, struck through.
    eye = Circle(12.0, 19.5, 13.5) & Circle(12.0, 4.5, 13.5)
    outlined(canvas, eye, PAPER, 1.4)
    iris = Circle(12.0, 12.0, 4.4)
    outlined(canvas, iris, gradient(8, 8, BLUE_LIGHT, 16, 16, BLUE_DARK), 1.2)
    canvas.fill(Circle(12.0, 12.0, 1.7), INK)
    slash = Stroke([(3.5, 20.5), (20.5, 3.5)], 3.4)
    outlined(canvas, slash, RED_LIGHT, 1.0)


def gear(cx, cy, r_outer, r_inner, teeth, hole):
    pts = []
    for k in range(teeth * 2):
        a0 = math.pi * 2 * k / (teeth * 2)
        a1 = math.pi * 2 * (k + 1) / (teeth * 2)
        r = r_outer if k % 2 == 0 else r_inner
        for a in (a0 + 0.06, a1 - 0.06):
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return Polygon(pts) - Circle(cx, cy, hole)


def draw_policy_custom(canvas):
    outlined(canvas, gear(12.0, 12.0, 11.0, 7.8, 8, 3.2), gradient(3, 3, STEEL_LIGHT, 21, 21, STEEL), 1.3)


def draw_policy_readonly(canvas):
    padlock(canvas, 4.0, 1.0, 20.0, 23.0)


def control_glyph(canvas, x0, y0, x1, y1):
    """A small window-like control: a blue caption strip over white paper."""
    body = RoundedRect(x0, y0, x1, y1, 1.5)
    outlined(canvas, body, gradient(0, y0, PAPER, 0, y1, PAPER_SHADE), 1.3)
    canvas.fill(RoundedRect(x0 + 1.3, y0 + 1.3, x1 - 1.3, y0 + 5.5, 0.5), gradient(x0, y0, BLUE_LIGHT, x1, y0 + 5, BLUE))


def draw_policy_item(canvas):
    control_glyph(canvas, 2.0, 3.0, 22.0, 21.0)
    canvas.fill(RoundedRect(5.0, 11.0, 19.0, 13.2), STEEL)
    canvas.fill(RoundedRect(5.0, 15.5, 14.0, 17.7), STEEL)


def policy_badge(canvas):
    shield = shield_outline(2.0, 1.5, 16.5, 19.5)
    outlined(canvas, shield, gradient(2, 2, BLUE_LIGHT, 16, 19, BLUE_DARK), 1.3)


def draw_tool_add_policy(canvas):
    policy_badge(canvas)
    plus = RoundedRect(15.0, 10.0, 18.6, 23.5, 0.6) | RoundedRect(10.3, 14.9, 23.4, 18.5, 0.6)
    outlined(canvas, plus, gradient(10, 10, GREEN_LIGHT, 23, 23, GREEN_DARK), 1.2)


def draw_tool_delete_policy(canvas):
    policy_badge(canvas)
    cross = Stroke([(12.0, 11.5), (22.0, 21.5)], 4.4) | Stroke([(22.0, 11.5), (12.0, 21.5)], 4.4)
    outlined(canvas, cross, gradient(12, 12, RED_LIGHT, 22, 22, RED_DARK), 1.2)


def tree_lines(canvas):
    """A root with two children, drawn as dotted tree lines ending in small nodes."""
    canvas.fill(Stroke([(5.0, 9.0), (5.0, 20.0), (11.0, 20.0)], 1.4) | Stroke([(5.0, 14.0), (11.0, 14.0)], 1.4), STEEL)
    for y in (14.0, 20.0):
        outlined(canvas, RoundedRect(11.0, y - 2.2, 21.0, y + 2.2, 0.8), gradient(11, y - 2, PAPER, 21, y + 2, PAPER_SHADE), 1.1)


def node_box(canvas, sign):
    box = RoundedRect(1.0, 1.0, 10.0, 10.0, 1.0)
    outlined(canvas, box, PAPER, 1.2)
    canvas.fill(RoundedRect(3.0, 4.8, 8.0, 6.2), INK)
    if sign == "+":
        canvas.fill(RoundedRect(4.8, 3.0, 6.2, 8.0), INK)


def draw_tool_expand_all(canvas):
    tree_lines(canvas)
    node_box(canvas, "+")


def draw_tool_collapse_all(canvas):
    tree_lines(canvas)
    node_box(canvas, "-")


def draw_class_component(canvas):
    # A cube seen from above: the top lit, the two sides darker.
    top = Polygon([(12.0, 2.0), (22.0, 7.0), (12.0, 12.0), (2.0, 7.0)])
    left = Polygon([(2.0, 7.0), (12.0, 12.0), (12.0, 22.5), (2.0, 17.5)])
    right = Polygon([(12.0, 12.0), (22.0, 7.0), (22.0, 17.5), (12.0, 22.5)])
    canvas.fill(top | left | right, INK)
    canvas.fill(Shrunk(top, 0.8), BLUE_LIGHT)
    canvas.fill(Shrunk(left, 0.8), BLUE)
    canvas.fill(Shrunk(right, 0.8), BLUE_DARK)


def draw_class_label(canvas):
    # A bold letter A.
    outer = Polygon([(9.5, 2.0), (14.5, 2.0), (22.0, 22.0), (17.2, 22.0), (15.6, 17.2), (8.4, 17.2), (6.8, 22.0), (2.0, 22.0)])
    hole = Polygon([(12.0, 7.0), (14.4, 13.6), (9.6, 13.6)])
    outlined(canvas, outer - hole, gradient(2, 2, BLUE_LIGHT, 22, 22, BLUE_DARK), 1.2)


def draw_class_edit(canvas):
    field = RoundedRect(1.0, 6.0, 23.0, 18.0, 1.0)
    outlined(canvas, field, PAPER, 1.3)
    canvas.fill(RoundedRect(4.0, 10.5, 11.0, 13.5), STEEL)
    beam = RoundedRect(14.2, 8.0, 15.8, 16.0) | RoundedRect(12.5, 8.0, 17.5, 9.2) | RoundedRect(12.5, 14.8, 17.5, 16.0)
    canvas.fill(beam, INK)


def draw_class_button(canvas):
    button = RoundedRect(1.0, 5.0, 23.0, 19.0, 3.0)
    outlined(canvas, button, gradient(0, 5, PAPER, 0, 19, STEEL_LIGHT), 1.3)
    canvas.fill(RoundedRect(6.0, 10.8, 18.0, 13.2, 0.6), INK)


def draw_class_checkbox(canvas):
    box = RoundedRect(2.0, 2.0, 22.0, 22.0, 2.0)
    outlined(canvas, box, PAPER, 1.4)
    tick = Stroke([(6.0, 12.5), (10.5, 17.0), (18.5, 7.0)], 3.6)
    outlined(canvas, tick, GREEN_DARK, 1.0)


def draw_class_radiobutton(canvas):
    outlined(canvas, Circle(12.0, 12.0, 10.5), PAPER, 1.4)
    outlined(canvas, Circle(12.0, 12.0, 5.0), gradient(7, 7, BLUE_LIGHT, 17, 17, BLUE_DARK), 1.0)


def draw_class_menuitem(canvas):
    menu = RoundedRect(2.0, 1.5, 22.0, 22.5, 1.0)
    outlined(canvas, menu, PAPER, 1.3)
    canvas.fill(RoundedRect(3.3, 3.0, 20.7, 8.5, 0.4), gradient(3, 3, BLUE_LIGHT, 20, 8, BLUE))
    canvas.fill(RoundedRect(5.0, 5.0, 15.0, 6.5), PAPER)
    for y in (11.5, 16.5):
        canvas.fill(RoundedRect(5.0, y, 17.0, y + 1.6), STEEL)


def draw_class_listbox(canvas):
    box = RoundedRect(1.5, 1.5, 22.5, 22.5, 1.0)
    outlined(canvas, box, PAPER, 1.3)
    canvas.fill(RoundedRect(17.0, 2.8, 21.2, 21.2), STEEL_LIGHT)
    canvas.fill(RoundedRect(17.6, 4.0, 20.6, 10.0, 0.8), STEEL)
    canvas.fill(RoundedRect(2.8, 8.0, 16.0, 12.0), BLUE)
    for y in (4.2, 14.2, 18.2):
        canvas.fill(RoundedRect(4.5, y, 14.0, y + 1.6), STEEL)


def draw_class_memo(canvas):
    page = Polygon([(3.0, 1.5), (16.0, 1.5), (21.0, 6.5), (21.0, 22.5), (3.0, 22.5)])
    outlined(canvas, page, PAPER, 1.3)
    canvas.fill(Polygon([(16.0, 1.5), (16.0, 6.5), (21.0, 6.5)]), INK)
    for y in (9.0, 12.5, 16.0, 19.5):
        canvas.fill(RoundedRect(6.0, y, 18.0 if y < 19 else 13.0, y + 1.6), STEEL)


def draw_class_other(canvas):
    # Three shapes of a kind not named: a circle, a square, a triangle.
    outlined(canvas, Circle(7.0, 7.0, 5.5), gradient(2, 2, GOLD_LIGHT, 12, 12, GOLD_DARK), 1.2)
    outlined(canvas, RoundedRect(12.5, 1.5, 22.5, 11.5, 1.0), gradient(12, 1, GREEN_LIGHT, 22, 11, GREEN_DARK), 1.2)
    outlined(canvas, Polygon([(12.0, 12.5), (21.5, 22.5), (2.5, 22.5)]), gradient(4, 12, BLUE_LIGHT, 20, 22, BLUE_DARK), 1.2)


DESIGNER_IMAGES = [
    ("FP_DISABLE", draw_policy_disable),
    ("FP_HIDE", draw_policy_hide),
    ("FP_CUSTOM", draw_policy_custom),
    ("FP_READONLY", draw_policy_readonly),
    ("FP_ITEM", draw_policy_item),
    ("FP_ADD_POLICY", draw_tool_add_policy),
    ("FP_DELETE_POLICY", draw_tool_delete_policy),
    ("FP_EXPAND_ALL", draw_tool_expand_all),
    ("FP_COLLAPSE_ALL", draw_tool_collapse_all),
    ("FP_CLASS_COMPONENT", draw_class_component),
    ("FP_CLASS_LABEL", draw_class_label),
    ("FP_CLASS_EDIT", draw_class_edit),
    ("FP_CLASS_BUTTON", draw_class_button),
    ("FP_CLASS_CHECKBOX", draw_class_checkbox),
    ("FP_CLASS_RADIOBUTTON", draw_class_radiobutton),
    ("FP_CLASS_MENUITEM", draw_class_menuitem),
    ("FP_CLASS_LISTBOX", draw_class_listbox),
    ("FP_CLASS_MEMO", draw_class_memo),
    ("FP_CLASS_OTHER", draw_class_other),
]

# The designer's image lists, each in index order (the index is what the trees and buttons use).
DESIGNER_LISTS = {
    "ilToolbar": ["FP_ADD_POLICY", "FP_DELETE_POLICY", "FP_DISABLE", "FP_HIDE", "FP_CUSTOM",
                  "FP_EXPAND_ALL", "FP_COLLAPSE_ALL", "FP_READONLY"],
    "ilPolicies": ["FP_DISABLE", "FP_HIDE", "FP_CUSTOM", "FP_READONLY", "FP_ITEM"],
    "ilComponents": ["FP_CLASS_COMPONENT", "FP_CLASS_LABEL", "FP_CLASS_EDIT", "FP_CLASS_BUTTON",
                     "FP_CLASS_CHECKBOX", "FP_CLASS_RADIOBUTTON", "FP_CLASS_MENUITEM",
                     "FP_CLASS_LISTBOX", "FP_CLASS_MEMO", "FP_CLASS_OTHER"],
}


# Resource name -> drawing. Names are the classes' names in capitals.
CORE_IMAGES = [
    ("TZORSECURITYMANAGER", draw_security_manager),
    ("TZORFORMPOLICY", draw_form_policy),
    ("TZORPROXY", draw_proxy),
]


# The images of the web pages: 16 x 16 GIF89a files with a 256-colour palette, the clear colour
# at index 0 marked transparent. They reuse the dialogs' drawings, so both look alike.


def gif89a(width, height, palette, indices, transparent=0):
    """A GIF89a file: global 256-colour table, one image, transparency by a graphic control
    extension. The image data holds every pixel as a literal 9-bit code with a clear code every
    250 codes, so the decoder's table never grows past 9 bits: simple, and the same on every run."""
    assert len(palette) == 256 and len(indices) == width * height
    clear, end = 256, 257
    codes = [clear]
    for i, index in enumerate(indices):
        if i and i % 250 == 0:
            codes.append(clear)
        codes.append(index)
    codes.append(end)
    bits, nbits, data = 0, 0, bytearray()
    for code in codes:
        bits |= code << nbits
        nbits += 9
        while nbits >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        data.append(bits & 0xFF)
    blocks = b"".join(bytes([len(data[i:i + 255])]) + bytes(data[i:i + 255]) for i in range(0, len(data), 255))
    screen = struct.pack("<6sHHBBB", b"GIF89a", width, height, 0xF7, 0, 0)  # global table of 2^8
    colours = b"".join(struct.pack("BBB", *c) for c in palette)
    control = struct.pack("<BBBBHBB", 0x21, 0xF9, 4, 0x01, 0, transparent, 0)
    image = struct.pack("<BHHHHB", 0x2C, 0, 0, width, height, 0)
    return screen + colours + control + image + bytes([8]) + blocks + b"\0" + b"\x3B"


def draw_user_permission(canvas):
    # A user holding a key: the page heading of the web security settings.
    person(canvas, 8.5, 1.0, 18.0, BLUE_LIGHT, BLUE_DARK)
    bow = Circle(13.5, 17.0, 5.0)
    shaft = RoundedRect(16.0, 15.0, 24.0, 19.5, 0.6)
    tooth = RoundedRect(19.5, 18.0, 22.5, 23.5, 0.6)
    key = (bow | shaft | tooth) - Circle(12.8, 17.0, 1.8)
    outlined(canvas, key, gradient(9, 12, GOLD_LIGHT, 23, 23, GOLD_DARK), 1.4)


# File name (under images/web/) -> drawing; the web library's resources name them IW_GFX_<name>.
WEB_IMAGES = [
    ("user", draw_user),
    ("groups", draw_group),
    ("permission", draw_permission),
    ("userpermission", draw_user_permission),
    # The web form-policy designer: the four policy actions, a component, a class of components
    # and the page heading, drawn as the desktop designer's images are.
    ("disable", draw_policy_disable),
    ("hide", draw_policy_hide),
    ("custom", draw_policy_custom),
    ("readonly", draw_policy_readonly),
    ("component", draw_policy_item),
    ("comptype", draw_class_component),
    ("policy", draw_form_policy),
]


# The palette images of the web library (24 x 24, 256 colours, BMP like the core library's): each
# web dialog component is a browser window with the sign of what its page does.


def browser_window(canvas, x0, y0, x1, y1):
    """A browser window: a blue title strip with an address field, white page below."""
    window = RoundedRect(x0, y0, x1, y1, 1.5)
    outlined(canvas, window, gradient(0, y0, PAPER, 0, y1, PAPER_SHADE))
    canvas.fill(RoundedRect(x0 + 1.0, y0 + 1.0, x1 - 1.0, y0 + 4.5, 0.6), gradient(x0, y0, BLUE_LIGHT, x1, y0 + 4, BLUE))
    canvas.fill(RoundedRect(x0 + 3.0, y0 + 2.0, x1 - 3.0, y0 + 3.5, 0.4), PAPER, 0.9)


def draw_iw_security_dlg(canvas):
    # The administration page: users listed on the page, the suite's shield in front.
    browser_window(canvas, 1.5, 1.5, 22.5, 19.5)
    for y in (8.0, 11.0, 14.0):
        canvas.fill(Circle(4.5, y + 0.5, 1.0), BLUE_DARK)
        canvas.fill(RoundedRect(6.5, y, 12.0, y + 1.0), STEEL)
    shield = shield_outline(12.5, 9.5, 22.0, 23.0)
    outlined(canvas, shield, gradient(13, 10, BLUE_LIGHT, 22, 22, BLUE_DARK))
    canvas.fill(keyhole(17.25, 12.5, 1.3, 18.5, 2.0), INK)


def draw_iw_form_policy_dlg(canvas):
    # The designer page: a form with inputs, secured by a padlock.
    browser_window(canvas, 1.5, 1.5, 20.5, 18.5)
    for y in (8.0, 11.5):
        canvas.fill(RoundedRect(4.0, y, 7.0, y + 1.0), STEEL)
        canvas.fill(RoundedRect(8.0, y - 0.5, 17.5, y + 1.5, 0.3), LINE)
        canvas.fill(RoundedRect(8.5, y, 17.0, y + 1.0), PAPER)
    padlock(canvas, 12.5, 10.5, 22.5, 22.5)


def draw_iw_change_password_dlg(canvas):
    # The change-password page: a password entry with its dots, and a key.
    browser_window(canvas, 1.5, 1.5, 22.5, 17.5)
    canvas.fill(RoundedRect(4.0, 8.0, 20.0, 12.5, 0.5), LINE)
    canvas.fill(RoundedRect(4.5, 8.5, 19.5, 12.0, 0.4), PAPER)
    for x in (7.0, 10.0, 13.0):
        canvas.fill(Circle(x, 10.25, 1.0), INK)
    bow = Circle(6.0, 18.5, 4.0)
    shaft = RoundedRect(8.5, 17.0, 22.5, 20.0, 0.5)
    tooth = RoundedRect(18.0, 19.0, 20.5, 23.0, 0.5)
    key = (bow | shaft | tooth) - Circle(5.2, 18.5, 1.4)
    outlined(canvas, key, gradient(2, 14, GOLD_LIGHT, 22, 23, GOLD_DARK), 1.2)


# Resource name -> drawing, as CORE_IMAGES.
IW_PALETTE_IMAGES = [
    ("TZORIWSECURITYDLG", draw_iw_security_dlg),
    ("TZORIWFORMPOLICYDLG", draw_iw_form_policy_dlg),
    ("TZORIWCHANGEPASSWORDDLG", draw_iw_change_password_dlg),
]


def render(draw, size):
    canvas = Canvas(size)
    draw(canvas)
    return canvas.flatten()


def main(argv):
    out_dir = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "images")
    os.makedirs(out_dir, exist_ok=True)
    for name, draw in CORE_IMAGES:
        palette, indices = quantise(render(draw, 24))
        write(os.path.join(out_dir, name + ".bmp"), bmp8(24, 24, palette, indices))
        print(os.path.join(out_dir, name + ".bmp"))
    for name, draw, width, height in DIALOG_IMAGES:
        canvas = Canvas(width, None if width == height else height)
        draw(canvas)
        write(os.path.join(out_dir, name + ".png"), png_rgba(width, height, canvas.straight_rgba()))
        print(os.path.join(out_dir, name + ".png"))
    for name, draw in DESIGNER_IMAGES:
        canvas = Canvas(16)
        draw(canvas)
        write(os.path.join(out_dir, name + ".png"), png_rgba(16, 16, canvas.straight_rgba()))
        print(os.path.join(out_dir, name + ".png"))
    os.makedirs(os.path.join(out_dir, "web"), exist_ok=True)
    for name, draw in WEB_IMAGES:
        palette, indices = quantise(render(draw, 16))
        write(os.path.join(out_dir, "web", name + ".gif"), gif89a(16, 16, palette, indices))
        print(os.path.join(out_dir, "web", name + ".gif"))
    for name, draw in IW_PALETTE_IMAGES:
        palette, indices = quantise(render(draw, 24))
        write(os.path.join(out_dir, name + ".bmp"), bmp8(24, 24, palette, indices))
        print(os.path.join(out_dir, name + ".bmp"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
