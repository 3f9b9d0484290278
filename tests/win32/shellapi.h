// Native stand-in: the notification-area icon and ShellExecuteA.
#ifndef ORVANE_SIM_SHELLAPI_H
#define ORVANE_SIM_SHELLAPI_H

#include <windows.h>

// The full ANSI record, balloon icon handle included.
struct NOTIFYICONDATAA {
    // With 4-byte handles and integers the members add up to 24 + 128 + 8 + 256 + 4 + 64 + 4 + 16
    // + 4 = 508 bytes, the cbSize the tray tests expect.
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    CHAR szTip[128];
    DWORD dwState;
    DWORD dwStateMask;
    CHAR szInfo[256];
    // Both names share the same four bytes, so a zero uVersion means a zero uTimeout too.
    union {
        UINT uTimeout;
        UINT uVersion;
    };
    CHAR szInfoTitle[64];
    DWORD dwInfoFlags;
    GUID guidItem;
    HICON hBalloonIcon;
};
typedef NOTIFYICONDATAA *PNOTIFYICONDATAA;

#define NIM_ADD 0x00000000
#define NIM_MODIFY 0x00000001
#define NIM_DELETE 0x00000002
#define NIM_SETFOCUS 0x00000003
#define NIM_SETVERSION 0x00000004

// Single bits, combined in uFlags to tell the shell which members are valid.
#define NIF_MESSAGE 0x00000001
#define NIF_ICON 0x00000002
#define NIF_TIP 0x00000004
#define NIF_STATE 0x00000008
#define NIF_INFO 0x00000010
#define NIF_GUID 0x00000020

extern "C" {
BOOL WINAPI Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA data);
HINSTANCE WINAPI ShellExecuteA(HWND hwnd, LPCSTR operation, LPCSTR file, LPCSTR parameters,
                               LPCSTR directory, INT showCommand);
}

#endif
