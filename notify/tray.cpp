// The notification-area icon, its tip and its popup menu.
#include "app/app.h"
#include "notify/notify.h"

void addTrayIcon()
{
}

void setTrayTip(const char *)
{
}

void removeTrayIcon()
{
}

void handleTrayCallback(LPARAM)
{
}

void showContextMenu(HWND)
{
}
