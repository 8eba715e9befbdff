#!/usr/bin/env python3
"""Draws Volleytapper's icon and writes it as a Windows .ico file.

    make_icon.py OUT.ico [--png DIR]

A computer mouse, seen from above, whose left button glows orange, with three
strokes of motion beside it: rapid fire on the left button. Shapes are
described in a unit square and sampled 4 x 4 times per pixel, so each size
is drawn for itself rather than scaled; the outline keeps at least one pixel
at 16 x 16. Each image is a 32-bit bottom-up DIB with alpha, followed by a
1-bit AND mask, as Windows stores icons.
"""
import math
import struct
import sys
import zlib

SIZES = (64, 48, 32, 16)
SUPERSAMPLE = 4

OUTLINE = (38, 38, 46)
BODY = (236, 238, 242)
BODY_SHADE = (200, 204, 212)
FIRE = (255, 92, 28)
FIRE_LIGHT = (255, 176, 64)
STROKE = (255, 150, 20)


def rounded_box(x, y, left, top, right, bottom, radius):
    """Signed distance to a rounded rectangle: negative inside."""
    cx, cy = (left + right) / 2, (top + bottom) / 2
    hx, hy = (right - left) / 2 - radius, (bottom - top) / 2 - radius
    dx, dy = abs(x - cx) - hx, abs(y - cy) - hy
    outside = math.hypot(max(dx, 0.0), max(dy, 0.0))
    return outside + min(max(dx, dy), 0.0) - radius


def segment(x, y, ax, ay, bx, by):
    """Distance to the segment from a to b."""
    px, py, vx, vy = x - ax, y - ay, bx - ax, by - ay
    t = max(0.0, min(1.0, (px * vx + py * vy) / (vx * vx + vy * vy)))
    return math.hypot(px - t * vx, py - t * vy)


def sample(x, y, size):
    """Colour and coverage (0 or 1) of one sub-sample at (x, y) in the unit square."""
    pixel = 1.0 / size
    line = max(pixel, 0.045)  # outline width: at least one pixel
    # At 16 pixels the strokes would blur into the body: the mouse alone,
    # larger, with its orange button, reads better there.
    small = size <= 16
    # At 16 pixels every edge and seam lies on the pixel grid, so they stay sharp.
    body_left, body_top, body_right, body_bottom = (3 / 16, 0.0, 14 / 16, 1.0) if small else (0.34, 0.10, 0.94, 0.96)
    body = rounded_box(x, y, body_left, body_top, body_right, body_bottom, 0.27)
    split_y = 7.5 / 16 if small else 0.46
    split_x = (body_left + body_right) / 2

    # Three strokes of motion to the left of the left button, thick enough to
    # survive at 16 pixels.
    stroke = max(1.2 * pixel, 0.05)
    strokes = () if small else (
        (0.05, 0.20, 0.24, 0.27),
        (0.03, 0.40, 0.25, 0.40),
        (0.05, 0.60, 0.24, 0.53),
    )
    for ax, ay, bx, by in strokes:
        d = segment(x, y, ax, ay, bx, by)
        if d < stroke / 2:
            return STROKE
        if d < stroke / 2 + pixel * 0.9:
            return OUTLINE

    if body > 0:
        return None
    if body > -line:
        return OUTLINE
    # The seams between the buttons and the body.
    seam = line if small else line * 0.75
    if y < split_y and abs(x - split_x) < seam / 2:
        return OUTLINE
    if abs(y - split_y) < seam / 2:
        return OUTLINE
    if y < split_y and x < split_x:
        # The firing button: lighter towards its upper-left corner.
        glow = max(0.0, 1.0 - math.hypot(x - body_left - 0.1, y - body_top - 0.12) / 0.22)
        return tuple(round(f + (l - f) * glow) for f, l in zip(FIRE, FIRE_LIGHT))
    if x > body_right - 0.16 and y > split_y:
        return BODY_SHADE
    return BODY


def render(size):
    """Rows of (r, g, b, a), top row first."""
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = covered = 0
            for sy in range(n):
                for sx in range(n):
                    colour = sample((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size, size)
                    if colour is None:
                        continue
                    covered += 1
                    r, g, b = r + colour[0], g + colour[1], b + colour[2]
            if covered == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((r // covered, g // covered, b // covered, round(255 * covered / (n * n))))
        rows.append(row)
    return rows


def dib(rows):
    """A 32-bit icon image: header (height doubled for the mask), colour, AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(struct.pack("<BBBB", b, g, r, a) for row in reversed(rows) for r, g, b, a in row)
    mask_stride = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + colour + bytes(mask)


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def png(rows):
    raw = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in rows)
    size = len(rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main(argv):
    if len(argv) not in (2, 4) or (len(argv) == 4 and argv[2] != "--png"):
        sys.exit(__doc__)
    rendered = [(size, render(size)) for size in SIZES]
    with open(argv[1], "wb") as f:
        f.write(ico([(size, dib(rows)) for size, rows in rendered]))
    if len(argv) == 4:
        for size, rows in rendered:
            with open(f"{argv[3]}/icon-{size}.png", "wb") as f:
                f.write(png(rows))


if __name__ == "__main__":
    main(sys.argv)
