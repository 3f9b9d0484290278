// Runs one command line exactly as given, as the system's list of programs
// or a package manager does (CreateProcess with no quoting of its own), and
// ends with that program's exit code. /temp makes DIR its TEMP and TMP.
//     rawexec.exe [/temp DIR] "COMMAND LINE"
#include <windows.h>
#include <shellapi.h>

static void say(const wchar_t *text)
{
    DWORD written;
    WriteConsoleW(GetStdHandle(STD_ERROR_HANDLE), text, lstrlenW(text), &written, NULL);
}

int main()
{
    int argc;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    int at = 1;
    if (argv != NULL && argc == 4 && lstrcmpW(argv[1], L"/temp") == 0) {
        SetEnvironmentVariableW(L"TEMP", argv[2]);
        SetEnvironmentVariableW(L"TMP", argv[2]);
        at = 3;
    }
    if (argv == NULL || at != argc - 1) {
        say(L"usage: rawexec.exe [/temp DIR] \"COMMAND LINE\"\n");
        return 255;
    }
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    PROCESS_INFORMATION process;
    if (!CreateProcessW(NULL, argv[at], NULL, NULL, FALSE, 0, NULL, NULL, &start, &process)) {
        say(L"rawexec: cannot start the command\n");
        return 255;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 255;
    GetExitCodeProcess(process.hProcess, &code);
    return (int)code;
}
