// The alarm, the notification-area icon and its menu, the about box and the
// web pages.
#ifndef ORVANE_NOTIFY_H
#define ORVANE_NOTIFY_H

#include <windows.h>

// alarm.cpp
void loadPlayer();
void playAlarm();
void stopAlarm();

// tray.cpp
void addTrayIcon();
void setTrayTip(const char *text);
void removeTrayIcon();
void handleTrayCallback(LPARAM lParam);
void showContextMenu(HWND owner);
int handleTaskbarCreated(UINT message);

// about.cpp
void showAboutBox(HWND owner);
void openWebPage(const char *path);
DWORD shellVersion(HMODULE library);

#endif
