// probe.exe: looks at the windows of another process from inside the same
// Wine prefix and prints what it finds, one record per line, as tab-separated
// key=value fields. Text values are escaped (\\, \n, \r, \t) so that every
// record stays on one line.
//
//   probe traytip            the tips of the notification-area icons
//   probe msgbox CAPTION     the text of a message box's static control
//   probe windows [EXE]      top-level windows of EXE (orvane.exe) and children
//   probe focus [EXE]        focus, active and capture window of EXE's thread
//   probe objects [EXE]      EXE's GDI and USER objects and kernel handles
//   probe command ID [EXE]   posts WM_COMMAND ID to EXE's main dialog
//
// Exit code 0 when something was found, 1 when not, 2 on bad usage.
#include <windows.h>
#include <commctrl.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out;
}

std::string narrow(const wchar_t* text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
    if (n <= 1)
        return std::string();
    std::string out(n - 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, NULL, NULL);
    return out;
}

std::string hex(unsigned long value)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%lx", value);
    return buf;
}

std::string handle(HWND window)
{
    return hex(static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(window)));
}

std::string className(HWND window)
{
    wchar_t buf[256] = {};
    GetClassNameW(window, buf, 256);
    return narrow(buf);
}

// WM_GETTEXT crosses process boundaries (the system marshals it), unlike a
// plain read of the caption, so it also gives the text of controls.
std::string windowText(HWND window)
{
    wchar_t buf[1024] = {};
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buf),
                        SMTO_ABORTIFHUNG, 2000, &result);
    buf[1023] = 0;
    return narrow(buf);
}

DWORD processIdByName(const char* exe)
{
    DWORD found = 0;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL ok = Process32First(snap, &entry); ok; ok = Process32Next(snap, &entry)) {
        if (lstrcmpiA(entry.szExeFile, exe) == 0) {
            found = entry.th32ProcessID;
            break;
        }
    }
    CloseHandle(snap);
    return found;
}

