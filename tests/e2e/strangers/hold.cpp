// Holds a file open as a virus scanner or another program may: others may
// read it, but not write, rename or delete it. With "write", others may
// write it too, and only renaming and deleting are refused: a holder that
// cannot be taken for a running program, whose file no one may write.
// Prints "held" once the file is open and keeps it so until its standard
// input ends.
//     hold.exe PATH [write]
#include <windows.h>

static void say(const char *text)
{
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, lstrlenA(text), &written, NULL);
}

int main(int argc, char **argv)
{
    if ((argc != 2 && argc != 3) || (argc == 3 && lstrcmpA(argv[2], "write") != 0)) {
        say("usage: hold.exe PATH [write]\n");
        return 2;
    }
    DWORD share = argc == 3 ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
    HANDLE file = CreateFileA(argv[1], GENERIC_READ, share, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        say("cannot open\n");
        return 1;
    }
    say("held\n");
    char buffer[64];
    DWORD got;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    while (ReadFile(in, buffer, sizeof buffer, &got, NULL) && got > 0) {
    }
    CloseHandle(file);
    return 0;
}
