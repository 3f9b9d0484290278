// The yardstick for memory and objects under Wine: the same-tick yardstick
// (a bare dialog with the 100-ms timer and a push button that plays the
// program's built-in sound preset + 500 ms after it is clicked) that also
// loads what the program must load at start: an icon in the notification
// area (shell32) and the player's library from the system folder (winmm).
// What the program holds beyond it is the program's own. The preset in
// milliseconds is the command line. Two commands put it through what the
// program's cycles do once: a popup menu at the cursor, closed by the bench
// with Escape, and a message box, closed with Return, so that what Wine keeps
// after a first menu or box is counted on both sides.
#include "start_button.h"
#include "system_player.h"
#include <shellapi.h>

static const UINT TRAY_MESSAGE = WM_APP + 1;
static NOTIFYICONDATAA icon;

static void addTrayIcon(HWND window)
{
    icon.cbSize = sizeof icon;
    icon.hWnd = window;
    icon.uID = 1;
    icon.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
    icon.uCallbackMessage = TRAY_MESSAGE;
    icon.hIcon = LoadIconA(NULL, (LPCSTR)IDI_APPLICATION);
    lstrcpynA(icon.szTip, "00:00:00", sizeof icon.szTip);
    Shell_NotifyIconA(NIM_ADD, &icon);
}

static const UINT ABOUT_ID = 110;
static const UINT MENU_ID = 111;

static void popupMenu(HWND window)
{
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, 1001, "Show");
    AppendMenuA(menu, MF_STRING, 1002, "Start");
    AppendMenuA(menu, MF_SEPARATOR, 0, NULL);
    AppendMenuA(menu, MF_STRING, 1003, "Exit");
    POINT at;
    GetCursorPos(&at);
    SetForegroundWindow(window);
    TrackPopupMenu(menu, TPM_RIGHTBUTTON, at.x, at.y, 0, window, NULL);
    DestroyMenu(menu);
}

static INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_COMMAND && LOWORD(wParam) == ABOUT_ID) {
        MessageBoxA(window, "The loaded yardstick", "Loaded", MB_OK | MB_ICONINFORMATION);
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == MENU_ID) {
        popupMenu(window);
        return TRUE;
    }
    if (message == WM_INITDIALOG)
        addTrayIcon(window);
    else if (message == WM_DESTROY)
        Shell_NotifyIconA(NIM_DELETE, &icon);
    return timeAlarm(window, message, wParam, playSound);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    readPreset(commandLine);
    loadSound(instance);
    loadPlayer();
    return runDialog(instance, DS_CENTER, dialogProc);
}
