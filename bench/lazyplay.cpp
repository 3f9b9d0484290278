// The yardstick for loading the player at the first click instead of at
// start: bench/playstart.cpp, whose player's library (winmm, from the
// system folder, as the program loads it) is loaded only when the left mouse
// button is first released over it, and then plays the program's built-in
// sound. Its first play against playstart.cpp's first play is what that load
// would add to a first alarm.
#include "system_player.h"

static INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM, LPARAM)
{
    if (message == WM_LBUTTONUP && playSound == NULL)
        loadPlayer();
    return playOnRelease(window, message, playSound);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    loadSound(instance);
    return runDialog(instance, DS_CENTER, dialogProc);
}
