#!/usr/bin/env python3
"""Draws Quorvane's pictures and writes them into src/resources/.

Writes the application icon (icon32.bmp, icon16.bmp and quorvane.ico), the
three toolbar images (find.bmp, cancel.bmp, send.bmp) and the same drawn
anew for screens at twice and three times the pixel ratio (find@2x.png,
find@3x.png, ...), the splash picture
(splash.bmp) and the icons installed into the desktop's icon theme
(icons/quorvane-SIZE.png at 16, 32, 48, 64, 96 and 128 pixels, and the
scalable icons/quorvane.svg; the window takes 48, 64 and 96 at the higher
pixel ratios). Standard library only; the BMP, ICO, PNG and SVG bytes
are built by hand.

The small pictures use the classic 16-colour palette. Their background is
magenta (#FF00FF, palette index 13), the colour the program masks out; the
icon file carries a real transparency mask instead.

Usage: python3 scripts/make_art.py [output folder]
"""

import math
import os
import struct
import sys
import zlib

# --------------------------------------------------------------------------
# File formats

PALETTE16 = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]

BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER = range(8)
GREY, RED, LIME, YELLOW, BLUE, MAGENTA, AQUA, WHITE = range(8, 16)
MASK = MAGENTA


def row_bytes(row, bits):
    """Packs one row of palette indices, padded to a multiple of 4 bytes."""
    if bits == 8:
        data = bytes(row)
    elif bits == 4:
        padded = list(row) + [0] * (len(row) % 2)
        data = bytes((padded[i] << 4) | padded[i + 1] for i in range(0, len(padded), 2))
    elif bits == 1:
        data = bytearray((len(row) + 7) // 8)
        for i, bit in enumerate(row):
            if bit:
                data[i // 8] |= 0x80 >> (i % 8)
        data = bytes(data)
    else:
        raise ValueError(bits)
    return data + b"\0" * (-len(data) % 4)


def info_header(width, height, bits, image_size, colours):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, image_size,
                       2835, 2835, colours, colours)


def palette_bytes(palette):
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)


def bitmap_bits(pixels, bits):
    # Rows are stored bottom-up.
    return b"".join(row_bytes(row, bits) for row in reversed(pixels))


def bmp_bytes(pixels, palette, bits):
    height, width = len(pixels), len(pixels[0])
    assert all(0 <= v < len(palette) for row in pixels for v in row)
    body = bitmap_bits(pixels, bits)
    header = info_header(width, height, bits, len(body), len(palette)) + palette_bytes(palette)
    offset = 14 + len(header)
    return struct.pack("<2sIHHI", b"BM", offset + len(body), 0, 0, offset) + header + body


def ico_bytes(images):
    """An icon file of 16-colour images; MASK pixels become transparent."""
    entries, blobs = [], []
    offset = 6 + 16 * len(images)
    for pixels in images:
        height, width = len(pixels), len(pixels[0])
        colour = [[BLACK if v == MASK else v for v in row] for row in pixels]
        mask = [[1 if v == MASK else 0 for v in row] for row in pixels]
        xor_bits, and_bits = bitmap_bits(colour, 4), bitmap_bits(mask, 1)
        # The header's height counts both the colour image and the mask.
        blob = (info_header(width, 2 * height, 4, len(xor_bits) + len(and_bits), 16)
                + palette_bytes(PALETTE16) + xor_bits + and_bits)
        entries.append(struct.pack("<BBBBHHII", width % 256, height % 256, 16, 0, 1, 4,
                                   len(blob), offset))
        blobs.append(blob)
        offset += len(blob)
    return struct.pack("<HHH", 0, 1, len(images)) + b"".join(entries) + b"".join(blobs)


def png_bytes(pixels, palette):
    """An 8-bit RGBA PNG; MASK pixels become fully transparent."""
    height, width = len(pixels), len(pixels[0])
    raw = bytearray()
    for row in pixels:
        raw.append(0)  # no filter
        for v in row:
            r, g, b = palette[v]
            raw += bytes((r, g, b, 0 if v == MASK else 255))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


# --------------------------------------------------------------------------
# Drawing on a grid of palette indices


