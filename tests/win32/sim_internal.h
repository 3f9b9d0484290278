// Shared state and helpers of the Win32 stand-in's implementation files.
#ifndef ORVANE_SIM_INTERNAL_H
#define ORVANE_SIM_INTERNAL_H

#include "sim.h"

#include <array>
#include <cstdint>
#include <sys/types.h>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace simi {

// Handles carry their kind in the top byte of the value and an index below,
// so a handle of one kind is never taken for another and a stale one is
// recognised.
enum Kind : uintptr_t {
    K_WINDOW = 1, K_DC, K_BRUSH, K_IMAGE, K_MENU, K_ACCEL, K_RSRC, K_RESDATA, K_KERNEL, K_MODULE
};
inline void *makeHandle(Kind kind, size_t index)
{
    return (void *)(uintptr_t)((kind << 24) | (index + 1));
}
// -1 when the handle is not of that kind or out of range.
inline long handleIndex(const void *h, Kind kind, size_t count)
{
    uintptr_t v = (uintptr_t)h;
    if ((v >> 24) != kind)
        return -1;
    uintptr_t i = (v & 0xFFFFFF);
    if (i == 0 || i > count)
        return -1;
    return (long)(i - 1);
}

enum WindowKind { WK_PLAIN, WK_BUTTON, WK_DIALOG };

struct Window {
    HWND handle = nullptr;
    bool alive = true;
    bool destroying = false;
    std::string className;
    WindowKind kind = WK_PLAIN;
    WNDPROC proc = nullptr;
    DLGPROC dlgProc = nullptr;
    UINT classStyle = 0;
    HBRUSH background = nullptr;
    HWND parent = nullptr;  // children
    HWND owner = nullptr;   // top-level windows
    int id = 0;
    int x = 0, y = 0, cx = 0, cy = 0;  // screen (top-level) or parent client (child)
    DWORD style = 0, exStyle = 0;
    std::string text;
    HINSTANCE instance = nullptr;
    std::vector<HWND> children;
    std::vector<COLORREF> surface;
    int surfaceW = 0, surfaceH = 0;
    bool invalid = false;
    bool erase = false;         // the update region is marked for erasing
    HWND savedFocus = nullptr;  // dialogs
    bool pressed = false;       // buttons
};

struct WndClass {
    sim::ClassInfo info;
    WindowKind kind = WK_PLAIN;
    bool builtin = false;
};

struct Posted {
    MSG msg;
};

struct InputEvent {
    bool mouse = false;
    UINT message = 0;     // WM_KEYDOWN/WM_KEYUP (made SYS at delivery) or a mouse message
    WPARAM wParam = 0;    // key: virtual key; mouse: MK flags
    LPARAM keyData = 0;   // key lParam
    bool alt = false;
    POINT pt = {0, 0};
    DWORD time = 0;
    std::array<BYTE, 256> keys{};
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT period = 0;
    TIMERPROC proc = nullptr;
    uint64_t due = 0;
    bool ready = false;
};

struct DC {
    HWND hwnd = nullptr;
    bool screen = false;
    bool alive = true;
};

struct Brush {
    COLORREF color = 0;
    bool null = false;
    bool stock = false;
    bool alive = true;
};

struct Image {
    sim::ImageInfo info{};
    std::vector<COLORREF> color;
    std::vector<BYTE> mask;  // 1: keep the destination
};

struct Menu {
    std::vector<sim::MenuItem> items;
    bool alive = true;
};

struct AccelTable {
    std::vector<sim::Accelerator> entries;
};

enum KernelType { KO_FILE, KO_FIND, KO_MUTEX };
struct KernelObject {
    KernelType type = KO_FILE;
    bool open = true;
    int fd = -1;
    bool readable = true;                 // a file opened with read access
    DWORD access = 0, share = 0;          // a file's, for its share modes
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;                     // mutex name
    std::vector<WIN32_FIND_DATAA> found;  // search results not yet returned
    size_t next = 0;
};

struct RegKey {
    std::map<std::string, std::pair<std::string, sim::RegValue>> values;  // lower name -> name, value
    std::vector<std::string> order;  // lower names, as first written: the order a listing gives
};

struct ResEntry {
    bool typeIsId = true;
    WORD typeId = 0;
    std::string typeName;  // upper case
    bool nameIsId = true;
    WORD nameId = 0;
    std::string nameStr;  // upper case
    WORD language = 0;
    const BYTE *data = nullptr;
    DWORD size = 0;
};

