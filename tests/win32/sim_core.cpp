// The world, its bookkeeping, time, the message queue and the message loop.
#include "sim_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace simi {

World *g = new World();

void api(const char *name)
{
    ++g->callCounts[name];
    g->trace.push_back(name);
}

void fault(const std::string &text)
{
    g->faults.push_back(text);
}

std::string lower(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return s;
}

std::string hex(uintptr_t v)
{
    char buf[32];
    snprintf(buf, sizeof buf, "0x%llX", (unsigned long long)v);
    return buf;
}

// Every call the stand-in can make fail, with the last error its failure
// sets; 0 where the call sets its own or none is documented.
struct Failable {
    const char *name;
    DWORD error;
};
static const Failable FAILABLE[] = {
    {"CreateWindowExA", 0}, {"LoadImageA", 0}, {"FindResourceA", 0}, {"SHGetValueA", 0},
    {"SHSetValueA", 0}, {"Shell_NotifyIconA", 0}, {"RegisterClassExA", 0},
    {"CreateDialogParamA", 0}, {"LoadAcceleratorsA", 0}, {"LoadResource", 0},
    {"LockResource", 0}, {"SetTimer", 0}, {"CreatePopupMenu", 0}, {"TrackPopupMenu", 0},
    {"CreateMutexA", 0}, {"PlaySoundA", 0}, {"LoadLibraryA", 0}, {"GetProcAddress", 0},
    {"GetDC", 0}, {"CreateSolidBrush", 0}, {"FindFirstFileA", 0}, {"CreateFileA", 0},
    {"ReadFile", 0}, {"ShellExecuteA", 0}, {"MessageBoxA", 0}, {"SetForegroundWindow", 0},
    {"RegisterWindowMessageA", 0}, {"GetMessageA", 0}, {"SetFilePointer", 0},
    {"TranslateAcceleratorA", 0}, {"FreeResource", 0}, {"wsprintfA", 0},
    // Those that fail through failing().
    {"AppendMenuA", ERROR_NOT_ENOUGH_MEMORY}, {"InsertMenuA", ERROR_NOT_ENOUGH_MEMORY},
    {"DestroyMenu", ERROR_INVALID_MENU_HANDLE}, {"BeginPaint", 0},
    {"CloseHandle", ERROR_INVALID_HANDLE}, {"DeleteObject", 0},
    {"DestroyWindow", ERROR_ACCESS_DENIED}, {"DrawIconEx", ERROR_INVALID_PARAMETER},
    {"FillRect", 0}, {"FindClose", ERROR_INVALID_HANDLE}, {"FreeLibrary", ERROR_MOD_NOT_FOUND},
    {"GetCursorPos", ERROR_ACCESS_DENIED}, {"GetModuleHandleA", ERROR_MOD_NOT_FOUND},
    {"GetStockObject", 0}, {"GetSystemDirectoryA", ERROR_NOT_ENOUGH_MEMORY},
    {"GetSystemMetrics", 0}, {"GetWindowRect", ERROR_INVALID_WINDOW_HANDLE},
    {"InvalidateRect", 0}, {"KillTimer", ERROR_INVALID_PARAMETER},
    {"LoadCursorA", ERROR_NOT_ENOUGH_MEMORY}, {"LoadLibraryExA", ERROR_MOD_NOT_FOUND},
    {"MoveWindow", ERROR_INVALID_WINDOW_HANDLE}, {"PostMessageA", ERROR_NOT_ENOUGH_QUOTA},
    {"ReleaseCapture", 0}, {"ReleaseDC", 0}, {"SetActiveWindow", ERROR_INVALID_WINDOW_HANDLE},
    {"SetDefaultDllDirectories", ERROR_INVALID_PARAMETER},
    {"SetDllDirectoryA", ERROR_INVALID_PARAMETER}, {"SetFocus", ERROR_INVALID_WINDOW_HANDLE},
    {"SetWindowPos", ERROR_INVALID_WINDOW_HANDLE}, {"SizeofResource", ERROR_INVALID_HANDLE},
    {"lstrcpynA", 0},
};

static const Failable *failable(const char *name)
{
    for (const Failable &f : FAILABLE)
        if (std::string(f.name) == name)
            return &f;
    return nullptr;
}

