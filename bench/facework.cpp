// The yardstick for the CPU use of a running countdown under Wine: the bare
// dialog of minimal.cpp plus the drawing that any such face must do, and
// nothing else. A child window of the face's size and edge; once a second a
// black fill of its client area and eight 48x48 icon draws (six digits and
// two colons) through GetDC, from the same icons as the program's.
#include "bare_dialog.h"

static HWND face;
static HICON glyphs[11]; // digits 0-9, then the colon
static DWORD shownSecond = 0xFFFFFFFFu;

static void drawFace(DWORD second)
{
    HDC dc = GetDC(face);
    if (dc == NULL)
        return;
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    RECT all = { 1, 1, 292, 96 };
    FillRect(dc, &all, black);
    // A count from 99:59:59 down, so that the digits change as a countdown's.
    DWORD value = 359999u - second % 360000u;
    DWORD digits[6] = { value / 36000 % 10, value / 3600 % 10, value / 600 % 6,
                        value / 60 % 10, value / 10 % 6, value % 10 };
    int x = 24;
    for (int i = 0; i < 6; ++i) {
        DrawIconEx(dc, x, 24, glyphs[digits[i]], 0, 0, 0, NULL, DI_NORMAL | DI_COMPAT);
        if (i == 1 || i == 3) {
            DrawIconEx(dc, x + 32, 24, glyphs[10], 0, 0, 0, NULL, DI_NORMAL | DI_COMPAT);
            x += 50;
        } else {
            x += 38;
        }
    }
    ReleaseDC(face, dc);
    DeleteObject(black);
}

static INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        // Away from the other programs of the benchmark, none covering it.
        SetWindowPos(window, NULL, 800, 200, 320, 152, SWP_NOZORDER);
        face = CreateWindowExA(WS_EX_CLIENTEDGE, "Static", NULL, WS_CHILD | WS_VISIBLE,
                               8, 8, 298, 102, window, NULL, GetModuleHandleA(NULL), NULL);
        SetTimer(window, 1, 100, NULL);
        return TRUE;
    case WM_TIMER: {
        DWORD second = GetTickCount() / 1000;
        if (second != shownSecond) {
            shownSecond = second;
            drawFace(second);
        }
        return TRUE;
    }
    default:
        return endOnClose(window, message);
    }
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    for (int i = 0; i < 11; ++i)
        glyphs[i] = (HICON)LoadImageA(instance, MAKEINTRESOURCEA(100 + i), IMAGE_ICON, 0, 0,
                                      LR_SHARED);
    return runDialog(instance, 0, dialogProc);
}
