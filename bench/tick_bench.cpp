// Work per tick on the Win32 stand-in over a simulated hour of 100-ms ticks:
// paints, stand-in calls, heap allocations and who made them, device
// contexts and brushes left unreleased; and how late the alarm sounds.
//
// Allocations are counted by replacing malloc and friends (operator new
// ends there too) and only while a tick is being delivered. Each counted
// allocation is traced back to the nearest caller that lies in the program's
// library or in the stand-in's, so "program" means heap memory the
// program's own code asked for, and "stand-in" what the stand-in's
// bookkeeping took while serving the calls (its call counts, logs and
// handle tables). A control run delivers the same ticks to a window that
// does nothing, so the difference is what the program's calls cost the
// stand-in.
#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/app.h"
#include "res/resource_ids.h"
#include "sim.h"
#include "tests/names.h"

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *block);
}

namespace heap {

bool counting = false;
bool inHook = false;
long program = 0, standIn = 0, other = 0;
const char *programLib = nullptr;
const char *standInLib = nullptr;

const char *objectOf(const void *address)
{
    Dl_info info;
    return dladdr(address, &info) != 0 ? info.dli_fname : nullptr;
}

// The counter to charge for an allocation whose call stack is `frames`
// (innermost first): the first frame in either library decides.
long *ownerOf(void *const *frames, int n)
{
    for (int i = 0; i < n; ++i) {
        const char *object = objectOf(frames[i]);
        if (object == nullptr)
            continue;
        if (std::strcmp(object, programLib) == 0)
            return &program;
        if (std::strcmp(object, standInLib) == 0)
            return &standIn;
    }
    return &other;
}

void note()
{
    if (!counting || inHook)
        return;
    inHook = true;
    void *frames[48];
    int n = backtrace(frames, 48);
    ++*ownerOf(frames, n);
    inHook = false;
}

void init()
{
    // Resolve the two libraries and load the unwinder before counting starts:
    // the first backtrace() loads libgcc_s, which allocates.
    static const char *program_ = nullptr;
    static const char *standIn_ = nullptr;
    program_ = objectOf((const void *)&initInstance);
    standIn_ = objectOf((const void *)&sim::reset);
    programLib = program_ != nullptr ? program_ : "";
    standInLib = standIn_ != nullptr ? standIn_ : "";
    void *frames[4];
    backtrace(frames, 4);
}

long total() { return program + standIn + other; }

} // namespace heap