struct World {
    int screenW = 1920, screenH = 1080;

    uint64_t clock = 0;
    uint32_t tickOffset = 0;
    uint64_t idleBudget = 0;

    std::vector<std::unique_ptr<Window>> windows;
    std::vector<HWND> zorder;
    std::vector<WndClass> classes;
    HWND focus = nullptr, active = nullptr, capture = nullptr;

    std::array<BYTE, 256> liveKeys{}, queueKeys{};
    POINT cursor = {0, 0};
    struct LastClick {
        HWND hwnd = nullptr;
        UINT message = 0;
        DWORD time = 0;
        POINT pt = {0, 0};
    } lastClick;

    std::deque<MSG> posted;
    POINT messagePos = {0, 0};  // the cursor when the last message taken was queued
    std::deque<InputEvent> input;
    bool quitPending = false;
    int quitCode = 0;
    HWND lastPaint = nullptr;
    int paintRepeats = 0;

    std::vector<Timer> timers;
    UINT_PTR nextThreadTimer = 0x7FF0;

    std::function<bool()> driver;
    bool inDriver = false;
    sim::LoopEnd loopEnd = sim::LoopEnd::NotEnded;

    std::vector<sim::MessageRecord> messages;
    std::vector<sim::PostRecord> posts;
    std::vector<sim::PlacementRecord> placements;
    std::vector<sim::ShowRecord> shows;
    std::map<std::string, int> callCounts;
    std::vector<const char *> trace;
    std::vector<std::string> faults;

    std::set<std::string> failAll;
    std::set<std::pair<std::string, std::string>> failKeyed;
    struct CountedFailure {
        std::string api, key;  // key empty: every call of the api counts
        int left;              // calls until the failing one
        bool onward;
    };
    std::vector<CountedFailure> failCounted;
    bool placementActivatesHidden = true;
    std::vector<std::pair<DWORD, std::function<void()>>> duringTray;
    DWORD lastError = 0;

    std::vector<DC> dcs;
    std::vector<Brush> brushes;
    HBRUSH stockBrushes[6] = {};
    std::vector<sim::DrawRecord> draws;
    int getDCCalls = 0, releaseDCCalls = 0;

    std::vector<Image> images;
    std::map<std::string, HANDLE> sharedImages;
    std::vector<sim::LoadImageRecord> loadImages;

    std::vector<AccelTable> accels;
    std::vector<const ResEntry *> rsrcs;
    std::vector<const ResEntry *> resData;
    int freeResourceCalls = 0;

    std::map<std::string, RegKey> registry;  // "root\lower\key\path"
    std::vector<sim::RegGetRecord> regGets;
    std::vector<sim::RegSetRecord> regSets;

    std::vector<KernelObject> kernel;
    std::set<std::string> foreignMutexes;
    std::vector<sim::MutexRecord> mutexes;
    std::vector<HANDLE> closedHandles;

    std::vector<sim::SoundRecord> sounds;
    BOOL soundFileResult = TRUE, soundMemoryResult = TRUE;
    std::optional<sim::SoundRecord> currentSound;
    std::vector<WORD> playableTags = {1, 3};
    std::optional<MMRESULT> formatQueryResult;
    bool waveOutExport = true;
    std::vector<sim::FormatQuery> formatQueries;
    std::vector<KernelObject> heldFiles;  // by other programs

    std::vector<sim::TrayRecord> trayCalls;
    std::vector<sim::TrayIcon> trayIcons;
    POINT trayPoint = {1880, 1060};

    std::vector<Menu> menus;
    std::vector<sim::MenuRecord> menuRecords;
    std::function<UINT(const sim::MenuRecord &)> menuHandler;
    bool menuPostOwed = false;  // a menu tracked from the foreground, nothing posted since

    // User Interface Privilege Isolation: the messages let through from a
    // lower integrity level, for one window or for the whole process.
    sim::MessageFilter messageFilter = sim::MessageFilter::PerWindow;
    bool elevated = false;
    std::set<std::pair<HWND, UINT>> allowedForWindow;
    std::set<UINT> allowedForProcess;

    std::vector<sim::MessageBoxRecord> messageBoxes;
    std::function<int(const sim::MessageBoxRecord &)> messageBoxHandler;