static void checkFailable(const char *name)
{
    if (failable(name) != nullptr)
        return;
    fprintf(stderr, "sim::fail: \"%s\" is not an API the stand-in can make fail\n", name);
    abort();
}

bool shouldFail(const char *name, const std::string &key)
{
    // Every counted failure that matches sees the call, whatever the others say.
    bool counted = false;
    for (World::CountedFailure &f : g->failCounted) {
        if (f.api != name || (!f.key.empty() && f.key != lower(key)))
            continue;
        if (f.left > 1)
            --f.left;
        else if (f.left == 1)
            counted = true, f.left = f.onward ? 1 : 0;
    }
    if (counted || g->failAll.count(name))
        return true;
    return !key.empty() && g->failKeyed.count({name, lower(key)});
}

bool failing(const char *name, const std::string &key)
{
    if (!shouldFail(name, key))
        return false;
    const Failable *f = failable(name);
    if (f != nullptr && f->error != 0)
        setError(f->error);
    return true;
}

void setError(DWORD error)
{
    g->lastError = error;
}

DWORD now()
{
    return (DWORD)(g->clock + g->tickOffset);
}

// ---- timers -----------------------------------------------------------------------

static void expireTimers()
{
    for (Timer &t : g->timers) {
        if (t.due <= g->clock) {
            t.ready = true;  // later expiries merge into the one pending message
            uint64_t missed = (g->clock - t.due) / t.period + 1;
            t.due += missed * t.period;
        }
    }
}

static uint64_t nextDue()
{
    uint64_t next = UINT64_MAX;
    for (const Timer &t : g->timers)
        next = std::min(next, t.due);
    return next;
}

void killTimersOf(HWND hwnd)
{
    g->timers.erase(std::remove_if(g->timers.begin(), g->timers.end(),
                                   [&](const Timer &t) { return t.hwnd == hwnd; }),
                    g->timers.end());
}

void purgeMessagesOf(HWND hwnd)
{
    g->posted.erase(std::remove_if(g->posted.begin(), g->posted.end(),
                                   [&](const MSG &m) { return m.hwnd == hwnd; }),
                    g->posted.end());
}

// ---- the queue --------------------------------------------------------------------

static bool matches(HWND hwnd, UINT message, HWND filter, UINT low, UINT high)
{
    if (filter == (HWND)-1) {
        if (hwnd != nullptr)
            return false;
    } else if (filter != nullptr && hwnd != filter && !isDescendant(filter, hwnd)) {
        return false;
    }
    if ((low || high) && (message < low || message > high))
        return false;
    return true;
}

static bool isButtonDown(UINT m)
{
    return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN;
}

// Works out where a hardware event goes now that the program takes it, as
// Windows does when it moves input from the raw queue to the thread.
static bool resolveInput(const InputEvent &ev, MSG &out, bool remove)
{
    out = MSG();
    out.time = ev.time;
    out.pt = ev.pt;
    if (!ev.mouse) {
        HWND target = g->focus;
        bool ctrl = (ev.keys[VK_CONTROL] & 0x80) != 0;
        bool sys = (ev.alt && !ctrl) || ev.wParam == VK_F10;
        if (target == nullptr || win(target) == nullptr) {
            target = g->active;
            sys = true;
        }
        if (target == nullptr || win(target) == nullptr)
            return false;
        UINT message = ev.message;
        if (sys)
            message = message == WM_KEYDOWN ? WM_SYSKEYDOWN : WM_SYSKEYUP;
        out.hwnd = target;
        out.message = message;
        out.wParam = ev.wParam;
        out.lParam = ev.keyData;
        return true;
    }

    HWND target = g->capture != nullptr && win(g->capture) ? g->capture : nullptr;
    bool captured = target != nullptr;
    if (!captured)
        target = hitTest(ev.pt);
    if (target == nullptr) {
        if (remove && isButtonDown(ev.message))
            activate(nullptr, WA_INACTIVE, false);  // another program's window or the desktop
        return false;
    }
    UINT message = ev.message;
    if (remove && isButtonDown(message)) {
        Window *w = win(target);
        World::LastClick &last = g->lastClick;
        if ((w->classStyle & CS_DBLCLKS) && last.hwnd == target && last.message == message &&
            ev.time - last.time <= 500 && std::abs(ev.pt.x - last.pt.x) <= 2 &&
            std::abs(ev.pt.y - last.pt.y) <= 2) {
            message += WM_LBUTTONDBLCLK - WM_LBUTTONDOWN;
            last = World::LastClick();
        } else {
            last.hwnd = target;
            last.message = message;
            last.time = ev.time;
            last.pt = ev.pt;
        }
        if (!captured) {
            HWND top = rootOf(target);
            if (top != g->active)
                activate(top, WA_CLICKACTIVE, true);
            if (win(target) == nullptr)
                return false;
        }
    }
    POINT origin = clientOriginOnScreen(target);
    out.hwnd = target;
    out.message = message;
    out.wParam = ev.wParam;
    out.lParam = MAKELPARAM(ev.pt.x - origin.x, ev.pt.y - origin.y);
    return true;
}