class Canvas:
    def __init__(self, width, height, fill=MASK):
        self.w, self.h = width, height
        self.px = [[fill] * width for _ in range(height)]

    def get(self, x, y):
        return self.px[y][x] if 0 <= x < self.w and 0 <= y < self.h else None

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def hline(self, x0, x1, y, c):
        self.rect(x0, y, x1, y, c)

    def line(self, x0, y0, x1, y1, c, size=1):
        """A straight line stamped with a size x size square."""
        points = set()
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            x = round(x0 + (x1 - x0) * i / steps)
            y = round(y0 + (y1 - y0) * i / steps)
            for dy in range(size):
                for dx in range(size):
                    points.add((x + dx, y + dy))
        for x, y in points:
            self.set(x, y, c)
        return points

    def outline(self, points, c):
        """Paints the 8 neighbours of a set of points that are not in it."""
        for x, y in points:
            for dy in (-1, 0, 1):
                for dx in (-1, 0, 1):
                    if (x + dx, y + dy) not in points:
                        self.set(x + dx, y + dy, c)


def draw_sheet(cv, x0, y0, x1, y1, fold, lines):
    """A white sheet with a black edge and a folded top-right corner."""
    fx = x1 - fold
    for y in range(y0, y1 + 1):
        right = x1 if y >= y0 + fold else fx + (y - y0)
        cv.hline(x0, right, y, WHITE)
        cv.set(x0, y, BLACK)
        cv.set(right, y, BLACK)
    cv.hline(x0, fx, y0, BLACK)
    cv.hline(x0, x1, y1, BLACK)
    # The folded-over flap: its back shows grey, its crease black.
    for i in range(1, fold):
        cv.hline(fx + 1, fx + i, y0 + i, SILVER)
        cv.set(fx, y0 + i, BLACK)
    cv.hline(fx, x1, y0 + fold, BLACK)
    for (lx0, lx1, ly) in lines:
        cv.hline(lx0, lx1, ly, GREY)


# A rough world map: for each band of 10 degrees of latitude from the north
# pole down, the runs of 10-degree cells (0 = 180W .. 35 = 170E) that are land.
LAND = [
    [(12, 15)],
    [(6, 10), (12, 15), (25, 33)],
    [(1, 11), (12, 13), (16, 16), (18, 35)],
    [(4, 7), (10, 11), (17, 31), (34, 34)],
    [(5, 11), (17, 30), (32, 32)],
    [(6, 10), (17, 18), (19, 30), (31, 31)],
    [(7, 9), (16, 23), (24, 30)],
    [(7, 9), (16, 23), (25, 26), (27, 29)],
    [(10, 12), (17, 23), (28, 29)],
    [(10, 14), (19, 21), (28, 32)],
    [(10, 14), (19, 22), (30, 32)],
    [(11, 13), (19, 21), (29, 33)],
    [(10, 12), (19, 20), (29, 32)],
    [(10, 11), (32, 32), (35, 35)],
    [(11, 11)],
    [(11, 12)],
    [(0, 35)],
    [(0, 35)],
]


def is_land(lat, lon):
    row = min(17, max(0, int((90 - lat) / 10)))
    col = int(((lon + 180) % 360) / 10) % 36
    return any(a <= col <= b for a, b in LAND[row])


def sphere_point(nx, ny, nz, tilt, lon0):
    """Latitude and longitude under a screen point of the unit sphere (y up)."""
    y = ny * math.cos(tilt) + nz * math.sin(tilt)
    z = -ny * math.sin(tilt) + nz * math.cos(tilt)
    lat = math.degrees(math.asin(max(-1.0, min(1.0, y))))
    lon = math.degrees(math.atan2(nx, z)) + lon0
    return lat, lon


def draw_globe(cv, cx, cy, r, edge=NAVY, edge_width=1.0):
    """A shaded globe with land and sea, lit from the upper left."""
    light = (-0.55, 0.55, 0.63)
    tilt, lon0 = math.radians(20), -55
    for y in range(cv.h):
        for x in range(cv.w):
            dx, dy = (x + 0.5 - cx) / r, (cy - y - 0.5) / r
            d = math.hypot(dx, dy)
            if d > 1.0:
                if d * r <= r + edge_width:
                    cv.set(x, y, edge)
                continue
            dz = math.sqrt(max(0.0, 1.0 - d * d))
            lit = dx * light[0] + dy * light[1] + dz * light[2]
            lat, lon = sphere_point(dx, dy, dz, tilt, lon0)
            if is_land(lat, lon):
                c = LIME if lit > 0.55 else GREEN
            else:
                c = AQUA if lit > 0.93 else BLUE if lit > 0.3 else NAVY
            cv.set(x, y, c)


