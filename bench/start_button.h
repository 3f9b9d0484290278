// The program's Start button and deadline, for the yardsticks that time the
// alarm: a push button of Start's size in the dialog's middle; a click (once
// the button has handled the release: redrawn itself and let the mouse go)
// takes a deadline of GetTickCount() + preset + 500 ms, as the program does.
#ifndef ORVANE_BENCH_START_BUTTON_H
#define ORVANE_BENCH_START_BUTTON_H

#include <stdlib.h>

#include "bare_dialog.h"
#include "builtin_sound.h"

static const int START_ID = 1;
static DWORD preset;
static DWORD deadline;
static BOOL armed;

// The preset in milliseconds is the command line.
static void readPreset(LPCSTR commandLine)
{
    preset = (DWORD)strtoul(commandLine, NULL, 10);
}

static void addStartButton(HWND window)
{
    RECT client;
    GetClientRect(window, &client);
    CreateWindowExA(0, "Button", "Start", WS_CHILD | WS_VISIBLE, (client.right - 50) / 2,
                    (client.bottom - 24) / 2, 50, 24, window, (HMENU)(UINT_PTR)START_ID,
                    (HINSTANCE)GetWindowLongPtrA(window, GWLP_HINSTANCE), NULL);
}

static void armOnStart(WPARAM wParam)
{
    if (LOWORD(wParam) == START_ID && HIWORD(wParam) == BN_CLICKED) {
        deadline = GetTickCount() + preset + 500u;
        armed = TRUE;
    }
}

// TRUE at the first tick past the deadline, or on it: read as signed, as the
// program does.
static BOOL deadlineReached()
{
    if (!armed || (LONG)(deadline - GetTickCount()) > 0)
        return FALSE;
    armed = FALSE;
    return TRUE;
}

// The dialog procedure of an alarm yardstick: the button, the 100-ms timer,
// and the built-in sound played through `play` at the deadline.
static inline INT_PTR timeAlarm(HWND window, UINT message, WPARAM wParam, PlaySoundFunction play)
{
    switch (message) {
    case WM_INITDIALOG:
        SetWindowPos(window, NULL, 0, 0, 320, 152, SWP_NOMOVE | SWP_NOZORDER);
        addStartButton(window);
        SetTimer(window, 1, 100, NULL);
        return TRUE;
    case WM_COMMAND:
        armOnStart(wParam);
        return TRUE;
    case WM_TIMER:
        if (deadlineReached())
            playBuiltinSound(play);
        return TRUE;
    default:
        return endOnClose(window, message);
    }
}

#endif
