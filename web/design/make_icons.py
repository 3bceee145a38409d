"""Draws the raster site icons (apple-touch-icon.png, favicon.ico) into the folder given.

The drawing is the logo of brand/favicon.svg: three tilted rings, six samples and the mode, white
on the brand colour. Pure standard library, so the build needs no image tools.
"""
import math
import struct
import sys
import zlib

BACKGROUND = (0x1F, 0x4E, 0x79)
RING_COLOURS = [(0xFF, 0xFF, 0xFF), (0xC9, 0xDD, 0xF2), (0x93, 0xBB, 0xE3)]
SAMPLE = (0xF2, 0xB1, 0x34)
RINGS = [(27, 15), (17.5, 9.5), (8, 4.5)]
SAMPLES = [(17, 44), (24, 31), (41, 35), (46, 20), (29, 45), (38, 25)]


def colour_at(x, y):
    """Colour of the point (x, y) of the 64 by 64 drawing, or None outside the rounded square."""
    r = 14
    cx, cy = min(max(x, r), 64 - r), min(max(y, r), 64 - r)
    if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
        return None
    colour = BACKGROUND
    # The rings are drawn rotated by -30 degrees about the centre: undo that on the point.
    a = math.radians(30)
    dx, dy = x - 32, y - 32
    u = dx * math.cos(a) - dy * math.sin(a)
    v = dx * math.sin(a) + dy * math.cos(a)
    for (rx, ry), ring in zip(RINGS, RING_COLOURS):
        f = (u / rx) ** 2 + (v / ry) ** 2 - 1
        grad = 2 * math.hypot(u / (rx * rx), v / (ry * ry)) or 1e-9
        if abs(f) / grad <= 1.6:
            colour = ring
    for sx, sy in SAMPLES:
        if (x - sx) ** 2 + (y - sy) ** 2 <= 2.6 ** 2:
            colour = SAMPLE
    if dx * dx + dy * dy <= 4.5 ** 2:
        colour = SAMPLE
    return colour


def draw(size):
    """RGBA rows of the icon at `size` pixels, 4 by 4 samples per pixel."""
    rows = []
    n = 4
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(n):
                for sx in range(n):
                    x = (px + (sx + 0.5) / n) * 64 / size
                    y = (py + (sy + 0.5) / n) * 64 / size
                    c = colour_at(x, y)
                    if c:
                        acc[0] += c[0]
                        acc[1] += c[1]
                        acc[2] += c[2]
                        acc[3] += 255
            covered = acc[3] // 255
            if covered:
                row += bytes([acc[0] // covered, acc[1] // covered, acc[2] // covered,
                              acc[3] // (n * n)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(size):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + row for row in draw(size))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(image, size):
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 6 + 16)
    return header + entry + image


def main():
    out = sys.argv[1]
    with open(out + "/apple-touch-icon.png", "wb") as f:
        f.write(png(180))
    with open(out + "/favicon.ico", "wb") as f:
        f.write(ico(png(32), 32))


if __name__ == "__main__":
    main()