# --------------------------------------------------------------------------
# The application icon and the toolbar images


def make_icon32():
    cv = Canvas(32, 32)
    lines = [(8, 16, 7), (8, 19, 10), (8, 17, 13), (8, 13, 16), (8, 11, 19), (8, 11, 22)]
    draw_sheet(cv, 4, 1, 24, 30, 7, lines)
    draw_globe(cv, 20.5, 20.5, 9.6)
    return cv


def make_icon16():
    cv = Canvas(16, 16)
    draw_sheet(cv, 1, 0, 12, 15, 4, [(3, 7, 3), (3, 9, 5), (3, 5, 7)])
    draw_globe(cv, 10.5, 10.5, 4.9)
    return cv


def make_icon_large(size):
    """The icon of make_icon32 drawn again at a larger size: the same sheet and
    globe at the same places, with edges and lines that thicken with it."""
    s = size / 32
    cv = Canvas(size, size)

    def lo(v):
        return round(v * s)

    def hi(v):
        return round((v + 1) * s) - 1

    edge = max(1, round(size / 48))
    x0, y0, x1, y1, fold = lo(4), lo(1), hi(24), hi(30), round(7 * s)
    fx = x1 - fold
    for y in range(y0, y1 + 1):
        right = x1 if y >= y0 + fold else fx + (y - y0)
        cv.hline(x0, right, y, WHITE)
        if y < y0 + fold:
            # The flap folded over the corner, behind its crease.
            cv.hline(fx, right, y, SILVER)
        cv.hline(x0, x0 + edge - 1, y, BLACK)
        cv.hline(right - edge + 1, right, y, BLACK)
    cv.rect(x0, y0, fx, y0 + edge - 1, BLACK)
    cv.rect(x0, y1 - edge + 1, x1, y1, BLACK)
    cv.rect(fx, y0, fx + edge - 1, y0 + fold, BLACK)
    cv.rect(fx, y0 + fold, x1, y0 + fold + edge - 1, BLACK)
    thick = max(1, round(s * 0.75))
    for (lx0, lx1, ly) in [(8, 16, 7), (8, 19, 10), (8, 17, 13), (8, 13, 16), (8, 11, 19),
                           (8, 11, 22)]:
        top = lo(ly) + (round(s) - thick) // 2
        cv.rect(lo(lx0), top, hi(lx1), top + thick - 1, GREY)
    draw_globe(cv, 20.5 * s, 20.5 * s, 9.6 * s, edge_width=float(edge))
    return cv


