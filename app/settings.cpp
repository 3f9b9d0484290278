// The four settings that outlive a run, under one key of the user's registry.
#include <shlwapi.h>
#include "app/app.h"

static const char SETTINGS_KEY[] = "Software\\Pomvale\\Orvane";
static const LONG LONGEST_PRESET = 359999999; // 99:59:59 and any part of a second

// Room for exactly 4 bytes; the type is not asked for, so REG_DWORD or raw
// bytes read like our own REG_NONE, and shorter data replaces only the low
// bytes. The read goes through a copy because a failed read may leave the
// buffer undefined.
static int readSetting(const char *name, LONG *field)
{
    LONG value = *field;
    DWORD size = sizeof value;
    if (SHGetValueA(HKEY_CURRENT_USER, SETTINGS_KEY, name, NULL, &value, &size) != ERROR_SUCCESS)
        return 0;
    *field = value;
    return 1;
}

static void writeSetting(const char *name, const LONG *field)
{
    SHSetValueA(HKEY_CURRENT_USER, SETTINGS_KEY, name, REG_NONE, field, sizeof *field);
}

void loadSettings()
{
    if (!readSetting("ResetValue", &app.resetValue)) {
        app.resetValue = 0;
        return;
    }
    // A preset the face cannot show, or whose arithmetic would overflow,
    // was not written by us: start from zero instead.
    if (app.resetValue < 0 || app.resetValue > LONGEST_PRESET)
        app.resetValue = 0;
    if (!readSetting("LoopSound", &app.loopFlag) || (app.loopFlag != 0 && app.loopFlag != 8))
        app.loopFlag = 8;
    readSetting("xpos", &app.windowX);
    readSetting("ypos", &app.windowY);
}

void saveSettings()
{
    writeSetting("ResetValue", &app.resetValue);
    writeSetting("LoopSound", &app.loopFlag);
    writeSetting("xpos", &app.windowX);
    writeSetting("ypos", &app.windowY);
}
