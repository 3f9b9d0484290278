// The yardstick for the alarm's lateness under Wine: the bare dialog of
// minimal.cpp with the same 100-ms timer and, in its middle, a push button of
// the program's Start button's size. As the program does, it takes a deadline
// of GetTickCount() + preset + 500 ms when the button is clicked (once the
// button has handled the release: redrawn itself and let the mouse go), and
// at the first tick past that deadline plays the program's built-in sound the
// same way (from memory, asynchronously, once). The preset in milliseconds is
// the command line.
#include <stdlib.h>

#include "bare_dialog.h"
#include "builtin_sound.h"

static const int START_ID = 1;
static DWORD preset;
static DWORD deadline;
static BOOL armed;

static INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG: {
        SetWindowPos(window, NULL, 0, 0, 320, 152, SWP_NOMOVE | SWP_NOZORDER);
        RECT client;
        GetClientRect(window, &client);
        CreateWindowExA(0, "Button", "Start", WS_CHILD | WS_VISIBLE, (client.right - 50) / 2,
                        (client.bottom - 24) / 2, 50, 24, window, (HMENU)(UINT_PTR)START_ID,
                        (HINSTANCE)GetWindowLongPtrA(window, GWLP_HINSTANCE), NULL);
        SetTimer(window, 1, 100, NULL);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == START_ID && HIWORD(wParam) == BN_CLICKED) {
            deadline = GetTickCount() + preset + 500u;
            armed = TRUE;
        }
        return TRUE;
    case WM_TIMER:
        // Read as signed, as the program does: past the deadline, or on it.
        if (armed && (LONG)(deadline - GetTickCount()) <= 0) {
            armed = FALSE;
            if (sound != NULL)
                PlaySoundA((LPCSTR)sound, NULL, SND_MEMORY | SND_ASYNC | SND_NODEFAULT);
        }
        return TRUE;
    default:
        return endOnClose(window, message);
    }
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    preset = (DWORD)strtoul(commandLine, NULL, 10);
    loadSound(instance);
    return runDialog(instance, DS_CENTER, dialogProc);
}
