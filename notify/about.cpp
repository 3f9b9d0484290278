// The about box and the maker's web pages.
#include <string.h>
#include <shlwapi.h>
#include "app/app.h"
#include "notify/notify.h"

#define WEB_SITE_ROOT "http://www.pomvale.com"

// The last line ends in a slot of 28 spaces that each about box overwrites
// with the shell library's version and its terminator.
static char aboutText[] =
    "Orvane countdown timer by Pomvale\n"
    "Orvane ver 2.12\n"
    "DLL ver  "
    "                            ";
static const size_t VERSION_SLOT_SIZE = 28;
static char *const versionSlot = aboutText + sizeof aboutText - 1 - VERSION_SLOT_SIZE;

DWORD shellVersion(HMODULE library)
{
    DWORD version = 0;
    DLLGETVERSIONPROC getVersion =
        (DLLGETVERSIONPROC)(void (*)(void))GetProcAddress(library, "DllGetVersion");
    if (getVersion != NULL) {
        DLLVERSIONINFO info;
        memset(&info, 0, sizeof info);
        info.cbSize = sizeof info;
        if (getVersion(&info) >= 0)
            version = (info.dwMajorVersion << 16) | info.dwMinorVersion;
    }
    FreeLibrary(library);
    return version;
}

void showAboutBox(HWND owner)
{
    HMODULE library = LoadLibraryA("Shell32.dll");
    DWORD version = library != NULL ? shellVersion(library) : 0;
    char text[24];
    wsprintfA(text, "%u.%u", (unsigned)(version >> 16), (unsigned)(version & 0xFF));
    lstrcpynA(versionSlot, text, 10);
    MessageBoxA(owner, aboutText, "Orvane", MB_ICONINFORMATION);
}

void openWebPage(const char *path)
{
    char address[96];
    lstrcpynA(address, WEB_SITE_ROOT, sizeof address);
    lstrcpynA(address + lstrlenA(address), path, (int)(sizeof address - lstrlenA(address)));
    ShellExecuteA(NULL, "open", address, NULL, NULL, SW_SHOWNORMAL);
}
