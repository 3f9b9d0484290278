// The yardstick for the sound player's own start under Wine: the bare dialog
// of minimal.cpp, which plays the program's built-in alarm sound, as the
// program does (from memory, asynchronously, once), the moment the left
// mouse button is released over it. The time from that release to the first
// samples is the player's start, which comes on top of any program's
// lateness.
#include "bare_dialog.h"
#include "builtin_sound.h"

static INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        SetWindowPos(window, NULL, 0, 0, 320, 152, SWP_NOMOVE | SWP_NOZORDER);
        return TRUE;
    case WM_LBUTTONUP:
        if (sound != NULL)
            PlaySoundA((LPCSTR)sound, NULL, SND_MEMORY | SND_ASYNC | SND_NODEFAULT);
        return TRUE;
    default:
        return endOnClose(window, message);
    }
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    loadSound(instance);
    return runDialog(instance, DS_CENTER, dialogProc);
}
