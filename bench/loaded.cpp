// The yardstick for memory and objects under Wine: the same-tick yardstick
// (a bare dialog with the 100-ms timer and a push button that plays the
// program's built-in sound preset + 500 ms after it is clicked) that also
// loads what the program must load at start: an icon in the notification
// area (shell32) and the player's library from the system folder (winmm).
// What the program holds beyond it is the program's own. The preset in
// milliseconds is the command line.
#include <stdlib.h>

#include "bare_dialog.h"
#include "builtin_sound.h"
#include <shellapi.h>

static const int START_ID = 1;
static const UINT TRAY_MESSAGE = WM_APP + 1;
static DWORD preset;
static DWORD deadline;
static BOOL armed;
static NOTIFYICONDATAA icon;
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
        icon.cbSize = sizeof icon;
        icon.hWnd = window;
        icon.uID = 1;
        icon.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
        icon.uCallbackMessage = TRAY_MESSAGE;
        icon.hIcon = LoadIconA(NULL, (LPCSTR)IDI_APPLICATION);
        lstrcpynA(icon.szTip, "00:00:00", sizeof icon.szTip);
        Shell_NotifyIconA(NIM_ADD, &icon);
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
        if (armed && (LONG)(deadline - GetTickCount()) <= 0) {
            armed = FALSE;
            if (sound != NULL && playSound != NULL)
                playSound((LPCSTR)sound, NULL, SND_MEMORY | SND_ASYNC | SND_NODEFAULT);
        }
        return TRUE;
    case WM_DESTROY:
        Shell_NotifyIconA(NIM_DELETE, &icon);
        return endOnClose(window, message);
    default:
        return endOnClose(window, message);
    }
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    preset = (DWORD)strtoul(commandLine, NULL, 10);
    loadSound(instance);
    loadPlayer();
    return runDialog(instance, DS_CENTER, dialogProc);
}
