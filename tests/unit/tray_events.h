// The notification-area icon's events: what each one does, and whether it
// stops a sounding alarm. The tray tests and the alarm's stop test share it.
#ifndef ORVANE_TRAY_EVENTS_H
#define ORVANE_TRAY_EVENTS_H

#include <windows.h>

struct TrayEventCase {
    const char *name;
    UINT event;
    bool opensMenu;
    bool restores;
    bool stopsAlarm;
};

// Every callback stops the alarm, a mere hover of the pointer too.
const TrayEventCase TRAY_EVENTS[] = {
    {"MouseMove", WM_MOUSEMOVE, false, false, true},
    {"LeftDown", WM_LBUTTONDOWN, false, false, true},
    {"LeftUp", WM_LBUTTONUP, false, false, true},
    {"LeftDoubleClick", WM_LBUTTONDBLCLK, false, true, true},
    {"RightDown", WM_RBUTTONDOWN, true, false, true},
    {"RightUp", WM_RBUTTONUP, false, false, true},
    {"RightDoubleClick", WM_RBUTTONDBLCLK, false, false, true},
    {"MiddleDown", WM_MBUTTONDOWN, false, false, true},
    {"ContextMenu", WM_CONTEXTMENU, true, false, true},
    // The event in the low word and the icon id above, as a shell sends for
    // icons of a later callback version: not this icon's events.
    {"DoubleClickInTheLowWord", MAKELPARAM(WM_LBUTTONDBLCLK, 1), false, false, true},
    {"RightDownInTheLowWord", MAKELPARAM(WM_RBUTTONDOWN, 1), false, false, true},
};

#endif
