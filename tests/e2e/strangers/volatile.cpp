// Makes a key of HKEY_CURRENT_USER volatile, as it would be had a program
// created it so: Windows refuses a lasting key under it. Prints "made" once
// the key exists (it must not exist before) and keeps the wineserver, and
// with it the key, until its standard input ends.
//     volatile.exe SUBKEY
#include <windows.h>

static void say(const char *text)
{
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, lstrlenA(text), &written, NULL);
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        say("usage: volatile.exe SUBKEY\n");
        return 2;
    }
    HKEY key;
    DWORD disposition;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, argv[1], 0, NULL, REG_OPTION_VOLATILE, KEY_READ, NULL,
                        &key, &disposition) != ERROR_SUCCESS) {
        say("cannot create\n");
        return 1;
    }
    if (disposition != REG_CREATED_NEW_KEY) {
        say("exists already\n");
        return 1;
    }
    say("made\n");
    char buffer[64];
    DWORD got;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    while (ReadFile(in, buffer, sizeof buffer, &got, NULL) && got > 0) {
    }
    RegCloseKey(key);
    return 0;
}