enum Take { T_NONE, T_GOT, T_QUIT };

static Take findMessage(MSG *out, HWND filter, UINT low, UINT high, bool remove, bool allowQuit)
{
    for (auto it = g->posted.begin(); it != g->posted.end(); ++it) {
        if (matches(it->hwnd, it->message, filter, low, high)) {
            *out = *it;
            if (remove)
                g->posted.erase(it);
            g->lastPaint = nullptr;
            return T_GOT;
        }
    }
    if (allowQuit && g->quitPending) {
        *out = MSG();
        out->message = WM_QUIT;
        out->wParam = (WPARAM)g->quitCode;
        out->time = now();
        out->pt = g->cursor;
        if (remove)
            g->quitPending = false;
        return T_QUIT;
    }
    while (!g->input.empty()) {
        InputEvent ev = g->input.front();
        MSG m;
        if (!resolveInput(ev, m, remove)) {
            g->input.pop_front();
            g->queueKeys = ev.keys;
            continue;
        }
        if (!matches(m.hwnd, m.message, filter, low, high))
            break;
        if (remove) {
            g->input.pop_front();
            g->queueKeys = ev.keys;
        }
        *out = m;
        g->lastPaint = nullptr;
        return T_GOT;
    }
    for (size_t i = 0; i < g->windows.size(); ++i) {
        Window &w = *g->windows[i];
        if (!w.alive || !w.invalid || !isVisible(w.handle) ||
            !matches(w.handle, WM_PAINT, filter, low, high))
            continue;
        if (g->lastPaint == w.handle) {
            if (++g->paintRepeats > 100) {
                fault("window " + hex((uintptr_t)w.handle) +
                      " stays invalid after 100 WM_PAINT messages; validated by force");
                w.invalid = false;
                continue;
            }
        } else {
            g->lastPaint = w.handle;
            g->paintRepeats = 0;
        }
        *out = MSG();
        out->hwnd = w.handle;
        out->message = WM_PAINT;
        out->time = now();
        out->pt = g->cursor;
        return T_GOT;
    }
    for (Timer &t : g->timers) {
        if (t.ready && matches(t.hwnd, WM_TIMER, filter, low, high)) {
            *out = MSG();
            out->hwnd = t.hwnd;
            out->message = WM_TIMER;
            out->wParam = t.id;
            out->lParam = (LPARAM)t.proc;
            out->time = now();
            out->pt = g->cursor;
            if (remove)
                t.ready = false;
            g->lastPaint = nullptr;
            return T_GOT;
        }
    }
    return T_NONE;
}

// What GetMessagePos gives: the cursor as it was when the message taken last
// was queued.
static Take takeMessage(MSG *out, HWND filter, UINT low, UINT high, bool remove, bool allowQuit)
{
    Take t = findMessage(out, filter, low, high, remove, allowQuit);
    if (t != T_NONE && remove)
        g->messagePos = out->pt;
    return t;
}

static bool anythingWaiting()
{
    if (!g->posted.empty() || !g->input.empty() || g->quitPending || g->idleBudget)
        return true;
    for (const Timer &t : g->timers)
        if (t.ready)
            return true;
    for (const auto &w : g->windows)
        if (w->alive && w->invalid && isVisible(w->handle))
            return true;
    return false;
}

static int pumpDepth = 0;