extern "C" {
void *malloc(size_t size)
{
    heap::note();
    return __libc_malloc(size);
}
void *calloc(size_t count, size_t size)
{
    heap::note();
    return __libc_calloc(count, size);
}
void *realloc(void *block, size_t size)
{
    heap::note();
    return __libc_realloc(block, size);
}
void *aligned_alloc(size_t alignment, size_t size)
{
    heap::note();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void **out, size_t alignment, size_t size)
{
    heap::note();
    void *p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
void *memalign(size_t alignment, size_t size)
{
    heap::note();
    return __libc_memalign(alignment, size);
}
void free(void *block) { __libc_free(block); }
}

namespace {

const LONG TWO_HOURS = 2 * 3600 * 1000;
const int TICKS_PER_HOUR = 36000;

enum class Mode { RunningVisible, RunningHidden, TimeEntry, TimerOnly, Idle };

const char *modeName(Mode m)
{
    switch (m) {
    case Mode::RunningVisible: return "running, visible";
    case Mode::RunningHidden:  return "running, hidden";
    case Mode::TimeEntry:      return "time entry";
    case Mode::TimerOnly:      return "control: ticks to a window that does nothing";
    case Mode::Idle:           return "idle: shown, not counting down";
    }
    return "?";
}

struct Phase {
    long ticks = 0, paints = 0, shownChanges = 0, calls = 0;
    long getDC = 0, releaseDC = 0;
    int maxLiveDCs = 0, maxLiveBrushes = 0, endLiveDCs = 0, endLiveBrushes = 0;
    long heapProgram = 0, heapStandIn = 0, heapOther = 0;
    bool stateHeld = true;  // the mode stayed what it was set up to be
    std::vector<std::string> faults;
};

LRESULT CALLBACK idleProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

void setUp(Mode mode)
{
    sim::reset();
    app = AppState();
    if (mode == Mode::TimerOnly) {
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = idleProc;
        wc.hInstance = sim::appInstance();
        wc.lpszClassName = "BenchIdle";
        RegisterClassExA(&wc);
        HWND w = CreateWindowExA(0, "BenchIdle", "", WS_POPUP | WS_VISIBLE, 0, 0, 320, 152, NULL,
                                 NULL, sim::appInstance(), NULL);
        SetTimer(w, 1, 100, NULL);
        sim::pump();
        return;
    }
    sim::setRegLong(SETTINGS_KEY, "ResetValue", TWO_HOURS);
    initInstance(sim::appInstance());
    sim::pump();
    auto press = [](int id) {
        sim::clickButton(sim::findChild(app.mainWindow, id));
        sim::pump();
    };
    if (mode == Mode::Idle)
        return;
    if (mode == Mode::TimeEntry) {
        press(CMD_SET);
    } else {
        press(CMD_START);
        if (mode == Mode::RunningHidden)
            press(CMD_HIDE);
    }
}

bool modeHolds(Mode mode)
{
    switch (mode) {
    case Mode::RunningVisible: return app.running == 1 && sim::visible(app.mainWindow);
    case Mode::RunningHidden:  return app.running == 1 && !sim::visible(app.mainWindow);
    case Mode::TimeEntry:      return app.editing == 1 && sim::visible(app.mainWindow);
    case Mode::TimerOnly:      return true;
    case Mode::Idle:           return app.running == 0 && app.editing == 0 && sim::visible(app.mainWindow);
    }
    return false;
}

Phase runHour(Mode mode, bool clearLogsEachTick)
{
    setUp(mode);
    // Ten seconds first, so that the stand-in's tables hold an entry for
    // every call the tick makes before anything is counted.
    sim::advance(10000);
    sim::clearLogs();

    Phase p;
    p.stateHeld = modeHolds(mode);
    size_t drawsSeen = 0, callsSeen = 0;
    int dcs0 = 0, rdcs0 = 0;
    long shown = app.displayValue / 1000;
    long heap0 = heap::program, heap1 = heap::standIn, heap2 = heap::other;
    for (int i = 0; i < TICKS_PER_HOUR; ++i) {
        heap::counting = true;
        sim::advance(100);
        heap::counting = false;
        ++p.ticks;
        const std::vector<sim::DrawRecord> &draws = sim::drawLog();
        for (size_t k = drawsSeen; k < draws.size(); ++k)
            if (draws[k].call == sim::DrawCall::FillRect && draws[k].hwnd == app.displayWindow &&
                app.displayWindow != NULL)
                ++p.paints;
        drawsSeen = draws.size();
        p.calls += (long)(sim::callTrace().size() - callsSeen);
        callsSeen = sim::callTrace().size();
        p.getDC += sim::getDCCalls() - dcs0;
        p.releaseDC += sim::releaseDCCalls() - rdcs0;
        dcs0 = sim::getDCCalls();
        rdcs0 = sim::releaseDCCalls();
        p.maxLiveDCs = std::max(p.maxLiveDCs, sim::liveDCs());
        p.maxLiveBrushes = std::max(p.maxLiveBrushes, sim::liveBrushes());
        if (app.displayValue / 1000 != shown) {
            ++p.shownChanges;
            shown = app.displayValue / 1000;
        }
        p.stateHeld = p.stateHeld && modeHolds(mode);
        if (clearLogsEachTick) {
            for (const std::string &f : sim::faults())
                p.faults.push_back(f);
            sim::clearLogs();
            drawsSeen = callsSeen = 0;
            dcs0 = rdcs0 = 0;
        }
    }
    p.heapProgram = heap::program - heap0;
    p.heapStandIn = heap::standIn - heap1;
    p.heapOther = heap::other - heap2;
    p.endLiveDCs = sim::liveDCs();
    p.endLiveBrushes = sim::liveBrushes();
    for (const std::string &f : sim::faults())
        p.faults.push_back(f);
    return p;
}

// Milliseconds from preset + 500 ms after the "Start" press to the
// PlaySoundA call of the alarm; `phase` shifts the press against the
// tick timer. LONG_MIN when no alarm came within a second of the deadline.
long alarmLateness(LONG preset, DWORD phase, DWORD startTick = 0)
{
    sim::reset();
    app = AppState();
    sim::setTick(startTick);
    sim::setRegLong(SETTINGS_KEY, "ResetValue", preset);
    initInstance(sim::appInstance());
    sim::pump();
    sim::advance(phase);
    sim::clickButton(sim::findChild(app.mainWindow, CMD_START));
    sim::pump();
    if (app.running != 1)
        return -2147483647L - 1;
    DWORD due = sim::tick() + (DWORD)preset + 500u;
    auto sounding = [] {
        std::optional<sim::SoundRecord> s = sim::currentSound();
        return s.has_value() && s->pointer != nullptr;
    };
    int steps = 0;
    while ((LONG)(due - sim::tick()) > 300 && !sounding()) {
        sim::advance(100);
        if (++steps % 1000 == 0)
            sim::clearLogs();
    }
    while (!sounding() && (LONG)(sim::tick() - due) < 1000)
        sim::advance(1);
    if (!sounding())
        return -2147483647L - 1;
    return (long)(LONG)(sim::tick() - due);
}

// The first target a phase misses, or nullptr.
const char *targetMissed(Mode mode, const Phase &kept, const Phase &cleared)
{
    if (!kept.stateHeld || !cleared.stateHeld)
        return "the program left the state the phase was set up in";
    if (!kept.faults.empty() || !cleared.faults.empty())
        return "the stand-in reported faults";
    if (kept.heapProgram + cleared.heapProgram + kept.heapOther + cleared.heapOther > 0)
        return "heap allocations by the program's code, or not traced to the stand-in";
    if (mode == Mode::TimerOnly)
        return nullptr;
    // With no drag and no countdown a tick has nothing to ask the system;
    // under Wine each such call may be a round trip to its server.
    if (mode == Mode::Idle && kept.calls + cleared.calls > 0)
        return "platform calls on an idle tick";
    if (kept.maxLiveDCs + kept.maxLiveBrushes + cleared.maxLiveDCs + cleared.maxLiveBrushes > 0 ||
        kept.getDC != kept.releaseDC)
        return "device contexts or brushes left unreleased";
    // Paints per second of simulated time: 1, 0 and 10.
    long wanted = mode == Mode::RunningVisible ? kept.ticks / 10 : mode == Mode::TimeEntry ? kept.ticks : 0;
    if (kept.paints != wanted || cleared.paints != wanted)
        return "paints per second";
    if (mode == Mode::RunningVisible && kept.paints != kept.shownChanges)
        return "paints per shown second";
    return nullptr;
}

void printPhase(Mode mode, const Phase &p, const Phase &cleared)
{
    double seconds = p.ticks / 10.0;
    std::printf("%s (%ld ticks, %.0f simulated s)%s\n", modeName(mode), p.ticks, seconds,
                p.stateHeld ? "" : "  [STATE DID NOT HOLD]");
    if (mode != Mode::TimerOnly) {
        std::printf("  paints: %ld = %.2f per second; shown second changed %ld times", p.paints,
                    p.paints / seconds, p.shownChanges);
        if (p.shownChanges > 0)
            std::printf(" = %.2f paints per shown second", (double)p.paints / p.shownChanges);
        std::printf("\n");
        std::printf("  GetDC %ld, ReleaseDC %ld; unreleased DCs at most %d (at end %d), brushes "
                    "at most %d (at end %d)\n",
                    p.getDC, p.releaseDC, p.maxLiveDCs, p.endLiveDCs, p.maxLiveBrushes,
                    p.endLiveBrushes);
    }
    std::printf("  stand-in calls: %.2f per tick\n", (double)p.calls / p.ticks);
    std::printf("  heap allocations while ticking, logs kept:           program %ld, stand-in %ld, "
                "other %ld (%.2f per tick in all)\n",
                p.heapProgram, p.heapStandIn, p.heapOther,
                (double)(p.heapProgram + p.heapStandIn + p.heapOther) / p.ticks);
    std::printf("  heap allocations while ticking, logs cleared each tick: program %ld, stand-in %ld, "
                "other %ld (%.2f per tick in all)\n",
                cleared.heapProgram, cleared.heapStandIn, cleared.heapOther,
                (double)(cleared.heapProgram + cleared.heapStandIn + cleared.heapOther) / cleared.ticks);
    for (const std::string &f : p.faults)
        std::printf("  stand-in fault: %s\n", f.c_str());
}

} // namespace

int main()
{
    heap::init();
    if (std::strcmp(heap::programLib, heap::standInLib) == 0 || !*heap::programLib) {
        std::fprintf(stderr, "tick_bench: the program and the stand-in must be separate libraries\n");
        return 2;
    }
    // A zero count means nothing only if the counter sees allocations at all.
    heap::counting = true;
    long before = heap::total();
    std::vector<int> *probe = new std::vector<int>(1000);
    bool counterWorks = heap::total() > before;
    heap::counting = false;
    delete probe;
    if (!counterWorks) {
        std::fprintf(stderr, "tick_bench: the allocation counter does not see operator new\n");
        return 2;
    }
    // The attribution: past runtime and bench frames to the first library frame.
    void *fromProgram[] = { (void *)&heap::init, (void *)&std::printf, (void *)&tickCountdown };
    void *fromStandIn[] = { (void *)&heap::init, (void *)&sim::tick, (void *)&tickCountdown };
    if (heap::ownerOf(fromProgram, 3) != &heap::program || heap::ownerOf(fromStandIn, 3) != &heap::standIn) {
        std::fprintf(stderr, "tick_bench: allocations cannot be told apart by library\n");
        return 2;
    }

    std::printf("== Work per tick on the stand-in, one simulated hour each ==\n");
    std::printf("targets: paints per second 1 running visible, 0 hidden, 10 in time entry, 0 idle; "
                "program heap allocations 0; unreleased DCs and brushes 0; platform calls on an "
                "idle tick 0\n");
    std::printf("heap allocations are counted only while ticks are delivered. \"program\": the\n"
                "nearest caller lies in the program's own code (target 0). \"stand-in\": the\n"
                "stand-in's bookkeeping while it serves the calls (call counts, logs, handle\n"
                "tables). \"logs kept\": its logs grow, so only their occasional growth and\n"
                "per-call temporaries allocate; \"logs cleared each tick\": sim::clearLogs()\n"
                "between ticks, so its call-count table is rebuilt on every tick.\n\n");
    long controlPerTick = 0;
    const Mode modes[] = { Mode::RunningVisible, Mode::RunningHidden, Mode::TimeEntry,
                           Mode::TimerOnly, Mode::Idle };
    int bad = 0;
    for (Mode m : modes) {
        Phase kept = runHour(m, false);
        Phase cleared = runHour(m, true);
        printPhase(m, kept, cleared);
        if (m == Mode::TimerOnly)
            controlPerTick = kept.heapStandIn + kept.heapOther;
        const char *missed = targetMissed(m, kept, cleared);
        if (missed != nullptr) {
            std::printf("  MISSED: %s\n", missed);
            ++bad;
        }
    }
    std::printf("\n  (the control's %ld allocations are the stand-in's cost of delivering %d timer "
                "messages alone)\n\n", controlPerTick, TICKS_PER_HOUR);

    std::printf("== Alarm lateness after preset + 500 ms (target <= 100 ms) ==\n");
    struct Case {
        const char *name;
        LONG preset;
        DWORD startTick;
    } cases[] = {
        { "preset 10 s", 10000, 0 },
        { "preset 1 h", 3600000, 0 },
        { "preset 10 s across the tick-count wrap", 10000, 0xFFFFFFFFu - 4000u },
    };
    for (const Case &c : cases) {
        std::vector<long> late;
        for (DWORD phase = 0; phase < 100; phase += 10)
            late.push_back(alarmLateness(c.preset, phase + 3, c.startTick));
        std::sort(late.begin(), late.end());
        std::printf("%s, 10 start phases against the tick: lateness min %ld, median %ld, max %ld ms\n",
                    c.name, late.front(), late[late.size() / 2], late.back());
        bad += late.front() < 0 || late.back() > 100;
    }
    return bad == 0 ? 0 : 1;
}
