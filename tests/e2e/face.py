"""The clock face as it must look: glyph strokes, places on the display, and
the expected picture of any HH:MM:SS value, plus reading a screenshot back
into text.

Coordinates are pixels of the display window's client area (294 x 98)."""

RED = (255, 0, 0)
BLACK = (0, 0, 0)

# The black fill of every paint: left, top, right, bottom (right and bottom
# excluded).
FILL = (1, 1, 292, 96)
GLYPH_TOP = 24
GLYPH_SIZE = 48
# Left edges of the six digit glyphs and of the two colons.
DIGIT_X = (24, 62, 112, 150, 200, 238)
COLON_X = (94, 182)
# Largest value each place takes during time entry (tens of minutes and tens
# of seconds stop at 5).
PLACE_MODULUS = (10, 10, 6, 10, 6, 10)

# Segment strokes as inclusive (first column, last column, first row, last
# row) within a 48 x 48 glyph.
TOP = (4, 17, 0, 3)
UPPER_LEFT = (0, 3, 4, 21)
UPPER_RIGHT = (18, 21, 4, 21)
MIDDLE = (4, 17, 22, 25)
LOWER_LEFT = (0, 3, 26, 43)
LOWER_RIGHT = (18, 21, 26, 43)
BOTTOM = (4, 17, 44, 47)

DIGIT_STROKES = {
    0: (TOP, UPPER_LEFT, UPPER_RIGHT, LOWER_LEFT, LOWER_RIGHT, BOTTOM),
    1: ((9, 12, 0, 21), (9, 12, 26, 47)),
    2: (TOP, UPPER_RIGHT, MIDDLE, LOWER_LEFT, BOTTOM),
    3: (TOP, UPPER_RIGHT, MIDDLE, LOWER_RIGHT, BOTTOM),
    4: ((0, 3, 0, 21), (18, 21, 0, 21), MIDDLE, (18, 21, 26, 47)),
    5: (TOP, UPPER_LEFT, MIDDLE, LOWER_RIGHT, BOTTOM),
    6: (TOP, UPPER_LEFT, MIDDLE, LOWER_LEFT, LOWER_RIGHT, BOTTOM),
    7: (TOP, UPPER_RIGHT, (18, 21, 26, 47)),
    8: (TOP, UPPER_LEFT, UPPER_RIGHT, MIDDLE, LOWER_LEFT, LOWER_RIGHT, BOTTOM),
    9: (TOP, UPPER_LEFT, UPPER_RIGHT, MIDDLE, LOWER_RIGHT, BOTTOM),
}


def _dot(first_row):
    return ((2, 4, first_row, first_row), (1, 5, first_row + 1, first_row + 4),
            (2, 4, first_row + 5, first_row + 5))


COLON_STROKES = _dot(14) + _dot(28)


def _pixels(strokes):
    return frozenset((c, r) for c0, c1, r0, r1 in strokes
                     for c in range(c0, c1 + 1) for r in range(r0, r1 + 1))


DIGIT_PIXELS = {d: _pixels(s) for d, s in DIGIT_STROKES.items()}
COLON_PIXELS = _pixels(COLON_STROKES)


def digits_of(text):
    """'12:34:56' -> [1, 2, 3, 4, 5, 6]."""
    plain = text.replace(":", "")
    if len(plain) != 6 or not plain.isdigit():
        raise ValueError("not an HH:MM:SS face: %r" % text)
    return [int(c) for c in plain]


def expected_red(text, hidden=None):
    """The set of red pixels of the face showing `text`; `hidden` is the index
    of a digit left out (the blinking cursor), whose colon still shows."""
    red = set()
    for i, d in enumerate(digits_of(text)):
        if i != hidden:
            red.update((DIGIT_X[i] + c, GLYPH_TOP + r) for c, r in DIGIT_PIXELS[d])
    for x in COLON_X:
        red.update((x + c, GLYPH_TOP + r) for c, r in COLON_PIXELS)
    return red


def face_mismatches(image, text, hidden=None, limit=8):
    """Compare the fill rectangle of a display screenshot with the expected
    face. Returns (number of wrong pixels, a few examples)."""
    red = expected_red(text, hidden)
    wrong, examples = 0, []
    left, top, right, bottom = FILL
    for y in range(top, bottom):
        for x in range(left, right):
            want = RED if (x, y) in red else BLACK
            got = image.pixel(x, y)
            if got != want:
                wrong += 1
                if len(examples) < limit:
                    examples.append(((x, y), got, want))
    return wrong, examples


def _red_mask(image, x0, width):
    return frozenset((c, r) for r in range(GLYPH_SIZE) for c in range(width)
                     if image.pixel(x0 + c, GLYPH_TOP + r) == RED)


_GLYPH_BY_MASK = {mask: str(d) for d, mask in DIGIT_PIXELS.items()}


def read_face(image):
    """Read the six places of a display screenshot: a digit, ' ' for a blank
    place and '?' for anything else. The colons read ':' when intact."""
    places = []
    for x in DIGIT_X:
        mask = _red_mask(image, x, 22)
        places.append(" " if not mask else _GLYPH_BY_MASK.get(mask, "?"))
    # A colon's own strokes end at its column 5; from column 18 on lies the
    # next digit.
    colons = [":" if _red_mask(image, x, 18) == COLON_PIXELS else "?" for x in COLON_X]
    return "".join(places[0:2]) + colons[0] + "".join(places[2:4]) + colons[1] + "".join(places[4:6])


def is_clean(reading):
    """A complete face with six digits and both colons."""
    try:
        digits_of(reading)
        return True
    except ValueError:
        return False


def seconds_of(text):
    d = digits_of(text)
    return (d[0] * 10 + d[1]) * 3600 + (d[2] * 10 + d[3]) * 60 + d[4] * 10 + d[5]
