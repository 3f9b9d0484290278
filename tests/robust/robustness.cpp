// Random input against the whole program on the stand-in: keys, buttons,
// menu and tray events, mouse drags with any flags, hide/show and ticks with
// random gaps across the tick count's wrap, starting from every kind of
// stored settings. After every event the state's invariants must hold and no
// device context, brush or menu may be left behind.
//
//   robustness [--events N] [--seed S]
// N events for each stored-settings case (default 20000); the seed makes a
// run reproducible and is printed with any failure.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/app.h"
#include "display/display.h"
#include "notify/notify.h"
#include "res/resource_ids.h"
#include "sim.h"
#include "tests/names.h"

namespace {


struct StoredCase {
    const char *name;
    // value name, type, bytes; an empty name ends the list
    struct Value {
        const char *name;
        DWORD type;
        std::vector<BYTE> data;
    } values[4];
};

std::vector<BYTE> le32(long long v)
{
    unsigned long u = (unsigned long)v;
    return { (BYTE)u, (BYTE)(u >> 8), (BYTE)(u >> 16), (BYTE)(u >> 24) };
}

const StoredCase CASES[] = {
    { "no key", {} },
    { "all four", { { "ResetValue", REG_NONE, le32(45296000) }, { "LoopSound", REG_NONE, le32(0) },
                    { "xpos", REG_NONE, le32(100) }, { "ypos", REG_NONE, le32(200) } } },
    { "off-screen position", { { "ResetValue", REG_NONE, le32(5000) }, { "LoopSound", REG_NONE, le32(8) },
                               { "xpos", REG_NONE, le32(-50) }, { "ypos", REG_NONE, le32(5000) } } },
    { "negative preset", { { "ResetValue", REG_NONE, le32(-1000) } } },
    { "over-range preset", { { "ResetValue", REG_NONE, le32(2147483000LL) } } },
    { "largest in-range preset", { { "ResetValue", REG_NONE, le32(359999999) } } },
    { "fractional preset", { { "ResetValue", REG_DWORD, le32(1500) }, { "LoopSound", REG_DWORD, le32(8) } } },
    { "odd loop flag", { { "ResetValue", REG_NONE, le32(3000) }, { "LoopSound", REG_NONE, le32(9) } } },
    { "short and long data", { { "ResetValue", REG_BINARY, { 0x10, 0x27 } },
                               { "LoopSound", REG_BINARY, { 1, 2, 3, 4, 5, 6, 7, 8 } },
                               { "xpos", REG_BINARY, { 0xFF } } } },
    { "huge position", { { "ResetValue", REG_NONE, le32(0) }, { "xpos", REG_NONE, le32(0x7FFFFFFF) },
                         { "ypos", REG_NONE, le32(-0x7FFFFFFF - 1) } } },
};

const UINT COMMANDS[] = { CMD_START, CMD_SET, CMD_RESET, CMD_HIDE, CMD_ABOUT, CMD_MENU_SHOW,
                          CMD_MENU_HIDE, CMD_MENU_LOAD_ALARM, CMD_MENU_LOOP_ALARM,
                          CMD_MENU_TEST_ALARM, CMD_MENU_HELP, 0, 111, 0x8000, 0xFFFF };
const int BUTTONS[] = { CMD_SET, CMD_START, CMD_RESET, CMD_HIDE };
const UINT TRAY_EVENTS[] = { WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK,
                             WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU, 0x207 };

struct Driver {
    std::mt19937 random;
    unsigned long event = 0;
    std::string where;
    int failures = 0;

    int pick(int n) { return (int)(random() % (unsigned)n); }

    void fail(const char *what)
    {
        if (failures++ < 10)
            std::fprintf(stderr, "FAIL [%s] after event %lu: %s\n", where.c_str(), event, what);
    }

