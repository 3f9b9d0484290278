// A careless program: loads each DLL named on its command line by plain
// LoadLibraryA, which searches its own folder first. Prints one line per
// name, "loaded NAME" or "not loaded NAME".
//     loadall.exe NAME...
#include <windows.h>

static void say(const char *a, const char *b)
{
    DWORD written;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    WriteFile(out, a, lstrlenA(a), &written, NULL);
    WriteFile(out, b, lstrlenA(b), &written, NULL);
    WriteFile(out, "\n", 1, &written, NULL);
}

int main(int argc, char **argv)
{
    int missed = 0;
    for (int i = 1; i < argc; ++i) {
        HMODULE module = LoadLibraryA(argv[i]);
        say(module != NULL ? "loaded " : "not loaded ", argv[i]);
        missed += module == NULL ? 1 : 0;
    }
    return missed;
}