BOOL CALLBACK collectWindow(HWND window, LPARAM list)
{
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

std::vector<HWND> topLevelWindows()
{
    std::vector<HWND> windows;
    EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

DWORD ownerProcess(HWND window)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

// ---- traytip -------------------------------------------------------------

// One block of memory in the tray's process: the tool record followed by the
// text buffer that the tooltip copies into.
struct RemoteTool {
    TTTOOLINFOW info;
    wchar_t text[1024];
};

int trayTip()
{
    // The tray's tooltips are owned by explorer's tray window; find its
    // process from that window rather than by name.
    DWORD trayPid = 0;
    for (HWND w : topLevelWindows()) {
        if (className(w) == "Shell_TrayWnd") {
            trayPid = ownerProcess(w);
            break;
        }
    }
    if (trayPid == 0) {
        std::printf("error\tno Shell_TrayWnd\n");
        return 1;
    }
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE,
                                 FALSE, trayPid);
    if (!process) {
        std::printf("error\tOpenProcess %lu\n", GetLastError());
        return 1;
    }
    RemoteTool* remote = static_cast<RemoteTool*>(
        VirtualAllocEx(process, NULL, sizeof(RemoteTool), MEM_COMMIT, PAGE_READWRITE));
    if (!remote) {
        CloseHandle(process);
        std::printf("error\tVirtualAllocEx %lu\n", GetLastError());
        return 1;
    }
    int found = 0;
    for (HWND tip : topLevelWindows()) {
        if (ownerProcess(tip) != trayPid || className(tip) != "tooltips_class32")
            continue;
        DWORD_PTR count = 0;
        SendMessageTimeoutW(tip, TTM_GETTOOLCOUNT, 0, 0, SMTO_ABORTIFHUNG, 2000, &count);
        for (DWORD_PTR i = 0; i < count; ++i) {
            RemoteTool local;
            std::memset(&local, 0, sizeof local);
            local.info.cbSize = sizeof(TTTOOLINFOW);
            local.info.lpszText = remote->text;
            WriteProcessMemory(process, remote, &local, sizeof local, NULL);
            DWORD_PTR ok = 0;
            SendMessageTimeoutW(tip, TTM_ENUMTOOLSW, i, reinterpret_cast<LPARAM>(&remote->info),
                                SMTO_ABORTIFHUNG, 2000, &ok);
            if (!ok)
                continue;
            ReadProcessMemory(process, remote, &local, sizeof local, NULL);
            // Ask for the text by the tool's identity, into a fresh buffer.
            local.info.lpszText = remote->text;
            local.text[0] = 0;
            WriteProcessMemory(process, remote, &local, sizeof local, NULL);
            SendMessageTimeoutW(tip, TTM_GETTEXTW, 1024, reinterpret_cast<LPARAM>(&remote->info),
                                SMTO_ABORTIFHUNG, 2000, &ok);
            ReadProcessMemory(process, remote, &local, sizeof local, NULL);
            local.text[1023] = 0;
            std::printf("tip\ttooltip=%s\ttool=%lu\towner=%s\ttext=%s\n", handle(tip).c_str(),
                        static_cast<unsigned long>(local.info.uId), handle(local.info.hwnd).c_str(),
                        escape(narrow(local.text)).c_str());
            ++found;
        }
    }
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    return found ? 0 : 1;
}

// ---- msgbox --------------------------------------------------------------

int messageBoxText(const char* caption)
{
    int found = 0;
    std::string wanted = caption;
    for (HWND w : topLevelWindows()) {
        if (!IsWindowVisible(w) || className(w) != "#32770" || windowText(w) != wanted)
            continue;
        HWND text = GetDlgItem(w, 0xFFFF);
        if (!text)
            continue;
        std::printf("msgbox\thwnd=%s\ttext=%s\n", handle(w).c_str(), escape(windowText(text)).c_str());
        ++found;
    }
    return found ? 0 : 1;
}

// ---- windows -------------------------------------------------------------

void printChildren(HWND parent)
{
    // Children come back in z-order, which for controls that were never
    // reordered is their creation order.
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT r;
        GetWindowRect(child, &r);
        MapWindowPoints(NULL, parent, reinterpret_cast<POINT*>(&r), 2);
        std::printf("child\tparent=%s\thwnd=%s\tclass=%s\ttext=%s\tid=%ld\trect=%ld,%ld,%ld,%ld"
                    "\tvisible=%d\tstyle=%s\texstyle=%s\n",
                    handle(parent).c_str(), handle(child).c_str(), escape(className(child)).c_str(),
                    escape(windowText(child)).c_str(), static_cast<long>(GetDlgCtrlID(child)),
                    r.left, r.top, r.right - r.left, r.bottom - r.top,
                    IsWindowVisible(child) ? 1 : 0,
                    hex(GetWindowLongW(child, GWL_STYLE)).c_str(),
                    hex(GetWindowLongW(child, GWL_EXSTYLE)).c_str());
        // A page of a wizard is a dialog inside the outer one: its controls too.
        if (className(child) == "#32770")
            printChildren(child);
    }
}

int listWindows(const char* exe)
{
    DWORD pid = processIdByName(exe);
    if (pid == 0) {
        std::printf("error\tno process %s\n", exe);
        return 1;
    }
    int found = 0;
    for (HWND w : topLevelWindows()) {
        if (ownerProcess(w) != pid)
            continue;
        RECT r;
        GetWindowRect(w, &r);
        POINT client = {0, 0};
        ClientToScreen(w, &client);
        RECT cr;
        GetClientRect(w, &cr);
        LONG exstyle = GetWindowLongW(w, GWL_EXSTYLE);
        std::printf("top\thwnd=%s\tclass=%s\ttitle=%s\tvisible=%d\trect=%ld,%ld,%ld,%ld"
                    "\tclient=%ld,%ld,%ld,%ld\tstyle=%s\texstyle=%s\ttopmost=%d\n",
                    handle(w).c_str(), escape(className(w)).c_str(), escape(windowText(w)).c_str(),
                    IsWindowVisible(w) ? 1 : 0, r.left, r.top, r.right - r.left, r.bottom - r.top,
                    client.x, client.y, cr.right, cr.bottom,
                    hex(GetWindowLongW(w, GWL_STYLE)).c_str(), hex(exstyle).c_str(),
                    (exstyle & WS_EX_TOPMOST) ? 1 : 0);
        printChildren(w);
        ++found;
    }
    return found ? 0 : 1;
}

