// conform.exe: the conformance cases on a real Win32 (run under Wine by
// tests/e2e/test_conform.py).
#include <windows.h>
#include <shlwapi.h>

#include "host.h"

void hostSleep(DWORD ms)
{
    Sleep(ms);
}

void hostPump(DWORD ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        MSG m;
        while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        DWORD spent = GetTickCount() - start;
        if (spent >= ms)
            return;
        MsgWaitForMultipleObjects(0, NULL, FALSE, ms - spent, QS_ALLINPUT);
    }
}

void hostMouse(int x, int y, bool down)
{
    INPUT in[2] = {};
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    in[0].type = INPUT_MOUSE;
    in[0].mi.dx = (x * 65536 + width / 2) / width;
    in[0].mi.dy = (y * 65536 + height / 2) / height;
    in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    in[1].type = INPUT_MOUSE;
    in[1].mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    SendInput(2, in, sizeof(INPUT));
}

void hostEndMenu()
{
    EndMenu();
}

static BOOL CALLBACK closeBox(HWND hwnd, LPARAM answer)
{
    char text[64] = "";
    GetWindowTextA(hwnd, text, sizeof text);
    if (IsWindowVisible(hwnd) && lstrcmpA(text, "conform box") == 0) {
        PostMessageA(hwnd, WM_COMMAND, (WPARAM)answer, 0);
        return FALSE;
    }
    return TRUE;
}

void hostCloseMessageBox(int answer)
{
    EnumThreadWindows(GetCurrentThreadId(), closeBox, answer);
}

void hostDeleteKey(const char *key)
{
    SHDeleteKeyA(HKEY_CURRENT_USER, key);
}

int main()
{
    runCases(GetModuleHandleA(NULL));
    return 0;
}
