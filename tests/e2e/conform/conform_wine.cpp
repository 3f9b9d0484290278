// conform.exe: the conformance cases on a real Win32 (run under Wine by
// tests/e2e/test_conform.py).
#include <windows.h>
#include <shlwapi.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host.h"

void hostSleep(DWORD ms)
{
    Sleep(ms);
}

void hostPump(DWORD ms)
{
    // The queue is drained before the clock is looked at, which is what gives hostPump(0) its one
    // round.
    DWORD start = GetTickCount();
    for (;;) {
        MSG m;
        while (PeekMessageA(&m, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
        // gives 32.
        DWORD spent = GetTickCount() - start;
        if (spent >= ms)
            return;
        // Wakes for new input or when the rest of the time is over; the loop handles both alike.
        // The return above keeps ms - spent from going below zero.
        MsgWaitForMultipleObjects(0, NULL, FALSE, ms - spent, QS_ALLINPUT);
    }
}

void hostMouse(int x, int y, bool down)
{
    INPUT in[2] = {};
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    in[0].type = INPUT_MOUSE;
    // Absolute moves count the screen as 65536 steps, and adding half the width rounds to the
    // nearest: x = 100 on a width of 1920 gives 6554560 / 1920 = 3413. The product needs x below
    // 32768 to fit an int.
    in[0].mi.dx = (x * 65536 + width / 2) / width;
    in[0].mi.dy = (y * 65536 + height / 2) / height;
    in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    in[1].type = INPUT_MOUSE;
    in[1].mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    // Sent in one call so that no other input comes between the move and the button change.
    SendInput(2, in, sizeof(INPUT));
}

void hostEndMenu()
{
    EndMenu();
}

// As the keyboard does it: down to the item, past separators, and Return.
void hostChooseMenuItem(HMENU menu, UINT id)
{
    // The number of Down presses that reach the item, with nothing highlighted at the start: for
    // an item, a separator and then the wanted item, downs ends at 2.
    int downs = 0, count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        if (!(GetMenuState(menu, (UINT)i, MF_BYPOSITION) & MF_SEPARATOR))
            ++downs;
        if (GetMenuItemID(menu, i) == id)
            break;
    }
    // Room for 16 Downs and the Return, each as a press and a release.
    INPUT keys[2 * 16 + 2] = {};
    int n = 0;
    for (int i = 0; i <= downs && n + 2 <= (int)(sizeof keys / sizeof keys[0]); ++i) {
        WORD vk = i < downs ? VK_DOWN : VK_RETURN;
        keys[n].type = INPUT_KEYBOARD;
        keys[n++].ki.wVk = vk;
        keys[n].type = INPUT_KEYBOARD;
        keys[n].ki.wVk = vk;
        keys[n++].ki.dwFlags = KEYEVENTF_KEYUP;
    }
    SendInput((UINT)n, keys, sizeof(INPUT));
}

// Recognises the box by its exact title and visibility, and returns FALSE to stop the enumeration
// once it is found. The command is posted, so the box's own loop takes it after this returns, as
// if the button with that id had been clicked.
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
    // A message box's window belongs to the thread that called for it, so this thread's windows
    // are enough to search.
    EnumThreadWindows(GetCurrentThreadId(), closeBox, answer);
}

void hostDeleteKey(const char *key)
{
    SHDeleteKeyA(HKEY_CURRENT_USER, key);
}