// ---- focus ---------------------------------------------------------------

std::string describe(HWND w)
{
    if (!w)
        return "none";
    return handle(w) + "," + escape(className(w)) + "," + std::to_string(GetDlgCtrlID(w)) + "," +
           escape(windowText(w));
}

int focus(const char* exe)
{
    DWORD pid = processIdByName(exe);
    DWORD thread = 0;
    for (HWND w : topLevelWindows()) {
        DWORD owner = 0;
        DWORD tid = GetWindowThreadProcessId(w, &owner);
        if (pid != 0 && owner == pid) {
            thread = tid;
            break;
        }
    }
    if (thread == 0) {
        std::printf("error\tno window of %s\n", exe);
        return 1;
    }
    GUITHREADINFO info;
    std::memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(thread, &info)) {
        std::printf("error\tGetGUIThreadInfo %lu\n", GetLastError());
        return 1;
    }
    std::printf("focus\tfocus=%s\tactive=%s\tcapture=%s\tforeground=%s\n",
                describe(info.hwndFocus).c_str(), describe(info.hwndActive).c_str(),
                describe(info.hwndCapture).c_str(), describe(GetForegroundWindow()).c_str());
    return 0;
}

// ---- erase ---------------------------------------------------------------

// Marks the program's main dialog for repainting with its background erased,
// as Windows does when something invalidates it with erase (bErase TRUE).
int erase(const char* exe)
{
    DWORD pid = processIdByName(exe);
    for (HWND w : topLevelWindows()) {
        if (pid == 0 || ownerProcess(w) != pid || !IsWindowVisible(w) ||
            className(w) != "#32770")
            continue;
        if (!InvalidateRect(w, NULL, TRUE)) {
            std::printf("error\tInvalidateRect %lu\n", GetLastError());
            return 1;
        }
        std::printf("erased\thwnd=%s\n", handle(w).c_str());
        return 0;
    }
    std::printf("error\tno main window of %s\n", exe);
    return 1;
}

// ---- objects -------------------------------------------------------------

// GDI objects in use in the process's GDI handle table, whose address its
// PEB holds (GdiSharedHandleTable, at 0x94 in a 32-bit PEB): Wine fills it,
// while its GetGuiResources tells nothing. Each entry is 24 bytes, its type
// byte at 14 nonzero while the handle is in use. -1 when it cannot be read.
long gdiTableCount(HANDLE process)
{
    typedef LONG(WINAPI * Query)(HANDLE, int, PVOID, ULONG, PULONG);
    Query query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"),
                                               "NtQueryInformationProcess")));
    struct {
        LONG exitStatus;
        ULONG_PTR peb, affinity, priority, pid, parent;
    } basic = {};
    if (query == NULL || query(process, 0, &basic, sizeof basic, NULL) != 0 || basic.peb == 0)
        return -1;
    DWORD table = 0;
    if (!ReadProcessMemory(process, reinterpret_cast<void*>(basic.peb + 0x94), &table,
                           sizeof table, NULL) || table == 0)
        return -1;
    const size_t entry = 24, entries = 0x10000, chunk = 1024;
    std::vector<unsigned char> block(entry * chunk);
    long used = 0;
    for (size_t first = 0; first < entries; first += chunk) {
        if (!ReadProcessMemory(process, reinterpret_cast<void*>(table + first * entry),
                               &block[0], block.size(), NULL))
            return first == 0 ? -1 : used;
        for (size_t i = 0; i < chunk; ++i)
            used += block[i * entry + 14] != 0;
    }
    return used;
}

