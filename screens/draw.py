#!/usr/bin/env python3
"""Draws the eleven KRV pictures and writes them as CP437 ANSI files.

    python3 screens/draw.py            # rewrite screens/*.ans
    python3 screens/draw.py --check    # only check that the files are current

The .ans files are what the build embeds; this script is how they were drawn.
A group that wants its own pictures can drop in any .ans instead (see
README.md) and never run this again.

Every picture is composed on an 80x25 canvas of (glyph, foreground, background)
cells and then encoded for an ANSI.SYS screen: reset and clear first, one
cursor position per row, blanks skipped rather than painted, row 25 never
touched and the cursor parked at the top left at the end. Before anything is
written, each picture is decoded again the way the program's console will and
the places the program writes to are checked to be blank.
"""

import os
import sys

ESC = "\x1b"
ROWS, COLS = 25, 80

AUTHOR = "PALOVEX"
GROUP = "KRV"
DATE = "19960412"

# DOS colour numbers.
BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, GREY = range(8)
DARK, LBLUE, LGREEN, LCYAN, LRED, LMAGENTA, YELLOW, WHITE = range(8, 16)

# DOS colour number -> ANSI colour number (blue and red swap places).
ANSI_OF_DOS = [0, 4, 2, 6, 1, 5, 3, 7]

# ---------------------------------------------------------------- canvas


class Canvas:
    def __init__(self):
        self.cells = [[(" ", GREY, BLACK) for _ in range(COLS + 1)] for _ in range(ROWS + 1)]

    def put(self, row, col, text, fg=GREY, bg=BLACK):
        for i, ch in enumerate(text):
            c = col + i
            if 1 <= row <= ROWS and 1 <= c <= COLS:
                self.cells[row][c] = (ch, fg, bg)

    def colours(self, row, col, text, palette, bg=BLACK):
        """Writes `text` with one colour per character, cycling through `palette`."""
        for i, ch in enumerate(text):
            self.put(row, col + i, ch, palette[min(i, len(palette) - 1)], bg)

    def get(self, row, col):
        return self.cells[row][col]

    def blank(self, row, col):
        ch, _, bg = self.cells[row][col]
        return ch == " " and bg == BLACK

    def centre(self, row, text, fg=GREY, bg=BLACK, left=1, right=COLS):
        col = left + (right - left + 1 - len(text)) // 2
        self.put(row, col, text, fg, bg)
        return col


def runs(canvas, row, col, pieces):
    """Writes a line made of (text, colour) pieces; returns the column after it."""
    for text, fg in pieces:
        canvas.put(row, col, text, fg)
        col += len(text)
    return col


# ---------------------------------------------------------------- the KRV logo

# Block letters, six rows each. The diagonals are stepped with half blocks so
# they read as slopes on a text screen.
LETTERS = {
    "K": [
        "███▌   ▄██▀",
        "███▌ ▄██▀  ",
        "███▌██▀    ",
        "███████▄   ",
        "███▌ ▀███▄ ",
        "███▌   ▀███",
    ],
    "R": [
        "█████████▄ ",
        "███▌    ███",
        "███▌▄▄▄▄██▀",
        "███▌▀▀███▄ ",
        "███▌   ███▌",
        "███▌   ▐███",
    ],
    "V": [
        "███▌    ███",
        "███▌    ███",
        "▐███   ▐██▌",
        " ███▌  ███ ",
        " ▀███▄██▀  ",
        "   ▀███▀   ",
    ],
}

# Each letter row as (glyph for a full block, foreground, background), light
# at the top, textured deep blue at the foot: the colour scheme every picture
# carries. Half blocks take the row's foreground on black.
LOGO_RAMP = [
    ("█", WHITE, BLACK),
    ("▓", WHITE, CYAN),
    ("█", LCYAN, BLACK),
    ("▓", LCYAN, CYAN),
    ("▓", CYAN, BLUE),
    ("▒", LBLUE, BLUE),
]