void hostListValues(const char *key, char *out, size_t size)
{
    // A key that can't be opened gives an empty listing.
    out[0] = 0;
    HKEY opened;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS)
        return;
    for (DWORD i = 0;; ++i) {
        char name[64];
        // Set anew each round, because RegEnumValueA overwrites it with the length of the name it
        // returned.
        DWORD length = sizeof name;
        if (RegEnumValueA(opened, i, name, &length, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
            break;
        // Strictly less, to leave a byte for the terminator: with size 8, " ab" and "cde" make 3 +
        // 1 + 3 = 7 and fit.
        if (lstrlenA(out) + 1 + lstrlenA(name) < (int)size) {
            lstrcatA(out, " ");
            lstrcatA(out, name);
        }
    }
    RegCloseKey(opened);
}

// Wine's tray keeps the tips in tooltips of explorer's tray window: each
// tool's text is asked for into memory of that process.
struct RemoteTool {
    // Record and text share one block, so a single allocation gives both addresses that are valid
    // in the tray's process.
    TTTOOLINFOA info;
    char text[256];
};

static BOOL CALLBACK collectTooltip(HWND hwnd, LPARAM windows)
{
    char name[32] = "";
    GetClassNameA(hwnd, name, sizeof name);
    if (lstrcmpiA(name, "tooltips_class32") == 0)
        reinterpret_cast<std::vector<HWND> *>(windows)->push_back(hwnd);
    return TRUE;
}

void hostTrayTips(char *out, size_t size)
{
    out[0] = 0;
    HWND tray = FindWindowA("Shell_TrayWnd", NULL);
    DWORD pid = 0;
    if (tray == NULL || GetWindowThreadProcessId(tray, &pid) == 0) {
        snprintf(out, size, " (no tray)");
        return;
    }
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    RemoteTool *remote = process == NULL ? NULL : static_cast<RemoteTool *>(VirtualAllocEx(
        process, NULL, sizeof(RemoteTool), MEM_COMMIT, PAGE_READWRITE));
    if (remote == NULL) {
        snprintf(out, size, " (tray not readable)");
        if (process != NULL)
            CloseHandle(process);
        return;
    }
    std::vector<HWND> tooltips;
    EnumWindows(collectTooltip, reinterpret_cast<LPARAM>(&tooltips));
    std::vector<std::string> tips;
    for (HWND tooltip : tooltips) {
        DWORD owner = 0;
        GetWindowThreadProcessId(tooltip, &owner);
        // The remote addresses mean something only in the tray's process, so tooltips of other
        // processes must not be sent them.
        if (owner != pid)
            continue;
        // Stays 0 if the tooltip doesn't answer within two seconds, which skips its tools.
        DWORD_PTR count = 0;
        SendMessageTimeoutA(tooltip, TTM_GETTOOLCOUNT, 0, 0, SMTO_ABORTIFHUNG, 2000, &count);
        for (DWORD_PTR i = 0; i < count; ++i) {
            RemoteTool local;
            memset(&local, 0, sizeof local);
            local.info.cbSize = sizeof(TTTOOLINFOA);
            // Only computes an address in the other process; nothing is read through remote here.
            local.info.lpszText = remote->text;
            WriteProcessMemory(process, remote, &local, sizeof local, NULL);
            DWORD_PTR ok = 0;
            SendMessageTimeoutA(tooltip, TTM_ENUMTOOLSA, i, reinterpret_cast<LPARAM>(&remote->info),
                                SMTO_ABORTIFHUNG, 2000, &ok);
            if (!ok)
                continue;
            ReadProcessMemory(process, remote, &local, sizeof local, NULL);
            // The record read back now identifies the tool. Its text pointer is set again in case
            // the enumeration changed it, and the text emptied so that an unanswered request can't
            // pass off old text as the tip.
            local.info.lpszText = remote->text;
            local.text[0] = 0;
            WriteProcessMemory(process, remote, &local, sizeof local, NULL);
            SendMessageTimeoutA(tooltip, TTM_GETTEXTA, sizeof local.text,
                                reinterpret_cast<LPARAM>(&remote->info), SMTO_ABORTIFHUNG, 2000, &ok);
            ReadProcessMemory(process, remote, &local, sizeof local, NULL);
            local.text[sizeof local.text - 1] = 0;
            tips.push_back(local.text);
        }
    }
    // MEM_RELEASE requires a size of 0 and frees the whole block; this must come before the
    // process handle is closed.
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    formatTips(tips, out, size);
}

void hostPixels(HWND hwnd, int x, int y, int width, int height, COLORREF *out)
{
    HDC dc = GetDC(hwnd);
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
            *out++ = GetPixel(dc, x + i, y + j);
    ReleaseDC(hwnd, dc);
}

// "conform.exe load NAME...": whether plain LoadLibraryA finds each NAME,
// the check that the DLLs planted for the cases are where a search finds them.
int main(int argc, char **argv)
{
    // This mode only tries the libraries and returns before any case runs.
    if (argc >= 2 && lstrcmpA(argv[1], "load") == 0) {
        for (int i = 2; i < argc; ++i)
            printf("load %s: loaded=%d\n", argv[i], LoadLibraryA(argv[i]) != NULL ? 1 : 0);
        return 0;
    }
    runCases(GetModuleHandleA(NULL));
    return 0;
}