    std::vector<sim::ShellExecuteRecord> shellExecutes;
    INT_PTR shellExecuteResult = 33;

    bool shellLoads = true, shellExports = true;
    DWORD shellMajor = 6, shellMinor = 0;
    HRESULT shellResult = S_OK;
    int libraryRefs = 0;
    int dllGetVersionCalls = 0;

    // DLL search: which search the system has, what the program set as
    // its default directories and DLL directory, whether the player loads.
    sim::DllSearch dllSearch = sim::DllSearch::Update;
    bool setDllDirectoryExport = true, playerLoads = true;
    std::optional<DWORD> defaultDllDirectories;
    std::optional<std::string> dllDirectory;
    std::vector<sim::LibraryLoad> libraryLoads;
};

extern World *g;

// bookkeeping
void api(const char *name);  // count and trace a call the program made
void fault(const std::string &text);
bool shouldFail(const char *api, const std::string &key = std::string());
// shouldFail, and when it does, the last error that the call's failure sets.
bool failing(const char *api, const std::string &key = std::string());
void setError(DWORD error);
std::string lower(std::string s);
std::string hex(uintptr_t v);

// windows
Window *win(HWND hwnd);  // live windows only
Window *anyWin(HWND hwnd);
HWND rootOf(HWND hwnd);
bool isDescendant(HWND ancestor, HWND hwnd);
bool isVisible(HWND hwnd);
bool isEnabled(HWND hwnd);
int frameInset(const Window &w);
int captionHeight(const Window &w);
POINT clientOriginOnScreen(HWND hwnd);
POINT clientSizeOf(HWND hwnd);
RECT windowRectOnScreen(HWND hwnd);
LRESULT callProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, sim::Via via);
LRESULT defWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
HWND createWindow(DWORD exStyle, const char *className, const char *name, DWORD style, int x,
                  int y, int cx, int cy, HWND parent, HMENU menu, HINSTANCE instance,
                  LPVOID param);
BOOL destroyWindow(HWND hwnd);
BOOL showWindow(HWND hwnd, int command);
void activate(HWND top, WORD how, bool focusIfNeeded);
void activateOther(HWND leaving);
HWND setFocus(HWND hwnd);
HWND setCapture(HWND hwnd);
BOOL releaseCapture();
void invalidateTree(HWND hwnd, bool erase);
void eraseTreeNow(HWND hwnd);
void resizeSurface(Window &w);
void setEnabled(HWND hwnd, bool enable);
HWND hitTest(POINT screen);
HWND firstFocusableChild(HWND dialog);

// painting
HDC internalDC(HWND hwnd);  // the stand-in's own drawing, not counted as GetDC
void releaseInternalDC(HDC dc);
HDC beginPaint(HWND hwnd, PAINTSTRUCT *ps);
void endPaint(const PAINTSTRUCT *ps);
LRESULT defaultErase(HWND hwnd, bool dialog);

// queue
BOOL postMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT sendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void pumpAll();
BOOL translateMessage(const MSG *msg);
LRESULT dispatchMessage(const MSG *msg);
void killTimersOf(HWND hwnd);
void purgeMessagesOf(HWND hwnd);
DWORD now();

// input
void queueKey(UINT vk, bool down, bool repeat);

// resources
struct ResModule {
    std::string path;
    std::vector<BYTE> *bytes = nullptr;  // never freed: stands for the mapped module
    std::vector<ResEntry> entries;
    bool loaded = false;
};
const ResModule &module();
const ResEntry *findRes(LPCSTR type, LPCSTR name);
// The header of an extended template; controls and fonts are not modelled.
bool parseDialogTemplate(const BYTE *data, DWORD size, sim::DialogTemplate &out);
std::string resName(LPCSTR name);  // "#12" or the upper-case name
HANDLE loadIconImage(HINSTANCE instance, LPCSTR name, int cx, int cy, UINT flags);
const Image *imageOf(HANDLE h);
HCURSOR systemCursor(WORD id);

// gdi
void resetGdi();

// system
void resetSystem();
void closeAllKernel();

// The records of a log that concern one window, in order.
template <class Record>
std::vector<Record> ofWindow(const std::vector<Record> &log, HWND hwnd)
{
    std::vector<Record> out;
    for (const Record &r : log)
        if (r.hwnd == hwnd)
            out.push_back(r);
    return out;
}

} // namespace simi

#endif
