#!/usr/bin/env python3
"""Builds the game's ANSI art pieces and writes them as game/art/*.b64.

The fixed pieces (board frame, cell faces, spawn frames) are built from their
layout rules below. The free pieces are built from the readable sources in
tools/art/: letter fonts (fonts.txt), the eagle (eagle.txt) and the text pages
(texts.txt). Edit those, run this script, rebuild.

    python3 tools/art/make_art.py [NAME...]  write every piece (or the named ones)
    python3 tools/art/make_art.py --check    fail if a written piece is stale
    python3 tools/art/make_art.py --sizes    print each piece's length
    python3 tools/art/make_art.py --preview NAME
                                             show a piece on a UTF-8 terminal

NAME is a file name of game/art without .b64. build/show_art shows the pieces
as compiled into the game, drawn through the door's own ANSI screen.

Every piece keeps to the same small ANSI vocabulary (SGR 0, 1, 5, 30-37,
40-47, save/restore cursor, cursor down, cursor right) and never contains a
pipe or a backtick, so the door writes it through unchanged.
"""

import base64
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
ART_DIR = os.path.join(ROOT, "game", "art")

ESC = "\x1b"

# PC colours.
BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, GREY = range(8)
DARK_GREY, LIGHT_BLUE, LIGHT_GREEN, LIGHT_CYAN, LIGHT_RED, LIGHT_MAGENTA, YELLOW, WHITE = range(8, 16)
# PC colour 0-7 to ANSI colour digit.
ANSI_DIGIT = [0, 4, 2, 6, 1, 5, 3, 7]


def cp437(text):
    """Glyphs to code page 437 bytes; the sun glyph stands for code 15."""
    out = bytearray()
    for ch in text:
        if ch == "\u263c":
            out.append(15)
        else:
            out += ch.encode("cp437")
    return bytes(out)


def glyph(byte):
    if byte == 15:
        return "\u263c"
    return bytes([byte]).decode("cp437")


# --------------------------------------------------------------------------
# Attributes and SGR

class Attr:
    """Foreground 0-15, background 0-7, blink."""

    __slots__ = ("fg", "bg", "blink")

    def __init__(self, fg=GREY, bg=BLACK, blink=False):
        self.fg, self.bg, self.blink = fg, bg, blink

    def __eq__(self, other):
        return (self.fg, self.bg, self.blink) == (other.fg, other.bg, other.blink)

    def __repr__(self):
        return "Attr(%d,%d,%s)" % (self.fg, self.bg, self.blink)


DEFAULT = Attr()


def sgr_full(a):
    """A sequence that sets attribute a from any state."""
    params = ["0"]
    if a.fg >= 8:
        params.append("1")
    if a.fg % 8 != GREY:
        params.append("3%d" % ANSI_DIGIT[a.fg % 8])
    if a.bg != BLACK:
        params.append("4%d" % ANSI_DIGIT[a.bg])
    if a.blink:
        params.append("5")  # after the colour, which clears blink on some screens
    return ESC + "[" + ";".join(params) + "m"


def sgr_change(cur, a):
    """The shortest of our forms that takes cur to a ("" if nothing to do)."""
    if cur == a:
        return ""
    if (cur.fg >= 8 and a.fg < 8) or (cur.blink and not a.blink):
        return sgr_full(a)
    params = []
    if a.fg >= 8 and cur.fg < 8:
        params.append("1")
    fg_changed = a.fg % 8 != cur.fg % 8
    if fg_changed:
        params.append("3%d" % ANSI_DIGIT[a.fg % 8])
    if a.bg != cur.bg:
        params.append("4%d" % ANSI_DIGIT[a.bg])
    if a.blink and (not cur.blink or fg_changed):
        params.append("5")
    if not params:
        return ""
    partial = ESC + "[" + ";".join(params) + "m"
    full = sgr_full(a)
    return full if len(full) <= len(partial) else partial


# --------------------------------------------------------------------------
# The 80x25 canvas of the large pieces

COLUMNS, ROWS = 80, 25


