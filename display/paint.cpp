// Painting the face: six red seven-segment glyphs and two colons on black.
#include "app/app.h"
#include "display/display.h"

const LONG digitPlace[6] = { 36000, 3600, 600, 60, 10, 1 };
const LONG digitModulus[6] = { 10, 10, 6, 10, 6, 10 };

static const int GLYPH_TOP = 24;
static const int COLON_SLOT = 10;

static void drawGlyph(HDC dc, int x, HICON glyph)
{
    if (glyph != NULL)
        DrawIconEx(dc, x, GLYPH_TOP, glyph, 0, 0, 0, NULL, DI_NORMAL | DI_COMPAT);
}

static void drawDigits(HDC dc)
{
    // A negative value can only come from a bad stored preset; show it as
    // zero rather than index the glyphs with a negative digit.
    LONG shownSecond = app.displayValue > 0 ? app.displayValue / 1000 : 0;
    int x = 24;
    for (int i = 0; i < 6; ++i) {
        LONG digit = shownSecond / digitPlace[i] % digitModulus[i];
        if (!(app.blinkPhase && i == app.editDigit))
            drawGlyph(dc, x, app.digitIcons[digit]);
        if (i == 1 || i == 3) {
            drawGlyph(dc, x + 32, app.digitIcons[COLON_SLOT]);
            x += 50;
        } else {
            x += 38;
        }
    }
}

void paintDisplay(int force)
{
    if (!force && app.displayValue / 1000 == app.lastPaintedValue / 1000)
        return;
    app.lastPaintedValue = app.displayValue;

    // Without a display window there is nothing to draw into; GetDC(NULL)
    // would be the whole screen.
    if (app.displayWindow != NULL) {
        HDC dc = GetDC(app.displayWindow);
        if (dc != NULL) {
            HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
            RECT face = { 1, 1, 292, 96 };
            FillRect(dc, &face, black);
            drawDigits(dc);
            ReleaseDC(app.displayWindow, dc);
            DeleteObject(black);
        }
    }
    if (app.editing)
        app.blinkPhase = (app.blinkPhase + 1) % 2;
}