    void check()
    {
        if (app.running && app.editing)
            fail("running and editing at once");
        if (app.editDigit < 0 || app.editDigit > 5)
            fail("editDigit out of 0..5");
        if (!app.editing && (app.blinkPhase != 0 || app.editDigit != 0))
            fail("blinkPhase or editDigit set outside time entry");
        if (app.displayValue < 0)
            fail("negative displayValue");
        if (app.resetValue < 0 || app.resetValue > 359999999)
            fail("preset out of range");
        if (app.loopFlag != 0 && app.loopFlag != 8)
            fail("loopFlag neither 0 nor 8");
        auto inClamp = [](LONG v, LONG max) { return max < 0 ? v == max : v >= 0 && v <= max; };
        if (!inClamp(app.windowX, app.maxWindowX) || !inClamp(app.windowY, app.maxWindowY))
            fail("window position outside the screen clamp");
        if (sim::liveDCs() != 0 || sim::liveBrushes() != 0 || sim::liveMenus() != 0)
            fail("device context, brush or menu left unreleased");
        for (const sim::DrawRecord &d : sim::drawLog()) {
            if (d.onScreen)
                fail("drawn on the screen");
            if (d.call == sim::DrawCall::DrawIconEx) {
                bool known = false;
                for (HICON icon : app.digitIcons)
                    known = known || (icon != NULL && icon == d.icon);
                if (!known)
                    fail("drew an icon that is not a glyph");
            }
        }
        for (const std::string &f : sim::faults())
            fail(("stand-in: " + f).c_str());
        sim::clearLogs();
    }

    POINT nearDisplay()
    {
        POINT o = sim::clientOrigin(app.displayWindow);
        return { o.x - 60 + pick(420), o.y - 60 + pick(220) };
    }

    UINT randomMods()
    {
        static const UINT mods[] = { 0, 0, 0, MK_SHIFT, MK_CONTROL, MK_SHIFT | MK_CONTROL };
        return mods[pick(6)];
    }

    void randomKey()
    {
        static const UINT keys[] = { VK_LEFT, VK_RIGHT, VK_ESCAPE, 0x0D, 0x09, 0x20, 'A', 'R', 0x70 };
        int kind = pick(10);
        UINT vk = kind < 6 ? '0' + pick(10)
                : kind < 8 ? keys[pick(sizeof keys / sizeof keys[0])]
                           : VK_NUMPAD0 + pick(10);
        if (pick(4) == 0)
            displayWindowProc(app.displayWindow, WM_KEYDOWN, vk, 1);  // wherever the focus is
        else
            sim::pressKey(vk, 1 + pick(3));
    }

    void randomMouse()
    {
        POINT p = nearDisplay();
        switch (pick(5)) {
        case 0: sim::mouseDown(p.x, p.y, sim::Button::Left, randomMods()); break;
        case 1: sim::mouseUp(p.x, p.y, sim::Button::Left); break;
        case 2: sim::mouseDown(p.x, p.y, pick(2) ? sim::Button::Right : sim::Button::Middle); break;
        case 3: sim::mouseUp(p.x, p.y, pick(2) ? sim::Button::Right : sim::Button::Middle); break;
        default:
            // A move straight to the display with any flags, inside or far outside.
            displayWindowProc(app.displayWindow, WM_MOUSEMOVE, (WPARAM)pick(32),
                              MAKELPARAM((WORD)(pick(2000) - 1000), (WORD)(pick(2000) - 1000)));
            for (int i = 0; i < 3; ++i)
                sim::mouseMove(p.x + pick(40) - 20, p.y + pick(40) - 20, pick(3) ? 0 : randomMods());
        }
    }

    // A whole drag of the face in one direction, far enough to hit the edges.
    void randomDrag()
    {
        POINT o = sim::clientOrigin(app.displayWindow);
        POINT at = { o.x + 1 + pick(292), o.y + 1 + pick(96) };
        sim::mouseDown(at.x, at.y);
        sim::pump();
        int dx = pick(121) - 60, dy = pick(121) - 60;
        for (int i = 0, n = 1 + pick(30); i < n; ++i) {
            at.x += dx;
            at.y += dy;
            sim::mouseMove(at.x, at.y, pick(20) ? 0 : randomMods());
            sim::pump();
        }
        if (pick(4) != 0)
            sim::mouseUp(at.x, at.y);
    }

