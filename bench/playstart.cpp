// The yardstick for the sound player's own start under Wine: the bare dialog
// of minimal.cpp, which plays the program's built-in alarm sound, as the
// program does (from memory, asynchronously, once), the moment the left
// mouse button is released over it. The time from that release to the first
// samples is the player's start, which comes on top of any program's
// lateness.
#include "builtin_sound.h"

static INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM, LPARAM)
{
    return playOnRelease(window, message, PlaySoundA);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    loadSound(instance);
    return runDialog(instance, DS_CENTER, dialogProc);
}
