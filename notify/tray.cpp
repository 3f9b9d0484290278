// The notification-area icon, its tip and its popup menu.
#include <string.h>
#include "app/app.h"
#include <windowsx.h>
#include "notify/notify.h"
#include "res/resource_ids.h"

// The full ANSI record, balloon icon handle included.
static const DWORD TRAY_RECORD_SIZE = 508;
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(NOTIFYICONDATAA) == TRAY_RECORD_SIZE, "NOTIFYICONDATAA layout");
#endif

// Sent to top-level windows when the taskbar is created anew.
static UINT taskbarCreatedMessage;

// A failed copy may leave the tip unterminated, part old and part new: an
// empty tip then, never a wrong one.
static void copyTip(const char *text)
{
    if (lstrcpynA(app.trayIcon.szTip, text, sizeof app.trayIcon.szTip) == NULL)
        app.trayIcon.szTip[0] = 0;
}

// Started elevated, the program hears no message from a shell of a lower
// integrity level unless it lets it through: for its window from Windows 7
// on, for the whole process on Vista. Earlier systems filter nothing.
static void allowTaskbarCreated(HWND window, UINT message)
{
    const DWORD MESSAGE_FILTER_ALLOW = 1;  // MSGFLT_ALLOW and MSGFLT_ADD
    HMODULE user = GetModuleHandleA("user32.dll");
    if (user == NULL || message == 0)
        return;
    BOOL(WINAPI * forWindow)(HWND, UINT, DWORD, void *) =
        (BOOL(WINAPI *)(HWND, UINT, DWORD, void *))(void (*)(void))GetProcAddress(
            user, "ChangeWindowMessageFilterEx");
    if (forWindow != NULL) {
        forWindow(window, message, MESSAGE_FILTER_ALLOW, NULL);
        return;
    }
    BOOL(WINAPI * forProcess)(UINT, DWORD) = (BOOL(WINAPI *)(UINT, DWORD))(void (*)(void))
        GetProcAddress(user, "ChangeWindowMessageFilter");
    if (forProcess != NULL)
        forProcess(message, MESSAGE_FILTER_ALLOW);
}

void addTrayIcon()
{
    NOTIFYICONDATAA &icon = app.trayIcon;
    memset(&icon, 0, sizeof icon);
    icon.cbSize = TRAY_RECORD_SIZE;
    icon.uID = 1;
    icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    icon.hIcon = (HICON)LoadImageA(app.appInstance, MAKEINTRESOURCEA(IDI_APP), IMAGE_ICON,
                                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                   LR_SHARED);
    icon.hWnd = app.mainWindow;
    icon.uCallbackMessage = MSG_TRAY_CALLBACK;
    copyTip("Orvane\n  is OFF");
    taskbarCreatedMessage = RegisterWindowMessageA("TaskbarCreated");
    allowTaskbarCreated(app.mainWindow, taskbarCreatedMessage);
    Shell_NotifyIconA(NIM_ADD, &icon);
}

void setTrayTip(const char *text)
{
    copyTip(text);
    Shell_NotifyIconA(NIM_MODIFY, &app.trayIcon);
}

void removeTrayIcon()
{
    app.trayIcon.uFlags = 0;
    Shell_NotifyIconA(NIM_DELETE, &app.trayIcon);
}

// A restarted taskbar has forgotten the icon; without it a hidden window
// could no longer be shown or the program ended.
int handleTaskbarCreated(UINT message)
{
    if (taskbarCreatedMessage == 0 || message != taskbarCreatedMessage)
        return 0;
    if (app.trayIcon.uFlags != 0)
        Shell_NotifyIconA(NIM_ADD, &app.trayIcon);
    return 1;
}

void handleTrayCallback(LPARAM lParam)
{
    stopAlarm();
    switch (lParam) {
    case WM_CONTEXTMENU:
    case WM_RBUTTONDOWN:   showContextMenu(app.mainWindow); break;
    case WM_LBUTTONDBLCLK: ShowWindow(app.mainWindow, SW_RESTORE); break;
    default:               break;
    }
}

static void appendItem(HMENU menu, UINT flags, UINT id, const char *text)
{
    InsertMenuA(menu, (UINT)-1, MF_BYPOSITION | flags, id, text);
}

void showContextMenu(HWND owner)
{
    // Where the cursor cannot be read (another desktop has the input), the
    // menu opens where the pointer was when the message asking for it came.
    POINT cursor;
    if (!GetCursorPos(&cursor)) {
        DWORD at = GetMessagePos();
        cursor.x = GET_X_LPARAM(at);
        cursor.y = GET_Y_LPARAM(at);
    }
    HMENU menu = CreatePopupMenu();
    if (menu == NULL)
        return;
    if (IsWindowVisible(owner))
        appendItem(menu, MF_STRING, CMD_MENU_HIDE, "Hide Orvane");
    else
        appendItem(menu, MF_STRING, CMD_MENU_SHOW, "Show Orvane");
    appendItem(menu, MF_SEPARATOR, 0, NULL);
    appendItem(menu, MF_STRING, CMD_MENU_LOAD_ALARM, "Load New Alarm");
    appendItem(menu, MF_STRING | (UINT)app.loopFlag, CMD_MENU_LOOP_ALARM, "Loop Alarm");
    appendItem(menu, MF_STRING, CMD_MENU_TEST_ALARM, "Test Alarm");
    appendItem(menu, MF_SEPARATOR, 0, NULL);
    appendItem(menu, MF_STRING, CMD_MENU_HELP, "Online Help");
    appendItem(menu, MF_STRING, CMD_MENU_EXIT, "Exit");
    // The owner must be in the foreground, or the menu does not close when
    // the user clicks elsewhere.
    SetForegroundWindow(owner);
    TrackPopupMenu(menu, TPM_BOTTOMALIGN, cursor.x, cursor.y, 0, owner, NULL);
    // Without a message after it, the next menu shown from the foreground
    // closes as soon as it opens.
    PostMessageA(owner, WM_NULL, 0, 0);
    DestroyMenu(menu);
}