def svg_icon():
    """The icon as a scalable picture: the sheet with its folded corner and
    lines, and the globe with the land of the same map, on a 32-unit grid."""
    tilt, lon0 = math.radians(20), -55
    cx, cy, r = 20.5, 20.5, 9.6

    def screen(lat, lon):
        # Inverse of sphere_point: the place's direction on the tilted globe.
        la, lo_ = math.radians(lat), math.radians(lon - lon0)
        x = math.cos(la) * math.sin(lo_)
        y0, z0 = math.sin(la), math.cos(la) * math.cos(lo_)
        y = y0 * math.cos(tilt) - z0 * math.sin(tilt)
        z = y0 * math.sin(tilt) + z0 * math.cos(tilt)
        return cx + r * x, cy - r * y, z

    land = []
    step = 5
    for lat in range(90, -90, -step):
        for lon in range(-180, 180, step):
            if not is_land(lat - step / 2, lon + step / 2):
                continue
            corners = [screen(la, lo_) for la, lo_ in ((lat, lon), (lat, lon + step),
                                                      (lat - step, lon + step), (lat - step, lon))]
            if max(z for _, _, z in corners) <= 0:
                continue  # on the far side
            points = []
            for x, y, z in corners:
                if z <= 0:
                    # A corner round the back is held on the rim (the disc clips the rest).
                    d = math.hypot(x - cx, y - cy) or 1.0
                    x, y = cx + (x - cx) * r * 1.05 / d, cy + (y - cy) * r * 1.05 / d
                points.append("%.2f %.2f" % (x, y))
            land.append("M" + " L".join(points) + "Z")

    sheet = "M4.5 1.5 H17.5 L24.5 8.5 V30.5 H4.5 Z"
    flap = "M17.5 1.5 V8.5 H24.5 Z"
    lines = "".join('<path d="M%d %.1f H%d"/>' % (x0, y + 0.5, x1 + 1)
                    for (x0, x1, y) in [(8, 16, 7), (8, 19, 10), (8, 17, 13), (8, 13, 16),
                                        (8, 11, 19), (8, 11, 22)])
    return ("""<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 32 32">
  <defs>
    <radialGradient id="sea" cx="0.35" cy="0.3" r="0.75">
      <stop offset="0" stop-color="#4fd8ff"/>
      <stop offset="0.45" stop-color="#1030e0"/>
      <stop offset="1" stop-color="#000060"/>
    </radialGradient>
    <radialGradient id="light" cx="0.35" cy="0.3" r="0.8">
      <stop offset="0" stop-color="#ffffff" stop-opacity="0.45"/>
      <stop offset="0.5" stop-color="#ffffff" stop-opacity="0"/>
      <stop offset="1" stop-color="#000000" stop-opacity="0.35"/>
    </radialGradient>
    <clipPath id="disc"><circle cx="%(cx)s" cy="%(cy)s" r="%(r)s"/></clipPath>
  </defs>
  <path d="%(sheet)s" fill="#ffffff" stroke="#000000" stroke-width="1" stroke-miterlimit="2"/>
  <path d="%(flap)s" fill="#c0c0c0" stroke="#000000" stroke-width="1" stroke-miterlimit="2"/>
  <g stroke="#808080" stroke-width="1">%(lines)s</g>
  <circle cx="%(cx)s" cy="%(cy)s" r="%(r)s" fill="url(#sea)"/>
  <path clip-path="url(#disc)" fill="#00a000" stroke="#00a000" stroke-width="0.15" d="%(land)s"/>
  <circle cx="%(cx)s" cy="%(cy)s" r="%(r)s" fill="url(#light)"/>
  <circle cx="%(cx)s" cy="%(cy)s" r="%(r)s" fill="none" stroke="#000080" stroke-width="0.6"/>
</svg>
""" % {"cx": cx, "cy": cy, "r": r, "sheet": sheet, "flap": flap, "lines": lines,
       "land": " ".join(land)}).encode("ascii")


def make_find():
    cv = Canvas(16, 16)
    draw_sheet(cv, 2, 0, 12, 15, 4, [(4, 7, 3), (4, 9, 5)])
    tick = cv.line(4, 8, 6, 10, LIME, 2) | cv.line(7, 9, 12, 4, LIME, 2)
    cv.outline(tick, GREEN)
    for x, y in tick:
        cv.set(x, y, LIME)
    return cv


def make_cancel():
    cv = Canvas(16, 16)
    draw_sheet(cv, 2, 0, 12, 15, 4, [(4, 7, 3), (4, 9, 5)])
    cv.line(4, 6, 10, 12, MAROON, 2)
    cv.line(10, 6, 4, 12, MAROON, 2)
    return cv


def make_send():
    cv = Canvas(16, 16)
    x0, y0, x1, y1 = 4, 3, 15, 12
    cv.rect(x0, y0, x1, y1, WHITE)
    # The flap: a yellow triangle from the top corners down to the middle.
    for i in range(6):
        cv.hline(x0 + i, x1 - i, y0 + i, YELLOW)
    cv.line(x0, y0, x0 + 5, y0 + 5, BLACK)
    cv.line(x1, y0, x1 - 5, y0 + 5, BLACK)
    # The two lower folds, faint.
    cv.line(x0 + 1, y1 - 1, x0 + 4, y1 - 4, SILVER)
    cv.line(x1 - 1, y1 - 1, x1 - 4, y1 - 4, SILVER)
    cv.hline(x0, x1, y0, BLACK)
    cv.hline(x0, x1, y1, BLACK)
    cv.rect(x0, y0, x0, y1, BLACK)
    cv.rect(x1, y0, x1, y1, BLACK)
    # Motion lines trailing behind it.
    cv.hline(0, 2, 5, BLACK)
    cv.hline(1, 2, 8, BLACK)
    cv.hline(0, 2, 11, BLACK)
    return cv


