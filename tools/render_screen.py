#!/usr/bin/env python3
"""Renders a terminal capture (tmux capture-pane -p -e -N) as a PNG in the
look of a PC colour text screen, using a Linux console bitmap font (PSF).

    render_screen.py CAPTURE PNG --font FONT.psf[.gz]... [--cursor COL,ROW] [--scale N]

Only the standard library: the PNG is written by hand, one palette entry per
PC colour. Columns and rows of --cursor count from 0, as tmux reports them.
Each console font covers only part of code page 437, so several fonts of one
size may be given: a character takes its glyph from the first that has it.
"""

import argparse
import gzip
import struct
import sys
import zlib

COLUMNS, ROWS = 80, 25

# The sixteen PC text colours.
PALETTE = [
    (0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
    (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
    (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF),
]
DEFAULT_FG, DEFAULT_BG = 7, 0


def pc_colour(ansi):
    """ANSI colour 0-15 to PC colour: the red and blue bits trade places."""
    low = ansi & 7
    return ((low & 1) << 2 | (low & 2) | (low & 4) >> 2) | (ansi & 8)


def load_font(path):
    """Returns (width, height, {code point: glyph rows as ints})."""
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        data = f.read()
    glyphs = {}
    if data[:2] == b"\x36\x04":  # PSF1: 8 pixels wide
        mode, height = data[2], data[3]
        count = 512 if mode & 1 else 256
        width, size, offset = 8, height, 4
        bitmaps = [data[offset + i * size:offset + (i + 1) * size] for i in range(count)]
        table = data[offset + count * size:]
        if mode & 2:
            position, index = 0, 0
            while position + 1 < len(table) and index < count:
                (unit,) = struct.unpack_from("<H", table, position)
                position += 2
                if unit == 0xFFFF:
                    index += 1
                elif unit != 0xFFFE:
                    glyphs.setdefault(unit, bitmaps[index])
    elif data[:4] == b"\x72\xb5\x4a\x86":  # PSF2
        _, header, flags, count, size, height, width = struct.unpack_from("<7I", data, 4)
        bitmaps = [data[header + i * size:header + (i + 1) * size] for i in range(count)]
        if flags & 1:
            table = data[header + count * size:]
            for index, entry in enumerate(table.split(b"\xff")[:count]):
                singles = entry.split(b"\xfe")[0]
                for ch in singles.decode("utf-8", "replace"):
                    glyphs.setdefault(ord(ch), bitmaps[index])
    else:
        sys.exit(f"{path}: not a PSF font")
    row_bytes = (width + 7) // 8
    rows = {}
    for code, bitmap in glyphs.items():
        rows[code] = [int.from_bytes(bitmap[r * row_bytes:(r + 1) * row_bytes], "big")
                      for r in range(height)]
    return width, height, rows


def merge_fonts(paths):
    width, height, glyphs = load_font(paths[0])
    for path in paths[1:]:
        more_width, more_height, more = load_font(path)
        if (more_width, more_height) != (width, height):
            sys.exit(f"{path}: {more_width}x{more_height}, not {width}x{height}")
        for code, rows in more.items():
            glyphs.setdefault(code, rows)
    return width, height, glyphs


def parse_capture(text):
    """Cells as (character, fg, bg) from text with SGR escape sequences."""
    cells = [[(" ", DEFAULT_FG, DEFAULT_BG)] * COLUMNS for _ in range(ROWS)]
    fg, bg, bold, reverse = None, None, False, False
    for row, line in enumerate(text.split("\n")[:ROWS]):
        column, i = 0, 0
        while i < len(line):
            if line[i] == "\x1b" and line[i + 1:i + 2] == "[":
                end = i + 2
                while end < len(line) and not ("@" <= line[end] <= "~"):
                    end += 1
                if line[end:end + 1] == "m":
                    fg, bg, bold, reverse = apply_sgr(line[i + 2:end], fg, bg, bold, reverse)
                i = end + 1
                continue
            if column < COLUMNS:
                shown_fg = DEFAULT_FG if fg is None else fg
                if bold and shown_fg < 8:
                    shown_fg += 8
                shown_bg = DEFAULT_BG if bg is None else bg
                if reverse:
                    shown_fg, shown_bg = shown_bg, shown_fg
                cells[row][column] = (line[i], shown_fg, shown_bg)
            column += 1
            i += 1
    return cells


def apply_sgr(parameters, fg, bg, bold, reverse):
    codes = [int(p) if p.isdigit() else 0 for p in parameters.replace(":", ";").split(";")]
    i = 0
    while i < len(codes):
        code = codes[i]
        if code == 0:
            fg, bg, bold, reverse = None, None, False, False
        elif code == 1:
            bold = True
        elif code == 22:
            bold = False
        elif code == 7:
            reverse = True
        elif code == 27:
            reverse = False
        elif 30 <= code <= 37:
            fg = pc_colour(code - 30)
        elif 90 <= code <= 97:
            fg = pc_colour(code - 90 + 8)
        elif code == 39:
            fg = None
        elif 40 <= code <= 47:
            bg = pc_colour(code - 40)
        elif 100 <= code <= 107:
            bg = pc_colour(code - 100 + 8)
        elif code == 49:
            bg = None
        elif code in (38, 48) and i + 1 < len(codes):
            if codes[i + 1] == 5 and i + 2 < len(codes):
                value = codes[i + 2]
                colour = pc_colour(value) if value < 16 else DEFAULT_FG
                if code == 38:
                    fg = colour
                else:
                    bg = colour
                i += 2
            elif codes[i + 1] == 2:
                i += 4
        # Blink, underline and the rest do not change a still picture.
        i += 1
    return fg, bg, bold, reverse


def render(cells, font, cursor, scale):
    width, height, glyphs = font
    blank = [0] * height
    pixels = []
    for row in range(ROWS):
        for y in range(height):
            line = bytearray()
            for column in range(COLUMNS):
                ch, fg, bg = cells[row][column]
                bits = glyphs.get(ord(ch), glyphs.get(ord("?"), blank))[y]
                if cursor == (column, row) and y >= height - 2:
                    # An underline cursor in the terminal's own colour.
                    bits, fg = (1 << ((width + 7) // 8) * 8) - 1, DEFAULT_FG
                for x in range(width):
                    lit = bits >> (((width + 7) // 8) * 8 - 1 - x) & 1
                    line.extend([fg if lit else bg] * scale)
            pixels.extend([bytes(line)] * scale)
    return COLUMNS * width * scale, ROWS * height * scale, pixels


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    raw = b"".join(b"\x00" + row for row in rows)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0))
    png += chunk(b"PLTE", b"".join(bytes(rgb) for rgb in PALETTE))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("capture")
    parser.add_argument("png")
    parser.add_argument("--font", required=True, action="append")
    parser.add_argument("--cursor", help="COL,ROW from 0; no cursor when left out")
    parser.add_argument("--scale", type=int, default=1)
    args = parser.parse_args()
    with open(args.capture, encoding="utf-8") as f:
        cells = parse_capture(f.read())
    cursor = tuple(int(v) for v in args.cursor.split(",")) if args.cursor else None
    write_png(args.png, *render(cells, merge_fonts(args.font), cursor, args.scale))


if __name__ == "__main__":
    main()
