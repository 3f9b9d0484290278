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

static int decimalDigits(unsigned value)
{
    int digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

void showAboutBox(HWND owner)
{
    HMODULE library = LoadLibraryA("Shell32.dll");
    DWORD version = library != NULL ? shellVersion(library) : 0;
    unsigned major = (unsigned)(version >> 16), minor = (unsigned)(version & 0xFF);
    char text[24];
    // A failed format is shorter than its output, and its text is not to be
    // trusted: the box then says it knows no version.
    int expected = decimalDigits(major) + 1 + decimalDigits(minor);
    const char *shown = wsprintfA(text, "%u.%u", major, minor) == expected ? text : "0.0";
    lstrcpynA(versionSlot, shown, 10);
    MessageBoxA(owner, aboutText, "Orvane", MB_ICONINFORMATION);
}

void openWebPage(const char *path)
{
    char address[96];
    // A failed copy may leave the address unterminated: open nothing then
    // rather than a wrong page.
    if (lstrcpynA(address, WEB_SITE_ROOT, sizeof address) == NULL)
        return;
    int used = lstrlenA(address);
    if (lstrcpynA(address + used, path, (int)(sizeof address - used)) == NULL)
        return;
    ShellExecuteA(NULL, "open", address, NULL, NULL, SW_SHOWNORMAL);
}
