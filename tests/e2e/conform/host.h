// What the conformance cases need besides the Win32 calls they check: time
// that passes while the thread takes no messages, time that passes while it
// pumps, hardware mouse input, a way out of a menu's and a message box's own
// loop, and removing the test's registry key. conform_wine.cpp does these on
// a real Win32 (Wine), conform_native.cpp on the stand-in.
#ifndef ORVANE_CONFORM_HOST_H
#define ORVANE_CONFORM_HOST_H

#include <windows.h>

// The thread sleeps: nothing is taken from the queue meanwhile.
void hostSleep(DWORD ms);
// Takes and dispatches messages for `ms` (at least one round, also for 0).
void hostPump(DWORD ms);
// A hardware move of the mouse to a screen point with the left button down
// or up there; queued, not yet taken by the thread.
void hostMouse(int x, int y, bool down);
// Ends the popup menu that is open; called from inside its loop.
void hostEndMenu();
// Closes the message box that is open with the given answer; called from
// inside its loop.
void hostCloseMessageBox(int answer);
void hostDeleteKey(const char *key);

// The cases, in conform.cpp; they print one line per observation.
void runCases(HINSTANCE instance);

#endif