class Scaled:
    """Places a 16-pixel picture's coordinates on a canvas s times its size:
    each pixel of the small picture covers lo(v) .. hi(v)."""

    def __init__(self, s):
        self.s = s
        self.cv = Canvas(16 * s, 16 * s)

    def lo(self, v):
        return round(v * self.s)

    def hi(self, v):
        return round((v + 1) * self.s) - 1


def draw_sheet_scaled(sc, x0, y0, x1, y1, fold, lines):
    """draw_sheet at s times the size: thin edges, a fold cut in steps of one
    pixel and text lines, so that nothing is a small pixel blown up."""
    cv, s = sc.cv, sc.s
    edge = max(1, s - 1)
    thick = max(1, s - 1)
    X0, Y0, X1, Y1, F = sc.lo(x0), sc.lo(y0), sc.hi(x1), sc.hi(y1), fold * s
    fx = X1 - F
    for y in range(Y0, Y1 + 1):
        right = X1 if y >= Y0 + F else fx + (y - Y0)
        cv.hline(X0, right, y, WHITE)
        if y < Y0 + F:
            cv.hline(fx, right, y, SILVER)
        cv.hline(X0, X0 + edge - 1, y, BLACK)
        cv.hline(right - edge + 1, right, y, BLACK)
    cv.rect(X0, Y0, fx, Y0 + edge - 1, BLACK)
    cv.rect(X0, Y1 - edge + 1, X1, Y1, BLACK)
    cv.rect(fx, Y0, fx + edge - 1, Y0 + F, BLACK)
    cv.rect(fx, Y0 + F, X1, Y0 + F + edge - 1, BLACK)
    for (lx0, lx1, ly) in lines:
        top = sc.lo(ly) + (s - thick) // 2
        cv.rect(sc.lo(lx0), top, sc.hi(lx1), top + thick - 1, GREY)


def make_find_scaled(s):
    sc = Scaled(s)
    draw_sheet_scaled(sc, 2, 0, 12, 15, 4, [(4, 7, 3), (4, 9, 5)])
    cv, lo = sc.cv, sc.lo
    tick = (cv.line(lo(4), lo(8), lo(6), lo(10), LIME, 2 * s)
            | cv.line(lo(7), lo(9), lo(12), lo(4), LIME, 2 * s))
    cv.outline(tick, GREEN)
    for x, y in tick:
        cv.set(x, y, LIME)
    return cv


def make_cancel_scaled(s):
    sc = Scaled(s)
    draw_sheet_scaled(sc, 2, 0, 12, 15, 4, [(4, 7, 3), (4, 9, 5)])
    cv, lo = sc.cv, sc.lo
    cv.line(lo(4), lo(6), lo(10), lo(12), MAROON, 2 * s)
    cv.line(lo(10), lo(6), lo(4), lo(12), MAROON, 2 * s)
    return cv


def make_send_scaled(s):
    sc = Scaled(s)
    cv, lo, hi = sc.cv, sc.lo, sc.hi
    edge = max(1, s - 1)
    x0, y0, x1, y1 = lo(4), lo(3), hi(15), hi(12)
    cv.rect(x0, y0, x1, y1, WHITE)
    depth = (y1 - y0) // 2 + 1
    for i in range(depth):
        cv.hline(x0 + i, x1 - i, y0 + i, YELLOW)
    cv.line(x0, y0, x0 + depth - 1, y0 + depth - 1, BLACK, edge)
    cv.line(x1 - edge + 1, y0, x1 - depth - edge + 2, y0 + depth - 1, BLACK, edge)
    cv.line(x0 + edge, y1 - edge, x0 + 4 * s, y1 - 4 * s, SILVER, edge)
    cv.line(x1 - edge, y1 - edge, x1 - 4 * s, y1 - 4 * s, SILVER, edge)
    cv.rect(x0, y0, x1, y0 + edge - 1, BLACK)
    cv.rect(x0, y1 - edge + 1, x1, y1, BLACK)
    cv.rect(x0, y0, x0 + edge - 1, y1, BLACK)
    cv.rect(x1 - edge + 1, y0, x1, y1, BLACK)
    for (a, b, y) in [(0, 2, 5), (1, 2, 8), (0, 2, 11)]:
        top = lo(y) + (s - edge) // 2
        cv.rect(lo(a), top, hi(b), top + edge - 1, BLACK)
    return cv


# --------------------------------------------------------------------------
# The splash picture

SPLASH_W, SPLASH_H = 290, 332
SPLASH_COLOURS = 183


