// Holds a named mutex that this user may not open, as one made by a program
// running elevated is to a program that is not: OpenMutex fails, and not
// with ERROR_FILE_NOT_FOUND. Where the access list is not enforced (Wine
// lets the mutex be opened), it holds an event of that name instead, which
// OpenMutex cannot open either. Prints "held mutex" or "held event" and
// keeps it until its standard input ends.
//     denymutex.exe NAME
#include <windows.h>

static void say(const char *text)
{
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, lstrlenA(text), &written, NULL);
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        say("usage: denymutex.exe NAME\n");
        return 2;
    }
    // An empty access list grants nobody anything.
    ACL acl;
    SECURITY_DESCRIPTOR sd;
    SECURITY_ATTRIBUTES sa = {sizeof sa, &sd, FALSE};
    if (!InitializeAcl(&acl, sizeof acl, ACL_REVISION) ||
        !InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&sd, TRUE, &acl, FALSE)) {
        say("cannot make the descriptor\n");
        return 1;
    }
    HANDLE held = CreateMutexA(&sa, FALSE, argv[1]);
    if (held == NULL || GetLastError() == ERROR_ALREADY_EXISTS) {
        say("cannot create\n");
        return 1;
    }
    HANDLE opened = OpenMutexA(SYNCHRONIZE, FALSE, argv[1]);
    if (opened == NULL) {
        say("held mutex\n");
    } else {
        CloseHandle(opened);
        CloseHandle(held);
        held = CreateEventA(NULL, TRUE, FALSE, argv[1]);
        if (held == NULL || GetLastError() == ERROR_ALREADY_EXISTS) {
            say("cannot create\n");
            return 1;
        }
        say("held event\n");
    }
    char buffer[64];
    DWORD got;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    while (ReadFile(in, buffer, sizeof buffer, &got, NULL) && got > 0) {
    }
    CloseHandle(held);
    return 0;
}