class Canvas:
    def __init__(self):
        self.cells = [[None] * COLUMNS for _ in range(ROWS)]  # (glyph, Attr) or None

    def put(self, col, row, ch, attr):
        """1-based column and row."""
        if not (1 <= col < COLUMNS and 1 <= row <= ROWS):
            raise ValueError("cell (%d, %d) outside the drawable area" % (col, row))
        self.cells[row - 1][col - 1] = (ch, attr)

    def get(self, col, row):
        if 1 <= col <= COLUMNS and 1 <= row <= ROWS:
            return self.cells[row - 1][col - 1]
        return None

    def text(self, col, row, text, attr):
        for i, ch in enumerate(text):
            if ch != "\0":
                self.put(col + i, row, ch, attr)

    def markup(self, col, row, text, colours, start):
        """Text with {X} colour switches, X a key of colours."""
        attr = colours[start]
        pos = col
        for part in re.split(r"(\{[A-Za-z]\})", text):
            if re.fullmatch(r"\{[A-Za-z]\}", part):
                attr = colours[part[1]]
                continue
            self.text(pos, row, part, attr)
            pos += len(part)
        return pos

    def used_rows(self):
        return [r + 1 for r in range(ROWS) if any(self.cells[r])]

    def bounds(self):
        cols = [c + 1 for r in range(ROWS) for c in range(COLUMNS) if self.cells[r][c]]
        rows = self.used_rows()
        return min(cols), max(cols), min(rows), max(rows)


def blank_on_black(cell):
    return cell is None or (cell[0] == " " and cell[1].bg == BLACK and not cell[1].blink)


def encode_large(canvas, last_row=None, end_with_crlf=False):
    """Plain rows from (1, 1) joined by CR LF, blanks on black skipped."""
    if last_row is None:
        last_row = max(canvas.used_rows())
    out = ESC + "[0m"
    cur = Attr()
    for row in range(1, last_row + 1):
        if row > 1:
            out += "\r\n"
        cells = canvas.cells[row - 1]
        last = max([i for i, c in enumerate(cells) if not blank_on_black(c)] or [-1])
        skip = 0
        for i in range(last + 1):
            cell = cells[i]
            if blank_on_black(cell):
                skip += 1
                continue
            if skip:
                out += ESC + "[" + ("%d" % skip if skip > 1 else "") + "C"
                skip = 0
            ch, attr = cell
            if ch == " ":
                # Only the background of a blank shows.
                want = Attr(cur.fg, attr.bg, cur.blink)
            else:
                want = attr
            out += sgr_change(cur, want)
            cur = want
            out += ch
    out += ESC + "[0m"
    if end_with_crlf:
        out += "\r\n"
    return cp437(out)


# --------------------------------------------------------------------------
# Cell pieces: 17 x 5, drawn at a cell origin

CELL_W, CELL_H = 17, 5
DOT, HLINE, VLINE = "\u00b7", "\u2500", "\u2502"
UPPER, LOWER, FULL = "\u2580", "\u2584", "\u2588"


def cell_rows_to_bytes(head, rows, tail=ESC + "[0m"):
    """head, row 0, then each further row reached again from the saved origin."""
    out = head + rows[0]
    for n in range(1, len(rows)):
        out += "\r\n" + ESC + "[u" + ESC + "[" + ("%d" % n if n > 1 else "") + "B" + rows[n]
    return cp437(out + tail)


def outline_rows(side_extra=""):
    top = DOT + HLINE * 15 + DOT
    side = VLINE + side_extra + " " * 15 + VLINE
    return [top, side, side, side, top]


def board_frame():
    outline = outline_rows()
    rows = []
    for band in range(4):
        if band:
            rows.append("")
        for r in range(CELL_H):
            rows.append("   " + "  ".join([outline[r]] * 4))
    return cp437(ESC + "[1m" + "\r\n".join(rows))


def empty_face():
    return cell_rows_to_bytes(ESC + "[1m" + ESC + "[s", outline_rows(side_extra=ESC + "[1m"))