// The process's entries in the system's handle table (NtQuerySystemInformation,
// SystemHandleInformation), where GetProcessHandleCount tells nothing. -1
// when the system does not serve the table.
long systemHandleCount(DWORD pid)
{
    typedef LONG(WINAPI * Query)(int, PVOID, ULONG, PULONG);
    Query query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"),
                                               "NtQuerySystemInformation")));
    if (query == NULL)
        return -1;
    struct Entry {
        ULONG owner;
        BYTE type, flags;
        USHORT value;
        PVOID object;
        ACCESS_MASK access;
    };
    const LONG tooSmall = static_cast<LONG>(0xC0000004);
    std::vector<unsigned char> buffer(1 << 16);
    for (int attempt = 0; attempt < 8; ++attempt) {
        ULONG needed = 0;
        LONG status = query(16, &buffer[0], static_cast<ULONG>(buffer.size()), &needed);
        if (status == tooSmall) {
            buffer.resize(needed > buffer.size() ? needed + 4096 : buffer.size() * 2);
            continue;
        }
        if (status != 0)
            return -1;
        ULONG count = *reinterpret_cast<ULONG*>(&buffer[0]);
        const Entry* entries = reinterpret_cast<const Entry*>(&buffer[sizeof(ULONG_PTR)]);
        if (sizeof(ULONG_PTR) + count * sizeof(Entry) > buffer.size())
            return -1;
        long own = 0;
        for (ULONG i = 0; i < count; ++i)
            own += entries[i].owner == pid;
        return own;
    }
    return -1;
}

// What a long run would leak: the process's GDI and USER objects and its
// kernel handles, each -1 when the system does not tell, and the GDI handle
// table's count.
int objects(const char* exe)
{
    DWORD pid = processIdByName(exe);
    if (pid == 0) {
        std::printf("error\tno process %s\n", exe);
        return 1;
    }
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process) {
        std::printf("error\tOpenProcess %lu\n", GetLastError());
        return 1;
    }
    long table = gdiTableCount(process);
    SetLastError(0);
    DWORD gdi = GetGuiResources(process, GR_GDIOBJECTS);
    DWORD gdiError = GetLastError();
    DWORD user = GetGuiResources(process, GR_USEROBJECTS);
    DWORD userError = GetLastError();
    DWORD handles = 0;
    BOOL counted = GetProcessHandleCount(process, &handles);
    CloseHandle(process);
    std::printf("objects\tpid=%lu\tgditable=%ld\tgdi=%ld\tuser=%ld\thandles=%ld\tsyshandles=%ld\n",
                pid, table, gdi == 0 && gdiError != 0 ? -1L : static_cast<long>(gdi),
                user == 0 && userError != 0 ? -1L : static_cast<long>(user),
                counted ? static_cast<long>(handles) : -1L, systemHandleCount(pid));
    return 0;
}

// ---- command -------------------------------------------------------------

// Posts a command to the program's main dialog, as its accelerator would,
// whichever of its windows has the focus.
int command(const char* id, const char* exe)
{
    DWORD pid = processIdByName(exe);
    for (HWND w : topLevelWindows()) {
        if (pid == 0 || ownerProcess(w) != pid || className(w) != "#32770")
            continue;
        if (!PostMessageW(w, WM_COMMAND, static_cast<WPARAM>(std::strtoul(id, NULL, 10)), 0)) {
            std::printf("error\tPostMessage %lu\n", GetLastError());
            return 1;
        }
        std::printf("posted\thwnd=%s\n", handle(w).c_str());
        return 0;
    }
    std::printf("error\tno main window of %s\n", exe);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Output goes to a pipe: flush each record as it is written.
    setvbuf(stdout, NULL, _IONBF, 0);
    std::string command = argc > 1 ? argv[1] : "";
    const char* exe = argc > 2 ? argv[2] : "orvane.exe";
    if (command == "traytip")
        return trayTip();
    if (command == "msgbox" && argc > 2)
        return messageBoxText(argv[2]);
    if (command == "windows")
        return listWindows(exe);
    if (command == "focus")
        return focus(exe);
    if (command == "erase")
        return erase(exe);
    if (command == "objects")
        return objects(exe);
    if (command == "command" && argc > 2)
        return ::command(argv[2], argc > 3 ? argv[3] : "orvane.exe");
    std::fprintf(stderr,
                 "usage: probe traytip | msgbox CAPTION | windows [EXE] | focus [EXE] | erase [EXE] | objects [EXE] |\n"
                 "       command ID [EXE]\n");
    return 2;
}