def blend(stops, t):
    """Colour at t in [0, 1] along a list of (position, (r, g, b)) stops."""
    for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
        if t <= p1:
            f = (t - p0) / (p1 - p0) if p1 > p0 else 0.0
            return tuple(round(a + (b - a) * f) for a, b in zip(c0, c1))
    return stops[-1][1]


class Ramp:
    """A run of palette entries from dim to bright; level 0 means black."""

    def __init__(self, start, count, stops):
        self.start, self.count = start, count
        self.colours = [blend(stops, (i + 1) / count) for i in range(count)]

    def index(self, intensity):
        level = min(self.count, int(intensity * self.count + 0.5))
        return self.start + level - 1 if level > 0 else 0


GLOW = Ramp(1, 64, [(0.0, (0, 2, 18)), (0.35, (10, 40, 120)), (0.7, (40, 140, 230)),
                    (1.0, (210, 240, 255))])
STARS = Ramp(65, 32, [(0.0, (34, 34, 46)), (0.6, (170, 170, 190)), (1.0, (255, 255, 255))])
GOLD = Ramp(97, 32, [(0.0, (30, 12, 0)), (0.4, (170, 70, 0)), (0.75, (255, 170, 20)),
                     (1.0, (255, 245, 170))])
LINKS = Ramp(129, 32, [(0.0, (0, 22, 16)), (0.5, (0, 170, 120)), (1.0, (210, 255, 235))])
EMBER = Ramp(161, 22, [(0.0, (70, 0, 10)), (0.5, (230, 40, 30)), (1.0, (255, 200, 150))])
RAMPS = [GLOW, STARS, GOLD, LINKS, EMBER]


def splash_palette():
    palette = [(0, 0, 0)]
    for ramp in RAMPS:
        assert ramp.start == len(palette)
        palette += ramp.colours
    assert len(palette) == SPLASH_COLOURS
    assert len(set(palette)) == SPLASH_COLOURS, "two palette entries share a colour"
    # The rest of the table is never drawn with; a plain grey run fills it.
    palette += [(g, g, g) for g in range(1, 256 - SPLASH_COLOURS + 1)]
    return palette


