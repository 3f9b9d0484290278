// The about box and the maker's web pages.
#include "app/app.h"
#include "notify/notify.h"

void showAboutBox(HWND)
{
}

void openWebPage(const char *)
{
}

DWORD shellVersion(HMODULE)
{
    return 0;
}