void pumpAll()
{
    if (pumpDepth > 64) {
        fault("pump nested more than 64 deep");
        return;
    }
    ++pumpDepth;
    MSG m;
    for (long n = 0; takeMessage(&m, nullptr, 0, 0, true, false) == T_GOT; ++n) {
        if (n > 1000000) {
            fault("pump: the queue never ran dry (a message that posts itself?)");
            break;
        }
        translateMessage(&m);
        dispatchMessage(&m);
    }
    --pumpDepth;
}

BOOL postMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    BOOL result = TRUE;
    if (hwnd != nullptr && win(hwnd) == nullptr) {
        setError(ERROR_INVALID_WINDOW_HANDLE);
        result = FALSE;
    } else {
        MSG m = MSG();
        m.hwnd = hwnd;
        m.message = message;
        m.wParam = wParam;
        m.lParam = lParam;
        m.time = now();
        m.pt = g->cursor;
        g->posted.push_back(m);
    }
    g->posts.push_back({hwnd, message, wParam, lParam, result});
    return result;
}

LRESULT sendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (win(hwnd) == nullptr) {
        setError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return callProc(hwnd, message, wParam, lParam, sim::Via::Sent);
}

LRESULT callProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, sim::Via via)
{
    Window *w = win(hwnd);
    if (w == nullptr || w->proc == nullptr)
        return 0;
    WNDPROC proc = w->proc;
    size_t index = g->messages.size();
    g->messages.push_back({hwnd, message, wParam, lParam, via, 0});
    LRESULT result = proc(hwnd, message, wParam, lParam);
    if (index < g->messages.size())
        g->messages[index].result = result;
    return result;
}

// Character of a key for TranslateMessage, with the key state of the message.
static WPARAM charOf(WPARAM vk, const std::array<BYTE, 256> &keys)
{
    bool shift = (keys[VK_SHIFT] & 0x80) != 0;
    bool ctrl = (keys[VK_CONTROL] & 0x80) != 0;
    bool caps = (keys[VK_CAPITAL] & 1) != 0;
    if (vk >= 'A' && vk <= 'Z') {
        if (ctrl)
            return vk - 'A' + 1;
        return (shift != caps) ? vk : vk - 'A' + 'a';
    }
    if (vk >= '0' && vk <= '9') {
        if (ctrl)
            return 0;
        return shift ? (WPARAM)")!@#$%^&*("[vk - '0'] : vk;
    }
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9)
        return '0' + (vk - VK_NUMPAD0);
    switch (vk) {
    case VK_SPACE: return ' ';
    case VK_RETURN: return '\r';
    case VK_BACK: return 8;
    case VK_TAB: return 9;
    case VK_ESCAPE: return 0x1B;
    default: return 0;
    }
}

BOOL translateMessage(const MSG *msg)
{
    if (msg == nullptr)
        return FALSE;
    UINT m = msg->message;
    if (m != WM_KEYDOWN && m != WM_SYSKEYDOWN && m != WM_KEYUP && m != WM_SYSKEYUP)
        return FALSE;
    if (m == WM_KEYDOWN || m == WM_SYSKEYDOWN) {
        WPARAM c = charOf(msg->wParam, g->queueKeys);
        if (c != 0)
            postMessage(msg->hwnd, m == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, c, msg->lParam);
    }
    return TRUE;
}

LRESULT dispatchMessage(const MSG *msg)
{
    if (msg == nullptr)
        return 0;
    if (msg->hwnd == nullptr)
        return 0;
    if (win(msg->hwnd) == nullptr) {
        setError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return callProc(msg->hwnd, msg->message, msg->wParam, msg->lParam, sim::Via::Dispatched);
}

static void spendIdle()
{
    uint64_t target = g->clock + g->idleBudget;
    uint64_t due = nextDue();
    if (due <= target) {
        g->idleBudget = target - due;
        g->clock = due;
    } else {
        g->clock = target;
        g->idleBudget = 0;
    }
    expireTimers();
}

static void quitMessage(MSG *msg)
{
    *msg = MSG();
    msg->message = WM_QUIT;
    msg->time = now();
    msg->pt = g->cursor;
}

} // namespace simi

using namespace simi;

// ---- the calls ---------------------------------------------------------------------