class Rng:
    """A small fixed generator, so every run draws the same picture."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state * 1103515245 + 12345) % 2**31
        return self.state / 2**31


FONT = {
    "Q": [".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"],
    "u": [".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"],
    "o": [".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."],
    "r": [".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."],
    "v": [".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####"],
    "n": [".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#"],
    "e": [".....", ".....", ".###.", "#...#", "#####", "#....", ".###."],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "2": [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
}


def text_mask(text, scale, gap=1):
    """The set of pixels of a text in the 5 x 7 font, its width and height."""
    points, x = set(), 0
    for ch in text:
        for gy, line in enumerate(FONT[ch]):
            for gx, cell in enumerate(line):
                if cell == "#":
                    for dy in range(scale):
                        for dx in range(scale):
                            points.add((x + gx * scale + dx, gy * scale + dy))
        x += (5 + gap) * scale
    return points, x - gap * scale, 7 * scale


def blur(field, w, h, radius):
    """Box blur, run twice (close enough to a soft glow)."""
    for _ in range(2):
        for horizontal in (True, False):
            out = [[0.0] * w for _ in range(h)]
            for y in range(h):
                for x in range(w):
                    total, n = 0.0, 0
                    for k in range(-radius, radius + 1):
                        xx, yy = (x + k, y) if horizontal else (x, y + k)
                        if 0 <= xx < w and 0 <= yy < h:
                            total += field[yy][xx]
                        n += 1
                    out[y][x] = total / n
            field = out
    return field


def draw_text(px, owner, text, scale, top, fill, glow, fill_range):
    """Text with a vertical gradient and a soft glow of the same ramp."""
    points, width, height = text_mask(text, scale)
    left = (SPLASH_W - width) // 2
    pad = 8
    w, h = width + 2 * pad, height + 2 * pad
    field = [[0.0] * w for _ in range(h)]
    for x, y in points:
        field[y + pad][x + pad] = 1.0
    halo = blur(field, w, h, 3)
    low, high = fill_range
    for y in range(h):
        for x in range(w):
            sx, sy = left - pad + x, top - pad + y
            if not (0 <= sx < SPLASH_W and 0 <= sy < SPLASH_H):
                continue
            if field[y][x]:
                # Bright at the top of the letters, deeper towards the foot.
                t = high - (high - low) * (y - pad) / (height - 1)
                px[sy][sx] = fill.index(t)
                owner[sy][sx] = "text"
            elif halo[y][x] > 0.02 and owner[sy][sx] != "text":
                level = glow.index(min(low - 0.02, halo[y][x] * 0.9))
                if level:
                    px[sy][sx] = level
                    owner[sy][sx] = "text"


def globe_point(lat, lon, tilt, lon0):
    """Screen direction (x right, y up, z towards the viewer) of a place."""
    la, lo = math.radians(lat), math.radians(lon - lon0)
    x, y, z = math.cos(la) * math.sin(lo), math.sin(la), math.cos(la) * math.cos(lo)
    return x, y * math.cos(tilt) - z * math.sin(tilt), y * math.sin(tilt) + z * math.cos(tilt)


def splat(field, x, y, value, radius=1.1, core=1.0):
    """Adds an anti-aliased dot to a float field, keeping the brighter value;
    a core above 1 makes a disc with a solid middle and a soft edge."""
    for yy in range(int(y - radius), int(y + radius) + 2):
        for xx in range(int(x - radius), int(x + radius) + 2):
            if 0 <= xx < SPLASH_W and 0 <= yy < SPLASH_H:
                d = math.hypot(xx + 0.5 - x, yy + 0.5 - y)
                v = value * min(1.0, core * max(0.0, 1.0 - d / radius))
                if v > field[yy][xx]:
                    field[yy][xx] = v


def make_splash():
    w, h = SPLASH_W, SPLASH_H
    cx, cy, r = 145.0, 120.0, 80.0
    tilt, lon0 = math.radians(22), 10
    glow = [[0.0] * w for _ in range(h)]
    links = [[0.0] * w for _ in range(h)]

    # Atmosphere: a halo outside the rim and a limb glow just inside it,
    # brighter towards the upper left where the light comes from.
    for y in range(h):
        for x in range(w):
            dx, dy = x + 0.5 - cx, y + 0.5 - cy
            d = math.hypot(dx, dy)
            if d < 1:
                continue
            light = 0.6 + 0.4 * (-dx - dy) / (d * math.sqrt(2))
            fall = math.exp(-(d - r) / 6.0) if d >= r else math.exp(-(r - d) / 6.5)
            # The floor cuts the faintest fringe, which would only grey the sky.
            glow[y][x] = max(0.0, light * fall - 0.025) / 0.975

    def project(p):
        return cx + r * p[0], cy - r * p[1], p[2]

    def curve(points, front, back, field):
        for (x, y, z) in points:
            splat(field, x, y, front * (0.45 + 0.55 * z) if z >= 0 else back * (1 + z * 0.5))

    # Lines of latitude and longitude, sampled densely enough to look solid.
    for lat in range(-60, 61, 30):
        steps = int(2 * math.pi * r * 3)
        curve([project(globe_point(lat, 360 * i / steps, tilt, lon0)) for i in range(steps)],
              0.62, 0.16, glow)
    for lon in range(0, 360, 30):
        steps = int(math.pi * r * 3)
        curve([project(globe_point(-90 + 180 * i / steps, lon, tilt, lon0))
               for i in range(steps + 1)], 0.62, 0.16, glow)

    # A network of places joined by great-circle arcs.
    places = [(51, 0), (40, -74), (35, 139), (-33, 151), (-23, -46), (1, 104), (55, 37),
              (30, 31), (19, 73), (-34, 18), (34, -118), (60, -150), (64, -22), (39, 116),
              (6, 3), (-12, -77), (45, -75), (25, 55)]
    vecs = [globe_point(la, lo, 0, 0) for la, lo in places]
    for i, a in enumerate(vecs):
        for j in range(i + 1, len(vecs)):
            b = vecs[j]
            cos_ang = sum(p * q for p, q in zip(a, b))
            ang = math.acos(max(-1.0, min(1.0, cos_ang)))
            if ang > math.radians(58) or ang < 1e-3:
                continue
            steps = int(ang * r * 3) + 2
            pts = []
            for k in range(steps + 1):
                t = k / steps
                s0, s1 = math.sin((1 - t) * ang), math.sin(t * ang)
                p = [(s0 * u + s1 * v) / math.sin(ang) for u, v in zip(a, b)]
                # Arcs bulge a little off the surface, like routes in the air.
                lift = 1.0 + 0.06 * math.sin(math.pi * t)
                lat = math.degrees(math.asin(max(-1.0, min(1.0, p[1]))))
                lon = math.degrees(math.atan2(p[0], p[2]))
                q = globe_point(lat, lon, tilt, lon0)
                pts.append((cx + r * lift * q[0], cy - r * lift * q[1], q[2]))
            curve(pts, 0.8, 0.22, links)
    for la, lo in places:
        x, y, z = project(globe_point(la, lo, tilt, lon0))
        if z >= 0:
            splat(links, x, y, 1.0, 2.8, 1.6)
        else:
            splat(links, x, y, 0.3, 1.8)

    px = [[0] * w for _ in range(h)]
    owner = [[None] * w for _ in range(h)]
    for y in range(h):
        for x in range(w):
            link = LINKS.index(links[y][x])
            if link and links[y][x] >= glow[y][x] * 0.8:
                px[y][x], owner[y][x] = link, "globe"
            else:
                g = GLOW.index(glow[y][x])
                if g:
                    px[y][x], owner[y][x] = g, "globe"

    # Stars on the empty sky; every shade of the star ramp gets used.
    rng = Rng(20260)
    placed = 0
    while placed < 420:
        x, y = int(rng.next() * w), int(rng.next() * h)
        if any(px[yy][xx] for yy in range(max(0, y - 1), min(h, y + 2))
               for xx in range(max(0, x - 1), min(w, x + 2))):
            continue
        level = (placed % STARS.count + 1) / STARS.count
        px[y][x] = STARS.index(level)
        if level > 0.9 and rng.next() < 0.5:
            for xx, yy in ((x - 1, y), (x + 1, y), (x, y - 1), (x, y + 1)):
                if 0 <= xx < w and 0 <= yy < h:
                    px[yy][xx] = STARS.index(level * 0.45)
        placed += 1

    draw_text(px, owner, "Quorvane", 5, 232, GOLD, GOLD, (0.42, 1.0))
    draw_text(px, owner, "V2", 4, 286, EMBER, EMBER, (0.45, 1.0))
    return px


# --------------------------------------------------------------------------


def distinct(pixels):
    return len({v for row in pixels for v in row})


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "src", "resources")
    os.makedirs(out, exist_ok=True)

    def write(name, data):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)

    icon32, icon16 = make_icon32(), make_icon16()
    small = {"icon32.bmp": icon32, "icon16.bmp": icon16, "find.bmp": make_find(),
             "cancel.bmp": make_cancel(), "send.bmp": make_send()}
    for name, cv in small.items():
        assert cv.px[0][0] == MASK, name + " must have the mask colour in its corner"
        write(name, bmp_bytes(cv.px, PALETTE16, 4))
    write("quorvane.ico", ico_bytes([icon32.px, icon16.px]))
    for name, draw in (("find", make_find_scaled), ("cancel", make_cancel_scaled),
                       ("send", make_send_scaled)):
        for scale in (2, 3):
            cv = draw(scale)
            assert cv.px[0][0] == MASK, name + " must have the mask colour in its corner"
            write("%s@%dx.png" % (name, scale), png_bytes(cv.px, PALETTE16))

    # The desktop's icon theme: the two small icons as they are, larger ones drawn anew.
    os.makedirs(os.path.join(out, "icons"), exist_ok=True)
    themed = {16: icon16, 32: icon32}
    for size in (48, 64, 96, 128):
        themed[size] = make_icon_large(size)
    for size, cv in themed.items():
        write(os.path.join("icons", "quorvane-%d.png" % size), png_bytes(cv.px, PALETTE16))
    write(os.path.join("icons", "quorvane.svg"), svg_icon())

    splash = make_splash()
    used = distinct(splash)
    assert used == SPLASH_COLOURS, "splash uses %d colours, not %d" % (used, SPLASH_COLOURS)
    black = sum(row.count(0) for row in splash)
    assert black * 2 > SPLASH_W * SPLASH_H, "splash is not mostly black"
    write("splash.bmp", bmp_bytes(splash, splash_palette(), 8))
    print("splash: %d colours, %.0f%% black" % (used, 100.0 * black / (SPLASH_W * SPLASH_H)))


if __name__ == "__main__":
    main()