def logo(canvas, row, col, word="KRV", gap=1, shadow=True):
    """Paints the block-letter logo with its top-left corner at row, col."""
    width = 0
    glyphs = {}
    for letter in word:
        for r, line in enumerate(LETTERS[letter]):
            for c, ch in enumerate(line):
                if ch != " ":
                    glyphs[(row + r, col + width + c)] = ch
        width += len(LETTERS[letter][0]) + gap
    # Shadow first so the letters cover it: a dither one cell down and right
    # of every full block, as if lit from the top left.
    if shadow:
        for (r, c), ch in glyphs.items():
            if ch == "█" and (r + 1, c + 1) not in glyphs:
                canvas.put(r + 1, c + 1, "░", BLUE)
    for (r, c), ch in glyphs.items():
        full, fg, bg = LOGO_RAMP[r - row]
        if ch == "█":
            canvas.put(r, c, full, fg, bg)
        else:
            canvas.put(r, c, ch, fg)
    return width - gap, len(LOGO_RAMP) + (1 if shadow else 0)


def logo_width(word="KRV", gap=1):
    return sum(len(LETTERS[ch][0]) for ch in word) + gap * (len(word) - 1)


# ---------------------------------------------------------------- frames and rules

FRAME = {
    "double": "╔═╗║╚╝",
    "single": "┌─┐│└┘",
}


def frame(canvas, top, left, bottom, right, style="double", fg=BLUE, corner=LBLUE):
    tl, h, tr, v, bl, br = FRAME[style]
    canvas.put(top, left, tl, corner)
    canvas.put(top, right, tr, corner)
    canvas.put(bottom, left, bl, corner)
    canvas.put(bottom, right, br, corner)
    for c in range(left + 1, right):
        canvas.put(top, c, h, fg)
        canvas.put(bottom, c, h, fg)
    for r in range(top + 1, bottom):
        canvas.put(r, left, v, fg)
        canvas.put(r, right, v, fg)
    # Light catches the frame near its corners.
    for c in (left + 1, left + 2, right - 2, right - 1):
        canvas.put(top, c, h, corner)
        canvas.put(bottom, c, h, corner)


def tag(canvas, row, col, text, fg=WHITE, edge=LBLUE, style="double"):
    """A caption set into a frame line: ╡ text ╞ (┤ text ├ on a single line)."""
    left, right = ("╡", "╞") if style == "double" else ("┤", "├")
    canvas.put(row, col, left, edge)
    canvas.put(row, col + 1, " " + text + " ", fg)
    canvas.put(row, col + len(text) + 3, right, edge)


def corner_shading(canvas, top=2, bottom=23, left=2, right=79):
    """Dither fading in from the inner corners of a full-screen frame."""
    steps = ["▓▒░", "▒░", "░"]
    for i, step in enumerate(steps):
        for row in (top + i, bottom - i):
            canvas.colours(row, left, step, [LBLUE, BLUE, BLUE])
            canvas.colours(row, right - len(step) + 1, step[::-1], [BLUE, BLUE, LBLUE][-len(step):])


def full_frame(canvas):
    frame(canvas, 1, 1, 24, 80)
    tag(canvas, 1, 6, "krv applications", LCYAN)
    tag(canvas, 24, 60, "KRV", WHITE)
    corner_shading(canvas)


def fade_rule(canvas, row, left, right, fg=BLUE, bright=LBLUE):
    """A rule that fades out at both ends: ░▒▓▀▀▀...▀▀▀▓▒░."""
    width = right - left + 1
    ends = "░▒▓"
    body = ["▀"] * width
    for i, ch in enumerate(ends):
        body[i] = ch
        body[width - 1 - i] = ch
    for i, ch in enumerate(body):
        fg_here = bright if ch == "▀" and (i < 8 or i >= width - 8) else fg
        canvas.put(row, left + i, ch, fg_here)


# ---------------------------------------------------------------- text styles


def title_text(canvas, row, col, text):
    """Scene lettering: capitals white, small i and punctuation cyan."""
    for i, ch in enumerate(text):
        if ch.isupper() or ch.isdigit():
            fg = WHITE
        elif ch.islower():
            fg = LCYAN
        else:
            fg = CYAN
        canvas.put(row, col + i, ch, fg)


def dim_text(canvas, row, col, text):
    canvas.put(row, col, text, DARK)


def soft_text(canvas, row, col, text, fg=CYAN, hi=LCYAN):
    """Body text: words in cyan, capitals lit."""
    for i, ch in enumerate(text):
        canvas.put(row, col + i, ch, hi if ch.isupper() else fg)