    void randomTime()
    {
        switch (pick(6)) {
        case 0: sim::setTick(0xFFFFFFFFu - (DWORD)pick(20000)); break;  // close to the wrap
        case 1: sim::elapse((DWORD)pick(3000)); break;                 // late, merged ticks
        default: sim::advance((DWORD)pick(400)); break;
        }
    }

    void step()
    {
        switch (pick(12)) {
        case 0: case 1: case 2: randomKey(); break;
        case 3: sim::clickButton(sim::findChild(app.mainWindow, BUTTONS[pick(4)])); break;
        case 4: PostMessageA(app.mainWindow, WM_COMMAND,
                             MAKEWPARAM(COMMANDS[pick(sizeof COMMANDS / sizeof COMMANDS[0])], (WORD)pick(2)), 0);
                break;
        case 5: sim::trayEvent(TRAY_EVENTS[pick(sizeof TRAY_EVENTS / sizeof TRAY_EVENTS[0])]); break;
        case 6: case 7: randomMouse(); break;
        case 8: randomDrag(); break;
        case 9: if (pick(8) == 0) sim::activate(pick(2) ? NULL : app.mainWindow); else randomTime(); break;
        default: randomTime(); break;
        }
        sim::pump();
    }

    // The popup menu picks a random entry other than "Exit", or none.
    UINT chooseFromMenu(const sim::MenuRecord &menu)
    {
        if (pick(3) == 0 || menu.items.empty())
            return 0;
        const sim::MenuItem &item = menu.items[(size_t)pick((int)menu.items.size())];
        return item.id == CMD_MENU_EXIT ? 0 : (UINT)item.id;
    }

    void run(const StoredCase &c, unsigned long events)
    {
        where = c.name;
        sim::reset();
        app = AppState();
        for (const StoredCase::Value &v : c.values)
            if (v.name != nullptr)
                sim::setRegValue(SETTINGS_KEY, v.name, v.type, v.data);
        static const int screens[][2] = { { 1920, 1080 }, { 1365, 767 }, { 300, 140 } };
        const int *screen = screens[pick(3)];
        sim::setScreenSize(screen[0], screen[1]);
        sim::setTick((DWORD)random());
        sim::setMenuHandler([this](const sim::MenuRecord &m) { return chooseFromMenu(m); });
        if (initInstance(sim::appInstance()) != 1) {
            fail("start-up failed");
            return;
        }
        sim::pump();
        check();
        for (event = 1; event <= events && failures == 0; ++event) {
            step();
            check();
        }
        // The run ends through the menu's "Exit": four well-formed values.
        PostMessageA(app.mainWindow, WM_COMMAND, CMD_MENU_EXIT, 0);
        sim::pump();
        if (sim::alive(app.mainWindow))
            fail("Exit did not destroy the main window");
        std::optional<LONG> preset = sim::regLong(SETTINGS_KEY, "ResetValue");
        std::optional<LONG> loop = sim::regLong(SETTINGS_KEY, "LoopSound");
        if (!preset || *preset < 0 || *preset > 359999999 || !loop || (*loop != 0 && *loop != 8) ||
            !sim::regLong(SETTINGS_KEY, "xpos") || !sim::regLong(SETTINGS_KEY, "ypos"))
            fail("stored values malformed after Exit");
    }
};

} // namespace

int main(int argc, char **argv)
{
    unsigned long events = 20000;
    unsigned long seed = 20261218;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--events") == 0)
            events = std::strtoul(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--seed") == 0)
            seed = std::strtoul(argv[i + 1], nullptr, 10);
    }
    Driver driver;
    driver.random.seed((std::mt19937::result_type)seed);
    for (const StoredCase &c : CASES)
        driver.run(c, events);
    unsigned long total = events * (unsigned long)(sizeof CASES / sizeof CASES[0]);
    std::printf("%lu random events from %zu stored-settings cases, seed %lu: %s\n", total,
                sizeof CASES / sizeof CASES[0], seed, driver.failures ? "FAILED" : "all invariants held");
    return driver.failures ? 1 : 0;
}