extern "C" {

BOOL WINAPI PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    api("PostMessageA");
    if (failing("PostMessageA"))
        return FALSE;
    BOOL posted = postMessage(hwnd, message, wParam, lParam);
    // Any message the program posts to its thread after a menu counts as the
    // task switch that the next menu needs.
    if (posted)
        g->menuPostOwed = false;
    return posted;
}

DWORD WINAPI GetMessagePos(void)
{
    api("GetMessagePos");
    return (DWORD)MAKELONG((WORD)(SHORT)g->messagePos.x, (WORD)(SHORT)g->messagePos.y);
}

LRESULT WINAPI SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    api("SendMessageA");
    return sendMessage(hwnd, message, wParam, lParam);
}

BOOL WINAPI GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    api("GetMessageA");
    if (msg == nullptr) {
        fault("GetMessageA without a MSG");
        return -1;
    }
    if (hwnd != nullptr && hwnd != (HWND)-1 && win(hwnd) == nullptr) {
        setError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    if (shouldFail("GetMessageA")) {
        setError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    int idleRounds = 0;
    for (;;) {
        Take t = takeMessage(msg, hwnd, filterMin, filterMax, true, true);
        if (t == T_GOT)
            return TRUE;
        if (t == T_QUIT) {
            g->loopEnd = sim::LoopEnd::QuitMessage;
            return FALSE;
        }
        if (g->idleBudget) {
            spendIdle();
            continue;
        }
        if (!g->driver) {
            g->loopEnd = sim::LoopEnd::NothingToDo;
            quitMessage(msg);
            return FALSE;
        }
        std::function<bool()> driver = g->driver;
        g->inDriver = true;
        bool goOn = driver();
        g->inDriver = false;
        if (!goOn) {
            g->loopEnd = sim::LoopEnd::DriverDone;
            quitMessage(msg);
            return FALSE;
        }
        if (anythingWaiting()) {
            idleRounds = 0;
        } else if (++idleRounds > 1000) {
            fault("the driver returned true 1000 times without giving the loop anything to do");
            g->loopEnd = sim::LoopEnd::DriverDone;
            quitMessage(msg);
            return FALSE;
        }
    }
}

BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    api("PeekMessageA");
    if (msg == nullptr)
        return FALSE;
    Take t = takeMessage(msg, hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0, true);
    return t != T_NONE;
}

BOOL WINAPI TranslateMessage(const MSG *msg)
{
    api("TranslateMessage");
    return translateMessage(msg);
}

LRESULT WINAPI DispatchMessageA(const MSG *msg)
{
    api("DispatchMessageA");
    return dispatchMessage(msg);
}

VOID WINAPI PostQuitMessage(int exitCode)
{
    api("PostQuitMessage");
    g->quitPending = true;
    g->quitCode = exitCode;
}