def label(canvas, row, col, text):
    """The question beside an answer that starts at `col`: the label fills
    columns 1..col-1 exactly. Short gaps are blanks ("Text  : "), longer ones
    dot leaders ("Text ....: ")."""
    pad = col - 1 - len(text) - 2
    if pad < 0:
        raise ValueError(f"label {text!r} does not fit before column {col}")
    pieces = [(text, LCYAN)]
    if pad >= 4:
        pieces += [(" ", BLACK), ("." * (pad - 1), BLUE)]
    elif pad:
        pieces.append((" " * pad, BLACK))
    pieces.append((": ", LBLUE))
    end = runs(canvas, row, 1, pieces)
    # First letter lit, the classic form look.
    canvas.put(row, 1, text[0], WHITE)
    assert end == col, (text, end, col)


# ---------------------------------------------------------------- shared parts


def header(canvas, title, page, note):
    """Rows 1-9 of every form page: framed logo and the form's title."""
    frame(canvas, 1, 1, 9, 80)
    logo(canvas, 2, 4)
    # The title plate right of the logo.
    left, right = 44, 77
    frame(canvas, 3, left, 6, right, style="single", fg=DARK, corner=CYAN)
    col = left + (right - left + 1 - len(title)) // 2
    title_text(canvas, 4, col, title)
    sub = f"page {page} of 2"
    canvas.centre(5, sub, CYAN, left=left, right=right)
    for i, line in enumerate(note.split("\n")):
        canvas.centre(7 + i, line, DARK if i else CYAN, left=left, right=right)
    tag(canvas, 9, 60, "KRV", WHITE)
    tag(canvas, 1, 6, "krv applications", LCYAN)


def footer(canvas, text="KRV  .  the VOLTHAVEN"):
    fade_rule(canvas, 24, 1, 80)
    col = canvas.centre(24, " " + text + " ", CYAN)
    title_text(canvas, 24, col + 1, text)


def other_info_rows(canvas, first, last):
    """The free lines are typed from column 2: a quiet bar in column 1 only."""
    for r in range(first, last + 1):
        canvas.put(r, 1, "▌", BLUE)


def other_info_label(canvas, row, lines):
    runs(canvas, row, 1, [
        ("■ ", LBLUE), ("O", WHITE), ("ther ", LCYAN), ("I", WHITE), ("nfo", LCYAN),
        ("  -  ", DARK),
        (f"anything else we should know: {lines} lines, enter after each", CYAN),
    ])


# ---------------------------------------------------------------- the pictures

PERSONAL = [  # row, column, label
    (10, 9, "Handle"),
    (11, 13, "Real Name"),
    (12, 22, "Voice Phone Number"),
    (13, 21, "Data Phone Number"),
    (14, 17, "Date of Birth"),
    (15, 11, "Country"),
    (16, 20, "City You Live In"),
    (17, 10, "Region"),
    (18, 8, "State"),
    (19, 12, "Initials"),
    (20, 15, "Past Affils"),
    (21, 18, "Current Affils"),
    (23, 17, "Years On BBSes"),
]

ROLE_YEARS = {  # form -> (row-22 column, label)
    "A": (21, "Years Been Drawing"),
    "C": (20, "Years Been Coding"),
    "M": (22, "Years Been Tracking"),
    "D": (21, "Years Been A SysOp"),
}

TITLES = {
    "A": "ARTiST APPLiCATiON",
    "C": "CODER APPLiCATiON",
    "M": "MUSiCiAN APPLiCATiON",
    "D": "DiSTRO SiTE APPLiCATiON",
}


def form_page1(form):
    c = Canvas()
    header(c, TITLES[form], 1, "the basics\nwho you are, where you are")
    for row, col, text in PERSONAL:
        label(c, row, col, text)
    col, text = ROLE_YEARS[form]
    label(c, 22, col, text)
    footer(c)
    answers = [(row, col) for row, col, _ in PERSONAL] + [(22, col)]
    return c, answers