# The digit shapes, rows 0-3, "." for a blank.
DIGITS = {
    "0": [".\u2584\u2584", "\u2588.\u2588", "\u2588.\u2588", "\u2588\u2584\u2580"],
    "1": [".\u2584.", "\u2580\u2588.", ".\u2588.", "\u2584\u2588\u2584"],
    "2": ["\u2584\u2584.", "..\u2588", "\u2584\u2580.", "\u2580\u2584\u2584"],
    "3": ["\u2584\u2584.", "..\u2588", ".\u2580\u2584", "\u2584\u2584\u2580"],
    "4": ["\u2584..", "\u2588.\u2588", "\u2580\u2580\u2588", "..\u2588"],
    "5": ["\u2584\u2584\u2584", "\u2588..", ".\u2580\u2584", "\u2584\u2584\u2580"],
    "6": [".\u2584.", "\u2588.\u2580", "\u2588\u2580\u2584", "\u2580\u2584\u2580"],
    "8": ["\u2584\u2584.", "\u2588.\u2588", "\u2584\u2580\u2584", "\u2580\u2584\u2588"],
}
FACE_VALUES = [None, 2, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048]


def bare_face_grid():
    grid = [[" "] * CELL_W for _ in range(CELL_H)]
    for r in (0, 4):
        grid[r][0] = grid[r][16] = DOT
    return grid


def value_face(index):
    grid = bare_face_grid()
    if index:
        digits = str(FACE_VALUES[index])
        first = 9 - 2 * len(digits)  # the group is centred on column 8
        for k, d in enumerate(digits):
            for r in range(4):
                for j, ch in enumerate(DIGITS[d][r]):
                    if ch != ".":
                        grid[r][first + 4 * k + j] = ch
    colour, save = ESC + "[1;44m", ESC + "[s"
    head = save + colour if index == 1 else colour + save
    return cell_rows_to_bytes(head, ["".join(r) for r in grid])


# Spawn frames. Cells are (glyph, attr) or None for a cell the frame leaves.
BOX = Attr(WHITE, BLUE)
HOLE = Attr(GREY, BLACK)


def box_cell(c0, c1, r0, r1, r, c):
    if not (r0 <= r <= r1 and c0 <= c <= c1):
        return None
    if r in (r0, r1):
        return (DOT if c in (c0, c1) else HLINE, BOX)
    return (VLINE if c in (c0, c1) else " ", BOX)


def spawn_grid(frame):
    blank = (" ", HOLE)
    if frame == 1:
        # Clear the sides and the bottom of the empty outline, keep its top.
        grid = [[None] * CELL_W] + [[blank] * CELL_W for _ in range(4)]
        grid[2][8] = ("\u263c", BOX)
        return grid
    if frame == 2:
        grid = [[box_cell(7, 9, 1, 3, r, c) or blank for c in range(CELL_W)] for r in range(CELL_H)]
        return grid
    width = 2 * frame - 3  # frame 3 is 3 wide, frame 10 the whole 17
    c0 = (CELL_W - width) // 2
    return [[box_cell(c0, c0 + width - 1, 0, 4, r, c) or blank for c in range(CELL_W)]
            for r in range(CELL_H)]


def spawn_frame(frame):
    if frame == 11:
        return value_face(0)
    grid = spawn_grid(frame)
    first = next(cell for row in grid for cell in row if cell)
    head = sgr_full(first[1]) + ESC + "[s"
    cur = first[1]
    rows = []
    for row in grid:
        text, skip = "", 0
        for cell in row:
            if cell is None:
                skip += 1
                continue
            if skip:
                text += ESC + "[%dC" % skip
                skip = 0
            ch, attr = cell
            text += sgr_change(cur, attr)
            cur = attr
            text += ch
        rows.append(text)
    return cell_rows_to_bytes(head, rows)


# --------------------------------------------------------------------------
# Sources: fonts.txt, eagle.txt, texts.txt

def read_sections(name):
    """A file of "== key" sections; {key: [lines]}, trailing blank lines dropped.

    A line that starts with "# " is a comment wherever it stands (no letter
    row or picture row starts with a hash and a space).
    """
    sections, key = {}, None
    with open(os.path.join(HERE, name), encoding="utf-8") as f:
        for line in f.read().split("\n"):
            if line.startswith("# "):
                continue
            if line.startswith("== "):
                key = line[3:].strip()
                sections[key] = []
            elif key is not None:
                sections[key].append(line)
    for lines in sections.values():
        while lines and lines[-1] == "":
            lines.pop()
    return sections


