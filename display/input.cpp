// The display window's input: time entry keys, drag-moving the main window
// by its face, and the popup menu.
#include "app/app.h"
#include "display/display.h"
#include "notify/notify.h"
#include "res/resource_ids.h"

static void endTimeEntry()
{
    app.editDigit = 0;
    app.editing = 0;
    app.blinkPhase = 0;
}

// Replace the digit under the cursor. The value is worked out in 64 bits so
// that a stored preset near the top of the range cannot overflow; a digit
// that would take the value out of range is refused like a bad digit.
static void enterDigit(LONG digit)
{
    LONG i = app.editDigit;
    if (digit >= digitModulus[i])
        return;
    long long base = app.displayValue > 0 ? app.displayValue : 0;
    long long place = digitPlace[i];
    long long shown = base / 1000 / place % digitModulus[i];
    long long entered = base + (digit - shown) * place * 1000;
    if (entered > 0x7FFFFFFFLL)
        return;
    app.displayValue = (LONG)entered;
    app.editDigit = i + 1;
    if (app.editDigit == 6) {
        endTimeEntry();
        app.resetValue = app.displayValue;
        paintDisplay(1);
    }
}

static void onKeyDown(WPARAM key)
{
    stopAlarm();
    if (app.editing != 1)
        return;
    if (key >= '0' && key <= '9') {
        enterDigit((LONG)(key - '0'));
    } else if (key == VK_LEFT) {
        if (app.editDigit > 0)
            --app.editDigit;
    } else if (key == VK_RIGHT) {
        if (app.editDigit < 5)
            ++app.editDigit;
    } else if (key == VK_ESCAPE) {
        endTimeEntry();
        app.displayValue = app.resetValue;
        paintDisplay(1);
    }
}

// Client coordinates come as signed 16-bit halves: negative left of or above
// the window while the mouse is captured.
static LONG lowSigned(LPARAM lParam)
{
    return (SHORT)LOWORD(lParam);
}

static LONG highSigned(LPARAM lParam)
{
    return (SHORT)HIWORD(lParam);
}

static void onLeftButtonDown(HWND window, LPARAM lParam)
{
    app.dragAnchorX = lowSigned(lParam);
    app.dragAnchorY = highSigned(lParam);
    app.dragging = 1;
    SetCapture(window);
}

static void onMouseMove(WPARAM flags, LPARAM lParam)
{
    if (!app.dragging)
        return;
    // Shift, Ctrl or a second button ends the drag where it is.
    if (flags != MK_LBUTTON) {
        app.dragging = 0;
        ReleaseCapture();
        return;
    }
    app.windowX += lowSigned(lParam) - app.dragAnchorX;
    app.windowY += highSigned(lParam) - app.dragAnchorY;
    // Upper bound last: on a screen smaller than the window the top-left
    // corner stays on the screen.
    if (app.windowX < 0)
        app.windowX = 0;
    if (app.windowY < 0)
        app.windowY = 0;
    if (app.windowX > app.maxWindowX)
        app.windowX = app.maxWindowX;
    if (app.windowY > app.maxWindowY)
        app.windowY = app.maxWindowY;
    // Moving here would make the next mouse message relative to the old
    // position; the main window moves when it handles the request.
    PostMessageA(app.mainWindow, MSG_MOVE_WINDOW, 0, 0);
}

static void onLeftButtonUp()
{
    app.dragging = 0;
    ReleaseCapture();
    paintDisplay(1);
}

LRESULT CALLBACK displayWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_KEYDOWN:     onKeyDown(wParam); return 0;
    case WM_MOUSEMOVE:   onMouseMove(wParam, lParam); return 0;
    case WM_LBUTTONDOWN: onLeftButtonDown(window, lParam); return 0;
    case WM_LBUTTONUP:   onLeftButtonUp(); return 0;
    case WM_RBUTTONDOWN: showContextMenu(app.mainWindow); return 0;
    default:             return DefWindowProcA(window, message, wParam, lParam);
    }
}