def forma2():
    c = Canvas()
    header(c, TITLES["A"], 2, "what you draw\nand anything else")
    soft_text(c, 10, 2, "What do you draw?  Pick one:")
    choices = ["ANSi", "ASCii", "VGA", "ANSi/ASCii", "ANSi/ASCii/VGA"]
    for i, name in enumerate(choices):
        row = 11 + i % 3
        col = 6 + (i // 3) * 30
        runs(c, row, col, [("[", BLUE), (str(i + 1), WHITE), ("]", BLUE), ("  ", BLACK)])
        title_text(c, row, col + 5, name)
    runs(c, 14, 2, [("press ", CYAN), ("1", WHITE), ("-", CYAN), ("5", WHITE),
                    (" - no enter needed", DARK)])
    other_info_label(c, 16, 7)
    other_info_rows(c, 17, 23)
    footer(c)
    return c, [(r, 2) for r in range(17, 24)]


def question_page(kind, subtitle, rows, first_other_info_row):
    """A second page of typed questions: labels, then the Other Info block."""
    c = Canvas()
    header(c, TITLES[kind], 2, subtitle)
    for row, col, text in rows:
        label(c, row, col, text)
    other_info_label(c, first_other_info_row - 1, 24 - first_other_info_row)
    other_info_rows(c, first_other_info_row, 23)
    footer(c)
    return c, [(r, col) for r, col, _ in rows] + [(r, 2) for r in range(first_other_info_row, 24)]


def formc2():
    return question_page("C", "what you code\nand how good you are", [
        (10, 20, "Main Language"),
        (11, 18, "Other Languages"),
        (12, 45, "Can You Code Mouse Support (Yes/No)?"),
        (13, 43, "Can You Code VGA Graphics (Yes/No)?"),
        (14, 45, "Can You Code MuZiK Support (Yes/No)?"),
        (15, 36, "Rate Yourself From 1 To 10"),
    ], 17)


def formm2():
    c = Canvas()
    header(c, TITLES["M"], 2, "what you track\nand anything else")
    soft_text(c, 11, 2, "What kind of MuZiK do you track?")
    dim_text(c, 12, 2, "techno . trance . rock . metal . jazz . ambient . hip hop . chip . whatever")
    runs(c, 13, 2, [("MOD", LCYAN), (" / ", DARK), ("S3M", LCYAN), (" / ", DARK),
                    ("XM", LCYAN), (" / ", DARK), ("iT", LCYAN),
                    ("  - tell us your tracker in the other info", DARK)])
    label(c, 15, 11, "Style(s)")
    other_info_label(c, 16, 7)
    other_info_rows(c, 17, 23)
    footer(c)
    return c, [(15, 11)] + [(r, 2) for r in range(17, 24)]


def formd2():
    return question_page("D", "about your board\nNUP = new user password", [
        (10, 24, "Name Of Your BBS"),
        (11, 36, "Software Your Board Runs On"),
        (12, 31, "Other Nets/Groups Supported"),
        (13, 23, "Drive Space On-Line"),
        (14, 18, "Modem And Speed"),
        (15, 19, "Number Of Nodes"),
        (16, 7, "NUP"),
    ], 18)


MENU_ENTRIES = [  # row, column, text; artist is the one highlighted
    (10, 60, "artist"),
    (11, 60, "coder"),
    (12, 59, "musician"),
    (13, 60, "distro"),
    (14, 58, "quit to dos"),
]


def menuscr():
    c = Canvas()
    full_frame(c)
    logo(c, 3, 6)
    title_text(c, 10, 6, "KRv APPLiCATiON GENERATOR")
    soft_text(c, 12, 6, "KRV is looking for new blood:")
    for i, (word, what) in enumerate([
        ("artists", "ANSi . ASCii . VGA"),
        ("coders", "intros . tools . loaders"),
        ("musicians", "MOD . S3M . XM . iT"),
        ("distro sites", "boards that carry us"),
    ]):
        runs(c, 14 + i, 6, [("■ ", LBLUE), (word.ljust(14), LCYAN), (what, DARK)])
    soft_text(c, 19, 6, "fill in one app for every role you want")
    soft_text(c, 20, 6, "and send it to the VOLTHAVEN.")

    # The menu plate. Its frame and captions keep well clear of the entries
    # (columns 55-75 of rows 10-14 are plain black) so that the program's
    # repaints of the entries land on what they expect.
    left, right = 51, 78
    frame(c, 6, left, 18, right, style="single", fg=DARK, corner=CYAN)
    tag(c, 6, 55, "main menu", WHITE, edge=CYAN, style="single")
    title_text(c, 8, c.centre(8, "choose your role", WHITE, left=left, right=right), "choose your role")
    fade_rule(c, 9, 54, 75, fg=BLUE, bright=BLUE)
    for row, col, text in MENU_ENTRIES:
        c.put(row, col, text, WHITE if text == "artist" else DARK)
    fade_rule(c, 15, 54, 75, fg=BLUE, bright=BLUE)
    c.centre(16, "use the arrow keys", CYAN, left=left, right=right)
    hint = [("enter", LCYAN), (" picks the lit one", DARK)]
    runs(c, 17, left + (right - left + 1 - sum(len(t) for t, _ in hint)) // 2, hint)
    for r in range(10, 15):
        c.put(r, 53, "░", BLUE)
        c.put(r, 76, "░", BLUE)
    return c, []


def prompt_wings(canvas, row, first, last):
    """Shading that frames the room left open for the program's Enter prompt."""
    canvas.colours(row, first - 6, "░▒▓█", [BLUE, BLUE, LBLUE, LBLUE])
    canvas.colours(row, last + 3, "█▓▒░", [LBLUE, LBLUE, BLUE, BLUE])


CREDITS = [("code ", DARK), ("ZERLIN", LCYAN), ("   ANSi's ", DARK), ("PALOVEX", LCYAN),
           ("   layout ", DARK), ("DRUSKA", LCYAN)]


def centred_runs(canvas, row, pieces, left=1, right=COLS):
    width = sum(len(t) for t, _ in pieces)
    return runs(canvas, row, left + (right - left + 1 - width) // 2, pieces)


def krv1():
    c = Canvas()
    full_frame(c)
    c.centre(2, "k r v   p r e s e n t s", DARK)
    logo(c, 3, (80 - logo_width()) // 2 + 1)
    fade_rule(c, 10, 12, 69)
    text = "the KRv APPLiCATiON GENERATOR"
    title_text(c, 12, (80 - len(text)) // 2 + 1, text)
    line = "join the crew: artists . coders . musicians . distro sites"
    soft_text(c, 13, (80 - len(line)) // 2 + 1, line)
    # Row 16, columns 25-50 stay open for the program's Enter prompt.
    prompt_wings(c, 16, 25, 50)
    centred_runs(c, 19, CREDITS)
    centred_runs(c, 21, [("home board ", DARK), ("the VOLTHAVEN", WHITE)])
    return c, []


def krvend():
    c = Canvas()
    full_frame(c)
    logo(c, 3, 6)
    title_text(c, 3, 45, "THANKS FOR APPLYiNG")
    fade_rule(c, 4, 45, 63, fg=BLUE, bright=LBLUE)
    soft_text(c, 6, 45, "your app waits in this directory,")
    soft_text(c, 7, 45, "named after your initials.")
    dim_text(c, 9, 45, "the KRV council reads every one.")
    fade_rule(c, 11, 4, 77)
    frame(c, 12, 4, 16, 77, style="single", fg=DARK, corner=CYAN)
    tag(c, 12, 8, "how to send it in", WHITE, edge=CYAN, style="single")
    runs(c, 13, 7, [("1 ", WHITE), ("ZiP UP your app with at least 3 pieces of your latest work", CYAN)])
    runs(c, 14, 7, [("2 ", WHITE), ("upload it to ", CYAN), ("the VOLTHAVEN", WHITE)])
    runs(c, 15, 7, [("3 ", WHITE), ("login ", CYAN), ("KRVAPP", WHITE), (" - no password required", CYAN)])
    centred_runs(c, 18, CREDITS)
    centred_runs(c, 20, [("KRV", WHITE), (" . see you on the boards . greets to every sysop that carries us", DARK)])
    # Row 23, columns 23-48 stay open for the program's Enter prompt.
    prompt_wings(c, 23, 23, 48)
    return c, []


# name -> (draw, SAUCE title, places the program writes to (row, col), must stay blank)
PICTURES = {
    "KRV1": (krv1, "KRV - intro", [(16, c) for c in range(25, 51)]),
    "MENUSCR": (menuscr, "KRV - role menu", []),
    "FORMA1": (lambda: form_page1("A"), "KRV - artist app, page 1", None),
    "FORMA2": (forma2, "KRV - artist app, page 2", None),
    "FORMC1": (lambda: form_page1("C"), "KRV - coder app, page 1", None),
    "FORMC2": (formc2, "KRV - coder app, page 2", None),
    "FORMM1": (lambda: form_page1("M"), "KRV - musician app, page 1", None),
    "FORMM2": (formm2, "KRV - musician app, page 2", None),
    "FORMD1": (lambda: form_page1("D"), "KRV - distro app, page 1", None),
    "FORMD2": (formd2, "KRV - distro app, page 2", None),
    "KRVEND": (krvend, "KRV - thanks for applying", [(23, c) for c in range(23, 49)]),
}

# ---------------------------------------------------------------- encoding


def sgr(fg, bg):
    parts = ["0"]
    if fg >= 8:
        parts.append("1")
    parts.append(str(30 + ANSI_OF_DOS[fg & 7]))
    parts.append(str(40 + ANSI_OF_DOS[bg & 7]))
    return f"{ESC}[{';'.join(parts)}m"


def encode(canvas):
    """The canvas as ANSI.SYS bytes: positioned rows, blanks skipped."""
    out = [f"{ESC}[0m{ESC}[2J"]
    current = (GREY, BLACK)
    for row in range(1, ROWS + 1):
        cols = [c for c in range(1, COLS + 1) if not canvas.blank(row, c)]
        if not cols:
            continue
        if row == ROWS:
            raise ValueError("row 25 must stay blank: painting it risks a scroll")
        at = None  # column the cursor stands on within this row, None: unknown
        for col in cols:
            ch, fg, bg = canvas.get(row, col)
            if at != col:
                gap = None if at is None else col - at
                if gap is not None and 0 < gap <= 3 and current[1] == BLACK:
                    out.append(" " * gap)
                elif gap is not None and gap > 0:
                    out.append(f"{ESC}[{gap}C")
                else:
                    out.append(f"{ESC}[{row};{col}H")
            if (fg, bg) != current:
                out.append(sgr(fg, bg))
                current = (fg, bg)
            out.append(ch)
            at = col + 1
            if at > COLS:
                at = None  # the console has already gone on to the next row
    out.append(f"{ESC}[0m{ESC}[1;1H")
    return "".join(out).encode("cp437")


def sauce(title, size):
    def field(text, width):
        data = text.encode("cp437")[:width]
        return data + b" " * (width - len(data))

    record = (b"SAUCE00" + field(title, 35) + field(AUTHOR, 20) + field(GROUP, 20)
              + DATE.encode("ascii") + size.to_bytes(4, "little")
              + bytes([1, 1]) + (80).to_bytes(2, "little") + (25).to_bytes(2, "little")
              + bytes(4) + bytes([0, 0]) + bytes(22))
    assert len(record) == 128
    return record


# ---------------------------------------------------------------- checking


def decode(data):
    """A small ANSI.SYS screen: enough to check our own output, not a terminal.
    Returns the cells (glyph byte, fg, bg) and the final cursor."""
    screen = [[(32, GREY, BLACK)] * (COLS + 1) for _ in range(ROWS + 1)]
    row, col, fg, bg, bold = 1, 1, GREY, BLACK, False
    i = 0
    dos_of_ansi = {a: d for d, a in enumerate(ANSI_OF_DOS)}
    while i < len(data):
        b = data[i]
        if b == 0x1B and i + 1 < len(data) and data[i + 1] == ord("["):
            j = i + 2
            while not (0x40 <= data[j] <= 0x7E):
                j += 1
            params = [int(p) if p else 0 for p in data[i + 2:j].decode().split(";")]
            final = chr(data[j])
            if final == "H":
                row = params[0] or 1 if params else 1
                col = params[1] or 1 if len(params) > 1 else 1
            elif final == "C":
                col = min(COLS, col + (params[0] or 1))
            elif final == "J":
                screen = [[(32, fg, bg)] * (COLS + 1) for _ in range(ROWS + 1)]
                row, col = 1, 1
            elif final == "m":
                for p in params:
                    if p == 0:
                        fg, bg, bold = GREY, BLACK, False
                    elif p == 1:
                        bold = True
                    elif 30 <= p <= 37:
                        fg = dos_of_ansi[p - 30]
                    elif 40 <= p <= 47:
                        bg = dos_of_ansi[p - 40]
                    else:
                        raise ValueError(f"SGR {p} is not ours")
            else:
                raise ValueError(f"escape {final} is not ours")
            i = j + 1
            continue
        if b in (0x0D, 0x0A):
            raise ValueError("pictures position rows, they do not end lines")
        if row == ROWS and col == COLS:
            raise ValueError("row 25, column 80 would scroll the screen")
        screen[row][col] = (b, fg | (8 if bold else 0), bg)
        col += 1
        if col > COLS:
            col = 1
            row += 1
            if row > ROWS:
                raise ValueError("the picture scrolled the screen")
        i += 1
    return screen, (row, col)


def check(name, canvas, answers, open_cells, data):
    screen, cursor = decode(data)
    problems = []
    for r in range(1, ROWS + 1):
        for c in range(1, COLS + 1):
            ch, fg, bg = canvas.get(r, c)
            want = (ch.encode("cp437")[0], fg, bg) if not canvas.blank(r, c) else None
            got = screen[r][c]
            if want is not None and got != want:
                problems.append(f"cell {r}:{c} decodes to {got}, drawn {want}")
            if want is None and (got[0] != 32 or got[2] != BLACK):
                problems.append(f"cell {r}:{c} should be blank, decodes to {got}")
    if cursor[0] > 24:
        problems.append(f"cursor left on row {cursor[0]}")
    for r, c0 in answers:
        for c in range(c0, COLS + 1):
            if not canvas.blank(r, c):
                problems.append(f"answer row {r} from column {c0}: cell {c} is not blank")
                break
    for r, c in open_cells:
        if not canvas.blank(r, c):
            problems.append(f"prompt cell {r}:{c} is not blank")
    if name == "MENUSCR":
        for r in range(10, 15):
            for c in range(55, 76):
                entry = next((e for e in MENU_ENTRIES if e[0] == r and e[1] <= c < e[1] + len(e[2])), None)
                ch, fg, bg = canvas.get(r, c)
                if entry is None and not canvas.blank(r, c):
                    problems.append(f"menu cell {r}:{c} should be plain black")
                if entry is not None:
                    want_fg = WHITE if entry[2] == "artist" else DARK
                    if (ch, fg, bg) != (entry[2][c - entry[1]], want_fg, BLACK):
                        problems.append(f"menu entry {entry[2]} wrong at {r}:{c}")
    for r in range(1, ROWS + 1):
        for c in range(1, COLS + 1):
            ch, _, _ = canvas.get(r, c)
            try:
                ch.encode("cp437")
            except UnicodeEncodeError:
                problems.append(f"cell {r}:{c} {ch!r} has no CP437 glyph")
    return [f"{name}: {p}" for p in problems]


def build(name):
    draw, title, open_cells = PICTURES[name]
    canvas, answers = draw()
    data = encode(canvas)
    problems = check(name, canvas, answers, open_cells or [], data)
    return data + b"\x1a" + sauce(title, len(data)), problems


def main(argv):
    if argv not in ([], ["--check"]):
        print("usage: draw.py [--check]", file=sys.stderr)
        return 2
    here = os.path.dirname(os.path.abspath(__file__))
    only_check = argv == ["--check"]
    failed = False
    for name in PICTURES:
        data, problems = build(name)
        for p in problems:
            print(p, file=sys.stderr)
        failed |= bool(problems)
        path = os.path.join(here, name + ".ans")
        if only_check:
            try:
                with open(path, "rb") as f:
                    current = f.read()
            except OSError as e:
                print(f"screens/{name}.ans: {e.strerror}", file=sys.stderr)
                failed = True
                continue
            if current != data:
                at = next((i for i, (a, b) in enumerate(zip(current, data)) if a != b), min(len(current), len(data)))
                print(f"screens/{name}.ans is not what draw.py draws (first difference at byte {at}): "
                      "run python3 screens/draw.py", file=sys.stderr)
                failed = True
        elif not problems:
            with open(path, "wb") as f:
                f.write(data)
    if only_check:
        for extra in sorted(set(os.listdir(here)) - {n + ".ans" for n in PICTURES}):
            if extra.lower().endswith(".ans"):
                print(f"screens/{extra} is not one of draw.py's pictures", file=sys.stderr)
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
