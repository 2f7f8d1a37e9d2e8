"""Tells whether a picture in an image was blown up from half its size.
Blown up pixel by pixel, its pixels come in 2 x 2 blocks of one colour;
blown up smoothly, its edges are ramps, not steps. Reads a binary PPM (P6)
from the file named first, looks at the part that differs from the image's
most common colour (the background) and prints, for each of the four ways to
lay a grid of 2 x 2 blocks over it, how many blocks hold more than one colour,
and how many of the changes between neighbouring pixels are steps (a channel
changing by 192 or more) rather than ramps. The pictures are drawn from a
16-colour palette, so that drawn at full resolution most changes are steps.
Exits 3 when some grid finds no mixed block or fewer than half the changes
are steps (blown up), 2 when there is no picture, 0 when the picture is drawn
at its full resolution. Standard library only."""

import collections
import sys


def read_ppm(path):
    data = open(path, "rb").read()
    fields, pos = [], 0
    while len(fields) < 4:
        if pos >= len(data):
            raise ValueError(path + " is no PPM")
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while end < len(data) and not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    magic, width, height, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    assert magic == b"P6" and maxval == 255, "a PPM of 8-bit channels is needed"
    pixels = data[pos + 1:]
    rows = [[pixels[(y * width + x) * 3:(y * width + x) * 3 + 3] for x in range(width)]
            for y in range(height)]
    return width, height, rows


def main():
    width, height, rows = read_ppm(sys.argv[1])
    background = collections.Counter(p for row in rows for p in row).most_common(1)[0][0]
    inked = [(x, y) for y in range(height) for x in range(width) if rows[y][x] != background]
    if len(inked) < 64:
        print("no picture: %d pixels differ from the background" % len(inked))
        return 2
    x0, x1 = min(x for x, _ in inked), max(x for x, _ in inked)
    y0, y1 = min(y for _, y in inked), max(y for _, y in inked)
    blown = False
    for oy in (0, 1):
        for ox in (0, 1):
            mixed = 0
            for y in range(y0 - 2 + oy, y1 + 1, 2):
                for x in range(x0 - 2 + ox, x1 + 1, 2):
                    block = {rows[j][i] for j in (y, y + 1) for i in (x, x + 1)
                             if 0 <= i < width and 0 <= j < height}
                    mixed += len(block) > 1
            print("grid at +%d,+%d: %d blocks of more than one colour" % (ox, oy, mixed))
            blown = blown or mixed == 0
    steps = ramps = 0
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            for i, j in ((x + 1, y), (x, y + 1)):
                if i > x1 or j > y1:
                    continue
                change = max(abs(a - b) for a, b in zip(rows[y][x], rows[j][i]))
                if change >= 192:
                    steps += 1
                elif change > 0:
                    ramps += 1
    print("changes between neighbours: %d steps, %d ramps" % (steps, ramps))
    blown = blown or steps < ramps
    return 3 if blown else 0


if __name__ == "__main__":
    sys.exit(main())
