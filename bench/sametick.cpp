// The yardstick for the alarm's lateness under Wine: the bare dialog of
// minimal.cpp with the same 100-ms timer and, in its middle, the program's
// Start button and deadline (start_button.h); at the first tick past that
// deadline it plays the program's built-in sound the same way (from memory,
// asynchronously, once). The preset in milliseconds is the command line.
#include "start_button.h"

static INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM)
{
    return timeAlarm(window, message, wParam, PlaySoundA);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    readPreset(commandLine);
    loadSound(instance);
    return runDialog(instance, DS_CENTER, dialogProc);
}
