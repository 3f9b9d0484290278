// The yardstick for loading the player at the first click instead of at
// start: bench/playstart.cpp, whose player's library (winmm, from the
// system folder, as the program loads it) is loaded only when the left mouse
// button is first released over it, and then plays the program's built-in
// sound. Its first play against playstart.cpp's first play is what that load
// would add to a first alarm.
#include "bare_dialog.h"
#include "builtin_sound.h"

static BOOL(WINAPI *playSound)(LPCSTR, HMODULE, DWORD);

static void loadPlayer()
{
    char path[MAX_PATH];
    UINT length = GetSystemDirectoryA(path, sizeof path);
    if (length == 0 || length + 11 > sizeof path)
        return;
    lstrcpynA(path + length, "\\winmm.dll", 11);
    HMODULE library = LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (library != NULL)
        playSound = (BOOL(WINAPI *)(LPCSTR, HMODULE, DWORD))(void (*)(void))GetProcAddress(
            library, "PlaySoundA");
}

static INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        SetWindowPos(window, NULL, 0, 0, 320, 152, SWP_NOMOVE | SWP_NOZORDER);
        return TRUE;
    case WM_LBUTTONUP:
        if (playSound == NULL)
            loadPlayer();
        if (sound != NULL && playSound != NULL)
            playSound((LPCSTR)sound, NULL, SND_MEMORY | SND_ASYNC | SND_NODEFAULT);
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