UINT_PTR WINAPI SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC timerProc)
{
    api("SetTimer");
    if (shouldFail("SetTimer"))
        return 0;
    if (hwnd != nullptr && win(hwnd) == nullptr) {
        setError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (timerProc != nullptr)
        fault("SetTimer with a callback is not modelled");
    UINT period = elapse < USER_TIMER_MINIMUM ? USER_TIMER_MINIMUM : elapse;
    if (period > 0x7FFFFFFF)
        period = 0x7FFFFFFF;
    Timer *timer = nullptr;
    for (Timer &t : g->timers)
        if (t.hwnd == hwnd && t.id == id && (hwnd != nullptr || id != 0))
            timer = &t;
    if (timer == nullptr) {
        g->timers.push_back(Timer());
        timer = &g->timers.back();
        timer->hwnd = hwnd;
        timer->id = hwnd != nullptr ? id : (id != 0 ? id : g->nextThreadTimer++);
    }
    // Replacing a timer starts its period afresh and drops a pending tick.
    timer->period = period;
    timer->proc = timerProc;
    timer->due = g->clock + period;
    timer->ready = false;
    return hwnd != nullptr ? (id != 0 ? id : 1) : timer->id;
}

BOOL WINAPI KillTimer(HWND hwnd, UINT_PTR id)
{
    api("KillTimer");
    if (failing("KillTimer"))
        return FALSE;
    for (auto it = g->timers.begin(); it != g->timers.end(); ++it) {
        if (it->hwnd == hwnd && it->id == id) {
            g->timers.erase(it);
            return TRUE;
        }
    }
    setError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

DWORD WINAPI GetTickCount(void)
{
    api("GetTickCount");
    return now();
}

DWORD WINAPI GetLastError(void)
{
    api("GetLastError");
    return g->lastError;
}

} // extern "C"

// ---- the test side -------------------------------------------------------------------

namespace sim {

std::vector<std::string> failableCalls()
{
    std::vector<std::string> names;
    for (const Failable &f : FAILABLE)
        names.push_back(f.name);
    return names;
}

void reset()
{
    closeAllKernel();
    *g = World();
    resetGdi();
    resetSystem();
}

const std::vector<std::string> &faults()
{
    return g->faults;
}

const std::vector<const char *> &callTrace()
{
    return g->trace;
}

int callCount(const char *name)
{
    auto it = g->callCounts.find(name);
    return it == g->callCounts.end() ? 0 : it->second;
}

void clearLogs()
{
    g->trace.clear();
    g->callCounts.clear();
    g->faults.clear();
    g->messages.clear();
    g->posts.clear();
    g->placements.clear();
    g->shows.clear();
    g->draws.clear();
    g->getDCCalls = g->releaseDCCalls = 0;
    g->loadImages.clear();
    g->freeResourceCalls = 0;
    g->regGets.clear();
    g->regSets.clear();
    g->mutexes.clear();
    g->closedHandles.clear();
    g->sounds.clear();
    g->formatQueries.clear();
    g->trayCalls.clear();
    g->menuRecords.clear();
    g->messageBoxes.clear();
    g->shellExecutes.clear();
    g->dllGetVersionCalls = 0;
    g->libraryLoads.clear();
}

void fail(const char *name, const char *key)
{
    checkFailable(name);
    if (key == nullptr)
        g->failAll.insert(name);
    else
        g->failKeyed.insert({name, lower(key)});
}

void failCall(const char *name, int n, bool onward, const char *key)
{
    checkFailable(name);
    if (n < 1) {
        fault("failCall counts calls from 1");
        return;
    }
    g->failCounted.push_back({name, key != nullptr ? lower(key) : std::string(), n, onward});
}

void clearFailure(const char *name, const char *key)
{
    checkFailable(name);
    if (key == nullptr)
        g->failAll.erase(name);
    else
        g->failKeyed.erase({name, lower(key)});
}

DWORD tick()
{
    return now();
}

void setTick(DWORD t)
{
    g->tickOffset = t - (uint32_t)g->clock;
}

void pump()
{
    pumpAll();
}

void advance(DWORD ms)
{
    if (g->inDriver) {
        g->idleBudget += ms;
        return;
    }
    uint64_t target = g->clock + ms;
    pumpAll();
    for (;;) {
        uint64_t due = nextDue();
        if (due > target)
            break;
        g->clock = std::max(g->clock, due);
        expireTimers();
        pumpAll();
    }
    g->clock = std::max(g->clock, target);
    expireTimers();
    pumpAll();
}

void elapse(DWORD ms)
{
    g->clock += ms;
    expireTimers();
}

void setDriver(std::function<bool()> driver)
{
    g->driver = std::move(driver);
}

void setScript(std::vector<std::function<void()>> steps)
{
    auto next = std::make_shared<size_t>(0);
    auto all = std::make_shared<std::vector<std::function<void()>>>(std::move(steps));
    g->driver = [next, all]() {
        if (*next >= all->size())
            return false;
        (*all)[(*next)++]();
        return true;
    };
}

LoopEnd loopEnd()
{
    return g->loopEnd;
}

std::vector<TimerInfo> timers()
{
    std::vector<TimerInfo> out;
    for (const Timer &t : g->timers)
        out.push_back({t.hwnd, t.id, t.period, t.proc, t.ready});
    return out;
}

std::vector<MessageRecord> messagesTo(HWND hwnd, UINT message)
{
    std::vector<MessageRecord> out;
    for (const MessageRecord &m : ofWindow(g->messages, hwnd))
        if (m.message == message)
            out.push_back(m);
    return out;
}

const std::vector<PostRecord> &postLog()
{
    return g->posts;
}

} // namespace sim