def load_marks(font):
    """{letter: rows} of one font of fonts.txt, the raw characters of each letter."""
    letters = {}
    for key, lines in read_sections("fonts.txt").items():
        name, _, letter = key.partition(" ")
        if name == font:
            letters[letter] = lines
    return letters


def load_font(font):
    """Like load_marks, but each letter a bitmap: rows of bools."""
    return {letter: [[ch == "#" for ch in line] for line in lines]
            for letter, lines in load_marks(font).items()}


def bitmap_size(bitmap):
    return max(len(r) for r in bitmap), len(bitmap)


def px(bitmap, x, y):
    if 0 <= y < len(bitmap) and 0 <= x < len(bitmap[y]):
        return bitmap[y][x]
    return False


def word_bitmap(font, word, gap):
    """The letters side by side, gap blank columns between them."""
    glyphs = [font[ch] for ch in word]
    height = max(len(g) for g in glyphs)
    rows = [[] for _ in range(height)]
    for i, g in enumerate(glyphs):
        w, _ = bitmap_size(g)
        for y in range(height):
            rows[y] += [px(g, x, y) for x in range(w)]
            if i + 1 < len(glyphs):
                rows[y] += [False] * gap
    return rows


def half_blocks(canvas, col, row, pixels):
    """pixels: rows of colours 0-15 or None, two pixel rows to a screen row.

    A cell whose halves differ needs one colour as background, and only the
    dark colours 0-7 can be one, so the dark half goes there.
    """
    height = len(pixels)
    width = max(len(r) for r in pixels)

    def at(x, y):
        return pixels[y][x] if y < height and x < len(pixels[y]) else None

    for y in range(0, height, 2):
        for x in range(width):
            top, bottom = at(x, y), at(x, y + 1)
            if top is None and bottom is None:
                continue
            if top == bottom:
                cell = (FULL, Attr(top))
            elif bottom is None:
                cell = (UPPER, Attr(top))
            elif top is None:
                cell = (LOWER, Attr(bottom))
            elif bottom < 8:
                cell = (UPPER, Attr(top, bottom))
            elif top < 8:
                cell = (LOWER, Attr(bottom, top))
            else:
                raise ValueError("two bright halves in one cell at pixel (%d, %d)" % (x, y))
            canvas.put(col + x, row + y // 2, cell[0], cell[1])


def centred_col(width):
    return (COLUMNS - width) // 2 + 1


def version(canvas, col, row, fg):
    canvas.text(col, row, "v1.01", Attr(fg))


# --------------------------------------------------------------------------
# Title screens

def title1():
    """Red block letters, bright red tops, a thin blue shade down their right edges."""
    font = load_font("big")
    bm = word_bitmap(font, "KAVRO", 3)
    w, h = bitmap_size(bm)
    col = 76 - w
    pixels = [[None] * (w + 1) for _ in range(h)]
    for y in range(h):
        for x in range(w):
            if px(bm, x, y):
                pixels[y][x] = LIGHT_RED if y < 2 or not px(bm, x, y - 2) else RED
    c = Canvas()
    half_blocks(c, col, 5, pixels)
    # The shade: a half cell of blue against every right edge.
    for y in range(0, h, 2):
        for x in range(w):
            if (px(bm, x, y) or px(bm, x, y + 1)) and not (px(bm, x + 1, y) or px(bm, x + 1, y + 1)):
                c.put(col + x + 1, 5 + y // 2, "\u258c", Attr(BLUE))
    c.text(col, 11, DOT * (w + 1 - 6), Attr(WHITE))
    version(c, 72, 11, RED)
    return encode_large(c)


def title2():
    """Five blue tiles with dotted corners, a red letter on each."""
    letters = load_marks("tile")
    c = Canvas()
    tile = Attr(WHITE, BLUE)
    ink = Attr(RED, BLUE)
    for i, letter in enumerate("KAVRO"):
        left = 7 + i * 14
        for r in range(8):
            c.text(left, 3 + r, " " * 12, tile)
        for x, y in ((0, 0), (11, 0), (0, 7), (11, 7)):
            c.put(left + x, 3 + y, DOT, tile)
        for r, line in enumerate(letters[letter]):
            for x, ch in enumerate(line):
                if ch != " ":
                    c.put(left + 1 + x, 4 + r, ch, ink)
    version(c, 66, 11, RED)
    return encode_large(c)


TALL_MARKS = {"#": FULL, "^": UPPER, ",": LOWER, ":": "\u2591"}


def title3():
    """Tall magenta block letters with shaded notches."""
    letters = load_marks("tall")
    c = Canvas()
    x = 6
    for letter in "KAVRO":
        lines = letters[letter]
        for r, line in enumerate(lines):
            for i, ch in enumerate(line):
                if ch != " ":
                    c.put(x + i, 3 + r, TALL_MARKS[ch], Attr(MAGENTA))
        x += max(len(line) for line in lines) + 2
    version(c, 69, 12, MAGENTA)
    return encode_large(c)


def title4():
    """Ragged letters, dark red above and light red below, a grey and cyan shadow."""
    font = load_font("rag")
    bm = word_bitmap(font, "KAVRO", 2)
    w, h = bitmap_size(bm)
    col, row = 8, 3
    c = Canvas()
    # The shadow first: the letters cast it down and to the right.
    for y in range(h + 1):
        for x in range(w + 3):
            if px(bm, x, y):
                continue
            if px(bm, x - 1, y - 1):
                c.put(col + x, row + y, "\u2593", Attr(DARK_GREY))
            elif px(bm, x - 2, y - 2) or px(bm, x - 1, y - 2) or px(bm, x - 2, y - 1):
                c.put(col + x, row + y, "\u2591", Attr(CYAN))
    for y in range(h):
        colour = RED if y < h // 2 else LIGHT_RED
        for x in range(w):
            if not px(bm, x, y):
                continue
            ch = FULL
            # Bite into the edges in a fixed pattern, so they look torn.
            wear = (x * 5 + y * 3) % 7
            if not px(bm, x, y - 1) and wear < 2:
                ch = LOWER
            elif not px(bm, x, y + 1) and wear < 2:
                ch = UPPER
            elif not px(bm, x - 1, y) and wear == 3:
                ch = "\u2590"
            elif not px(bm, x + 1, y) and wear == 4:
                ch = "\u258c"
            elif wear == 6 and px(bm, x - 1, y) and px(bm, x + 1, y):
                ch = "\u2593"
            c.put(col + x, row + y, ch, Attr(colour))
    version(c, 60, 12, LIGHT_RED)
    return encode_large(c)


# Box-drawing glyphs by the lines that leave a lattice point (up, down, left,
# right): horizontal lines double, vertical lines single.
BOX_JOIN = {
    (0, 0, 1, 1): "\u2550", (1, 1, 0, 0): "\u2502",
    (0, 1, 0, 1): "\u2552", (0, 1, 1, 0): "\u2555",
    (1, 0, 0, 1): "\u2558", (1, 0, 1, 0): "\u255b",
    (1, 1, 0, 1): "\u255e", (1, 1, 1, 0): "\u2561",
    (0, 1, 1, 1): "\u2564", (1, 0, 1, 1): "\u2567",
    (1, 1, 1, 1): "\u256a",
}


def outline_letter(canvas, col, row, bm, line_attr, fill):
    """Traces the pixel edges of bm in box lines; fill shades the inside.

    Lattice point (i, j), a pixel corner, sits at screen (col + 2j, row + i);
    the cell after it in the row carries a horizontal edge or the fill.
    """
    w, h = bitmap_size(bm)

    def vertical(i, j):  # the edge from lattice row i to i + 1 at lattice column j
        return px(bm, j - 1, i) != px(bm, j, i)

    def horizontal(i, j):  # the edge from lattice column j to j + 1 at lattice row i
        return px(bm, j, i - 1) != px(bm, j, i)

    for i in range(h + 1):
        for j in range(w + 1):
            key = (vertical(i - 1, j), vertical(i, j), horizontal(i, j - 1), horizontal(i, j))
            key = tuple(int(k) for k in key)
            if any(key):
                canvas.put(col + 2 * j, row + i, BOX_JOIN[key], line_attr)
            elif px(bm, j, i) and px(bm, j - 1, i):
                canvas.put(col + 2 * j, row + i, fill[0], fill[1])
            if j < w:
                if horizontal(i, j):
                    canvas.put(col + 2 * j + 1, row + i, "\u2550", line_attr)
                elif px(bm, j, i):
                    canvas.put(col + 2 * j + 1, row + i, fill[0], fill[1])


def title5():
    """Outline letters in box lines, shaded blue inside, red rules between them."""
    font = load_font("line")
    c = Canvas()
    x = 8
    for i, letter in enumerate("KAVRO"):
        bm = font[letter]
        w, h = bitmap_size(bm)
        outline_letter(c, x, 4, bm, Attr(WHITE), ("\u2592", Attr(BLUE)))
        x += 2 * w + 1
        if i < 4:
            for r in range(4, 4 + h + 1):
                c.put(x + 1, r, "\u2551", Attr(RED))
            x += 3
    # A band of blue shade under the name, up to the version mark.
    for col in range(8, 59):
        c.put(col, 11, "\u2591" if col % 2 else "\u2592", Attr(BLUE))
    version(c, 61, 11, WHITE)
    return encode_large(c)


# --------------------------------------------------------------------------
# Win, lose, credits, help

def win_screen():
    """CONGRATS! in blinking bright yellow faces with brown depth."""
    font = load_font("win")
    bm = word_bitmap(font, "CONGRATS!", 1)
    w, h = bitmap_size(bm)
    col = 9 + (64 - (w + 1)) // 2
    face = Attr(YELLOW, BLACK, True)
    c = Canvas()
    for y in range(h + 1):
        for x in range(w + 1):
            if px(bm, x, y):
                # The bottom of every stroke shows its brown underside.
                if px(bm, x, y + 1):
                    c.put(col + x, 2 + y, FULL, face)
                else:
                    c.put(col + x, 2 + y, UPPER, Attr(YELLOW, BROWN, True))
            elif px(bm, x - 1, y - 1):
                c.put(col + x, 2 + y, "\u2592", Attr(BLACK, BROWN))
    return encode_large(c, last_row=11, end_with_crlf=True)


def picture(canvas, col, row, name):
    """A picture source: a legend of pens ("KEY GLYPH FG BG") and the picture,
    one character a cell, blank for a cell left alone."""
    src = read_sections(name)
    pens = {}
    for line in src["legend"]:
        key, ch, fg, bg = line.split()
        pens[key] = (ch, Attr(int(fg), int(bg)))
    for r, line in enumerate(src["picture"]):
        for x, key in enumerate(line):
            if key != " ":
                ch, attr = pens[key]
                canvas.put(col + x, row + r, ch, attr)


def lose_screen():
    c = Canvas()
    picture(c, 15, 1, "eagle.txt")
    return encode_large(c, last_row=11, end_with_crlf=True)


def banner(canvas, word, col, row, gap):
    """Large blue letters of the banner font, bright at the top and shading
    darker toward the bottom, with a thin shadow on their right."""
    font = load_font("banner")
    bm = word_bitmap(font, word, gap)
    w, h = bitmap_size(bm)
    shades = [(FULL, Attr(LIGHT_BLUE)), (FULL, Attr(LIGHT_BLUE)),
              ("\u2593", Attr(LIGHT_BLUE, BLUE)), ("\u2593", Attr(LIGHT_BLUE, BLUE)),
              ("\u2592", Attr(LIGHT_BLUE, BLUE)), ("\u2591", Attr(LIGHT_BLUE, BLUE)),
              (FULL, Attr(BLUE))]
    for y in range(h):
        for x in range(w + 1):
            if px(bm, x, y):
                ch, attr = shades[y]
                canvas.put(col + x, row + y, ch, attr)
            elif px(bm, x - 1, y):
                canvas.put(col + x, row + y, "\u258c", Attr(BLUE))
    return w + 1


def banner_width(word, gap):
    w, _ = bitmap_size(word_bitmap(load_font("banner"), word, gap))
    return w + 1


PAGE_PENS = {
    "G": Attr(LIGHT_GREEN),
    "W": Attr(WHITE),
    "B": Attr(LIGHT_BLUE),
    "D": Attr(DARK_GREY),
}


def text_lines(canvas, col, row, lines):
    """Lines of texts.txt: {G}, {W}, {B}, {D} switch pens; green to begin with."""
    for r, line in enumerate(lines):
        end = canvas.markup(col, row + r, line, PAGE_PENS, "G") - 1
        if end > COLUMNS - 1:
            raise ValueError("text line too wide: %r" % line)


def credits_screen():
    c = Canvas()
    banner(c, "CREDITS", centred_col(banner_width("CREDITS", 1)), 2, 1)
    c.text(7, 9, DOT * 69, Attr(WHITE))
    texts = read_sections("texts.txt")
    text_lines(c, 7, 11, texts["credits"])
    text_lines(c, 7, 16, texts["story"])
    return encode_large(c)


def help_page(n):
    c = Canvas()
    banner(c, "HELP", 22, 2, 2)
    c.text(25, 9, DOT * 32, Attr(WHITE))
    text_lines(c, 5, 11, read_sections("texts.txt")["help %d" % n])
    return encode_large(c)
# --------------------------------------------------------------------------

def builders():
    """Every piece by the name of its file in game/art."""
    out = {"BoardFrame": board_frame}
    for i in range(1, 12):
        out["SpawnFrame%02d" % i] = lambda i=i: spawn_frame(i)
    out["TileFace00"] = empty_face
    for i in range(1, 13):
        out["TileFace%02d" % i] = lambda i=i: value_face(i)
    for i in range(1, 6):
        out["TitleScreen%d" % i] = globals().get("title%d" % i)
    out["WinScreen"] = globals().get("win_screen")
    out["LoseScreen"] = globals().get("lose_screen")
    out["CreditsScreen"] = globals().get("credits_screen")
    for i in range(1, 4):
        out["HelpPage%d" % i] = lambda i=i: help_page(i)
    return out


ALLOWED_SEQUENCE = re.compile(rb"\x1b\[(?:s|u|\d*B|\d*C|[0-9;]*m)")
ALLOWED_SGR = {0, 1, 5} | set(range(30, 38)) | set(range(40, 48))


def check_piece(name, data):
    """The rules every piece keeps; raises on the first broken one."""
    if b"|" in data or b"`" in data:
        raise ValueError(name + ": contains a pipe or a backtick")
    for pos in [m.start() for m in re.finditer(rb"\x1b", data)]:
        m = ALLOWED_SEQUENCE.match(data, pos)
        if not m:
            raise ValueError("%s: sequence not allowed at %d: %r" % (name, pos, data[pos:pos + 8]))
        seq = m.group(0)
        if seq.endswith(b"m"):
            for p in seq[2:-1].split(b";"):
                if int(p or b"0") not in ALLOWED_SGR:
                    raise ValueError("%s: SGR %r not allowed" % (name, p))


def wrap(text, width=76):
    return "\n".join(text[i:i + width] for i in range(0, len(text), width)) + "\n"


def preview(data):
    """The piece as a UTF-8 terminal shows it (code page 437 glyphs)."""
    sys.stdout.write("\x1b[0m\x1b[2J\x1b[H")
    sys.stdout.write("".join(glyph(b) if b >= 32 or b == 15 else chr(b) for b in data))
    sys.stdout.write("\x1b[0m\n")


def main(argv):
    args = argv[1:]
    table = builders()
    if args[:1] == ["--preview"] and len(args) == 2:
        data = table[args[1]]()
        check_piece(args[1], data)
        preview(data)
        return 0
    names = [a for a in args if not a.startswith("--")] or list(table)
    made = {}
    for name in names:
        made[name] = table[name]()
        check_piece(name, made[name])
    if "--sizes" in args:
        for name, data in made.items():
            print("%-14s %5d bytes  %5d Base64" % (name, len(data), len(base64.b64encode(data))))
        return 0
    stale = []
    for name, data in made.items():
        path = os.path.join(ART_DIR, name + ".b64")
        text = wrap(base64.b64encode(data).decode("ascii"))
        old = open(path).read() if os.path.exists(path) else None
        if old != text:
            stale.append(name)
            if "--check" not in args:
                os.makedirs(ART_DIR, exist_ok=True)
                with open(path, "w") as f:
                    f.write(text)
    if "--check" in args and stale:
        print("stale pieces: " + ", ".join(stale))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
