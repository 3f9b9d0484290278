"""The clock face as it must look: the glyphs (from the program's own icon
files), places on the display, and the expected picture of any HH:MM:SS
value, plus reading a screenshot back into text.

Coordinates are pixels of the display window's client area (294 x 98);
pictures are RGB Pillow images."""
from pathlib import Path

from PIL import Image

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

GLYPHS = Path(__file__).resolve().parents[2] / "res" / "generated"


def _red_pixels(name):
    """The red pixels (column, row) of a glyph icon as the program draws it.
    The icon files themselves are checked against the stroke geometry by the
    resources unit test."""
    with Image.open(GLYPHS / name) as icon:
        rgb = icon.convert("RGB")
    if rgb.size != (GLYPH_SIZE, GLYPH_SIZE):
        raise ValueError("%s is %dx%d, not a %d-px glyph" % ((name,) + rgb.size + (GLYPH_SIZE,)))
    px = rgb.load()
    return frozenset((c, r) for r in range(GLYPH_SIZE) for c in range(GLYPH_SIZE)
                     if px[c, r] == RED)


DIGIT_PIXELS = {d: _red_pixels("digit%d.ico" % d) for d in range(10)}
COLON_PIXELS = _red_pixels("colon.ico")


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
    px = image.load()
    for y in range(top, bottom):
        for x in range(left, right):
            want = RED if (x, y) in red else BLACK
            got = px[x, y]
            if got != want:
                wrong += 1
                if len(examples) < limit:
                    examples.append(((x, y), got, want))
    return wrong, examples


def _red_mask(image, x0, width):
    px = image.load()
    return frozenset((c, r) for r in range(GLYPH_SIZE) for c in range(width)
                     if px[x0 + c, GLYPH_TOP + r] == RED)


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
