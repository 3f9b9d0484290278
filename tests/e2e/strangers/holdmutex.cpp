// Owns a named mutex, as another setup of this user would, in any session;
// with "sid", the name is NAME followed by this user's SID. Prints
// "held NAME" once it owns the mutex and keeps it until its standard input
// ends.
//     holdmutex.exe NAME [sid]
#include <windows.h>
#include <sddl.h>

static void say(const char *text)
{
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, lstrlenA(text), &written, NULL);
}

// The user's SID as a string into `out`; false when it cannot be read.
static bool userSid(char *out, int size)
{
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    union {
        TOKEN_USER user;
        BYTE bytes[256];
    } info;
    DWORD got = 0;
    char *text = NULL;
    bool ok = GetTokenInformation(token, TokenUser, &info, sizeof info, &got) &&
              ConvertSidToStringSidA(info.user.User.Sid, &text);
    CloseHandle(token);
    if (ok) {
        ok = lstrlenA(text) < size;
        if (ok)
            lstrcpyA(out, text);
        LocalFree(text);
    }
    return ok;
}

int main(int argc, char **argv)
{
    char name[400];
    if ((argc != 2 && argc != 3) || (argc == 3 && lstrcmpA(argv[2], "sid") != 0) ||
        lstrlenA(argv[1]) >= 200) {
        say("usage: holdmutex.exe NAME [sid]\n");
        return 2;
    }
    lstrcpyA(name, argv[1]);
    if (argc == 3 && !userSid(name + lstrlenA(name), 200)) {
        say("cannot read the SID\n");
        return 1;
    }
    HANDLE held = CreateMutexA(NULL, TRUE, name);
    if (held == NULL || GetLastError() == ERROR_ALREADY_EXISTS) {
        say("cannot create\n");
        return 1;
    }
    say("held ");
    say(name);
    say("\n");
    char buffer[64];
    DWORD got;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    while (ReadFile(in, buffer, sizeof buffer, &got, NULL) && got > 0) {
    }
    ReleaseMutex(held);
    CloseHandle(held);
    return 0;
}
