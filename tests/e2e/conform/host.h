// What the conformance cases need besides the Win32 calls they check: time
// that passes while the thread takes no messages, time that passes while it
// pumps, hardware mouse input, a way out of a menu's and a message box's own
// loop (dismissed or with an item chosen), removing the test's registry key
// and listing its values, the tray's tips, and reading back a window's
// pixels.
// conform_wine.cpp does these on a real Win32 (Wine), conform_native.cpp on
// the stand-in.
#ifndef ORVANE_CONFORM_HOST_H
#define ORVANE_CONFORM_HOST_H

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// The thread sleeps: nothing is taken from the queue meanwhile.
void hostSleep(DWORD ms);
// Takes and dispatches messages for `ms` (at least one round, also for 0).
void hostPump(DWORD ms);
// A hardware move of the mouse to a screen point with the left button down
// or up there; queued, not yet taken by the thread.
void hostMouse(int x, int y, bool down);
// Ends the popup menu that is open; called from inside its loop.
void hostEndMenu();
// Chooses the item `id` of the popup menu that is open, as the keyboard
// would; called from inside its loop.
void hostChooseMenuItem(HMENU menu, UINT id);
// Closes the message box that is open with the given answer; called from
// inside its loop.
void hostCloseMessageBox(int answer);
void hostDeleteKey(const char *key);
// The names of a key's values in the order a listing of the key gives them
// (RegEnumValue, as regedit and reg query show them), each after a space.
void hostListValues(const char *key, char *out, size_t size);
// The tips of the icons that the notification area holds, sorted, each
// after a space in brackets, a line break as \n.
void hostTrayTips(char *out, size_t size);
// What both hosts' hostTrayTips write: the tips sorted, each after a space in
// brackets, a line break as \n.
inline void formatTips(std::vector<std::string> tips, char *out, size_t size)
{
    std::sort(tips.begin(), tips.end());
    std::string all;
    for (const std::string &tip : tips) {
        all += " [";
        for (char c : tip)
            all += c == '\n' ? std::string("\\n") : std::string(1, c);
        all += "]";
    }
    snprintf(out, size, "%s", all.c_str());
}
// A block of a window's client area as it was drawn, row by row.
void hostPixels(HWND hwnd, int x, int y, int width, int height, COLORREF *out);

// The cases, in conform.cpp; they print one line per observation.
void runCases(HINSTANCE instance);

#endif
