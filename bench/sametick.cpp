// The yardstick for the alarm's lateness under Wine: the bare dialog of
// minimal.cpp with the same 100-ms timer, which, as the program does, takes
// a deadline of GetTickCount() + preset + 500 ms when the left mouse button
// is released over it, and at the first tick past that deadline plays the
// program's built-in sound the same way (from memory, asynchronously, once).
// The preset in milliseconds is the command line.
#include <stdlib.h>

#include "bare_dialog.h"
#include "builtin_sound.h"

static DWORD preset;
static DWORD deadline;
static BOOL armed;

static INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        SetWindowPos(window, NULL, 0, 0, 320, 152, SWP_NOMOVE | SWP_NOZORDER);
        SetTimer(window, 1, 100, NULL);
        return TRUE;
    case WM_LBUTTONUP:
        deadline = GetTickCount() + preset + 500u;
        armed = TRUE;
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
