// Start-up: placement and children of the main window, the display class,
// the glyphs, the tick timer, the order of the steps, and the ways out of
// WinMain before the loop runs.
#include <algorithm>

#include "fixture.h"

namespace {

using namespace fx;

class StartUp : public ProgramTest {};

TEST_F(StartUp, MainWindowAndChildrenOnEachScreen)
{
    const struct {
        int w, h;
        int x, y;
    } screens[] = {{1920, 1080, 800, 464}, {1365, 767, 522, 307}, {300, 140, -20, -12}};
    const struct {
        const char *className, *text;
        int id, x, y, w, h;
        DWORD exStyle;
    } children[] = {
        {"SWDispClass", "", 0, 8, 8, 298, 102, WS_EX_CLIENTEDGE},
        {"Button", "Set", CMD_SET, 20, 114, 50, 24, 0},
        {"Button", "Start", CMD_START, 80, 114, 50, 24, 0},
        {"Button", "Reset", CMD_RESET, 180, 114, 50, 24, 0},
        {"Button", "Hide", CMD_HIDE, 240, 114, 50, 24, 0},
    };
    // Wine activates a window that SetWindowPos places while it is hidden;
    // Windows activates it only when it is shown.
    for (bool placementActivates : {true, false})
    for (const auto &s : screens) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) +
                     (placementActivates ? ", placement activates" : ", showing activates"));
        freshWorld();
        sim::setPlacementActivatesHidden(placementActivates);
        storePreset(45296000);
        startProgram(Start().screen(s.w, s.h));
        HWND main = mainWnd();

        EXPECT_EQ(s.w - 320, app.maxWindowX);
        EXPECT_EQ(s.h - 152, app.maxWindowY);
        std::vector<sim::PlacementRecord> placed = sim::placementsOf(main);
        ASSERT_EQ(1u, placed.size());
        EXPECT_EQ(sim::PlaceCall::SetWindowPos, placed[0].call);
        EXPECT_EQ(HWND_TOPMOST, placed[0].insertAfter);
        EXPECT_EQ(s.x, placed[0].x);
        EXPECT_EQ(s.y, placed[0].y);
        EXPECT_EQ(320, placed[0].cx);
        EXPECT_EQ(152, placed[0].cy);
        EXPECT_EQ((UINT)SWP_FRAMECHANGED, placed[0].flags);
        sim::Placement p = sim::placement(main);
        EXPECT_EQ(s.x, p.x);
        EXPECT_EQ(s.y, p.y);
        EXPECT_EQ(320, p.width);
        EXPECT_EQ(152, p.height);
        EXPECT_TRUE(sim::topmost(main));
        EXPECT_TRUE(sim::visible(main));
        EXPECT_EQ(main, sim::active());
        // Activated while it has no children, the dialog keeps the focus
        // itself; activated by the show, after they exist, it hands the focus
        // to its first child, the display.
        EXPECT_EQ(placementActivates ? main : displayWnd(), sim::focus());

        std::vector<HWND> made = sim::children(main);
        ASSERT_EQ(5u, made.size());
        EXPECT_EQ(made[0], displayWnd());
        const POINT origin = sim::clientOrigin(main);
        for (size_t i = 0; i < made.size(); ++i) {
            const auto &want = children[i];
            SCOPED_TRACE(want.className + std::string(" ") + want.text);
            EXPECT_EQ(want.className, sim::className(made[i]));
            EXPECT_EQ(want.text, sim::windowText(made[i]));
            EXPECT_EQ(want.id, sim::controlId(made[i]));
            EXPECT_EQ((DWORD)(WS_CHILD | WS_VISIBLE), sim::style(made[i]));
            EXPECT_EQ(want.exStyle, sim::exStyle(made[i]));
            sim::Placement c = sim::placement(made[i]);
            EXPECT_EQ(want.x, c.x - origin.x);
            EXPECT_EQ(want.y, c.y - origin.y);
            EXPECT_EQ(want.w, c.width);
            EXPECT_EQ(want.h, c.height);
        }
        // Idle on the stored preset, shown from the first paint on.
        EXPECT_EQ(45296000, app.displayValue);
        EXPECT_EQ(0, app.running);
        EXPECT_EQ(0, app.editing);
        EXPECT_EQ("12:34:56", face());
        expectNoFaults();
    }
}

// The platform reads these members of the display's class: the record size
// it checks, the cursor it shows over the face, and the brush it erases with
// (none, so that an erase leaves the digits).
TEST_F(StartUp, DisplayClass)
{
    startProgram();
    std::optional<sim::ClassInfo> c = sim::registeredClass("SWDispClass");
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(sizeof(WNDCLASSEXA), c->cbSize);
    EXPECT_EQ(sim::handCursor(), c->cursor);
    EXPECT_EQ(GetStockObject(NULL_BRUSH), (HGDIOBJ)c->background);

    // No double clicks: a quick second press on the face starts a drag again.
    const POINT p = sim::centreOf(displayWnd());
    sim::click(p.x, p.y);
    sim::mouseDown(p.x, p.y);
    sim::pump();
    EXPECT_EQ(1, app.dragging) << "the second press became a double click";
    sim::mouseUp(p.x, p.y);
    sim::pump();
}

TEST_F(StartUp, GlyphsLoadedSharedAtTheirOwnSize)
{
    startProgram();
    std::vector<sim::LoadImageRecord> glyphs;
    for (const sim::LoadImageRecord &r : sim::loadImageLog())
        if (r.id >= IDI_COLON && r.id <= IDI_DIGIT_9)
            glyphs.push_back(r);
    const int order[11] = {120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 119};
    ASSERT_EQ(11u, glyphs.size());
    for (int slot = 0; slot < 11; ++slot) {
        SCOPED_TRACE(slot);
        const sim::LoadImageRecord &r = glyphs[(size_t)slot];
        EXPECT_EQ(order[slot], r.id);
        EXPECT_EQ(sim::appInstance(), r.instance);
        EXPECT_EQ((UINT)IMAGE_ICON, r.type);
        EXPECT_EQ(0, r.cx);
        EXPECT_EQ(0, r.cy);
        EXPECT_EQ((UINT)LR_SHARED, r.flags);
        ASSERT_NE(nullptr, r.result);
        EXPECT_EQ(r.result, (HANDLE)app.digitIcons[slot]);
        std::optional<sim::ImageInfo> info = sim::imageInfo(r.result);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(48, info->width);
        EXPECT_EQ(48, info->height);
    }
}

TEST_F(StartUp, TickTimerOnTheMainWindow)
{
    startProgram();
    std::vector<sim::TimerInfo> t = sim::timers();
    ASSERT_EQ(1u, t.size());
    EXPECT_EQ(mainWnd(), t[0].hwnd);
    EXPECT_EQ((UINT_PTR)TICK_TIMER_ID, t[0].id);
    EXPECT_EQ(100u, t[0].period);
    EXPECT_EQ(nullptr, t[0].proc);
}

// Only the pairs whose order shows: each step needs what the other made.
TEST_F(StartUp, StepsInOrder)
{
    storePreset(1000);
    sim::setDriver([] { return false; });
    EXPECT_EQ(0, runWinMain());
    const struct {
        const char *first, *then, *why;
    } pairs[] = {
        {"SetDefaultDllDirectories", "LoadLibraryExA", "the player's own imports come from the system folder"},
        {"SetDefaultDllDirectories", "CreateDialogParamA", "nothing the window loads comes from the program's folder"},
        {"CreateMutexA", "CreateDialogParamA", "a second instance never shows a window"},
        {"GetDeviceCaps", "SHGetValueA", "a stored position replaces the centre"},
        {"SHGetValueA", "CreateDialogParamA", "the window opens at the stored position"},
        {"RegisterClassExA", "CreateDialogParamA", "the dialog's display is of that class"},
        {"CreateDialogParamA", "Shell_NotifyIconA", "the tray record names the window"},
        {"LoadAcceleratorsA", "GetMessageA", "the first message already meets the accelerators"},
    };
    for (const auto &p : pairs) {
        SCOPED_TRACE(std::string(p.first) + " before " + p.then + ": " + p.why);
        long a = callIndex(p.first), b = callIndex(p.then);
        EXPECT_GE(a, 0);
        EXPECT_LT(a, b);
    }
    ASSERT_EQ(1u, sim::mutexLog().size());
    EXPECT_EQ("orvane app", sim::mutexLog()[0].name);
    EXPECT_FALSE(sim::mutexLog()[0].initialOwner);
    EXPECT_EQ(std::optional<DWORD>(LOAD_LIBRARY_SEARCH_SYSTEM32), sim::defaultDllDirectories());
}

// The search for every DLL loaded later is narrowed first thing, as far as
// the system allows: the system folder only with the search update, at least
// not the current folder with SetDllDirectoryA alone. That one only where
// the update is missing or refused: child processes inherit it.
TEST_F(StartUp, NarrowsTheDllSearch)
{
    const struct {
        const char *name;
        sim::DllSearch system;
        bool setDllDirectory;  // the export is there
        bool updateRefused;    // SetDefaultDllDirectories fails
        std::optional<DWORD> defaultDirectories;
        std::optional<std::string> dllDirectory;
    } cases[] = {
        {"search update", sim::DllSearch::Update, true, false, LOAD_LIBRARY_SEARCH_SYSTEM32,
         std::nullopt},
        {"search update refused", sim::DllSearch::Update, true, true, std::nullopt, ""},
        {"no search update", sim::DllSearch::RejectsFlags, true, false, std::nullopt, ""},
        {"no search update, flags ignored", sim::DllSearch::IgnoresFlags, true, false,
         std::nullopt, ""},
        {"search update, no SetDllDirectoryA", sim::DllSearch::Update, false, false,
         LOAD_LIBRARY_SEARCH_SYSTEM32, std::nullopt},
        {"neither", sim::DllSearch::IgnoresFlags, false, false, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        freshWorld();
        sim::setDllSearch(c.system);
        sim::setDllDirectoryExport(c.setDllDirectory);
        if (c.updateRefused)
            sim::fail("SetDefaultDllDirectories");
        sim::setDriver([] { return false; });
        EXPECT_EQ(0, runWinMain());
        EXPECT_EQ(c.defaultDirectories, sim::defaultDllDirectories());
        EXPECT_EQ(c.dllDirectory, sim::dllDirectory());
        if (c.dllDirectory) {
            // Without the search flags, the player's own imports are not
            // searched in the current folder.
            long set = callIndex("SetDllDirectoryA"), load = callIndex("LoadLibraryExA");
            EXPECT_GE(set, 0);
            EXPECT_LT(set, load);
        }
        EXPECT_EQ(1, app.playSound != NULL) << "the player loads on every one of them";
        expectNoFaults();
    }
}

TEST_F(StartUp, EndsBeforeTheLoop)
{
    const struct {
        const char *name;
        const char *failing;  // the call made to fail, or nullptr
        bool otherInstance;
        bool dialog;       // the main window gets made
        bool errorBox;     // "RegisterClassEx" / "SW Error"
    } cases[] = {
        {"a second instance", nullptr, true, false, false},
        {"class registration fails", "RegisterClassExA", false, false, true},
        {"the main window cannot be created", "CreateDialogParamA", false, false, false},
        {"the mutex cannot be created: first instance all the same", "CreateMutexA", false, true,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        freshWorld();
        if (c.otherInstance)
            sim::mutexExists("orvane app");
        if (c.failing != nullptr)
            sim::fail(c.failing);
        sim::setDriver([] { return false; });
        EXPECT_EQ(0, runWinMain());

        EXPECT_EQ(c.dialog, !sim::windowsOfClass("#32770").empty());
        EXPECT_EQ(c.dialog ? 1u : 0u, sim::timers().size());
        // Without a window the loop would wait for ever, the process left behind.
        EXPECT_EQ(c.dialog, sim::callCount("GetMessageA") > 0);
        if (c.otherInstance) {
            EXPECT_EQ(0, sim::callCount("RegisterClassExA"));
            EXPECT_EQ(0, sim::callCount("SHGetValueA"));
            EXPECT_TRUE(sim::trayLog().empty());
            ASSERT_EQ(1u, sim::mutexLog().size());
            const std::vector<HANDLE> &closed = sim::closedHandles();
            EXPECT_NE(closed.end(),
                      std::find(closed.begin(), closed.end(), sim::mutexLog()[0].handle));
        }
        if (c.errorBox) {
            ASSERT_EQ(1u, sim::messageBoxLog().size());
            const sim::MessageBoxRecord &box = sim::messageBoxLog()[0];
            EXPECT_EQ(nullptr, box.owner);
            EXPECT_EQ("RegisterClassEx", box.text);
            EXPECT_EQ("SW Error", box.caption);
            EXPECT_EQ((UINT)MB_OK, box.type);
        } else {
            EXPECT_TRUE(sim::messageBoxLog().empty());
        }
        expectNoFaults();
    }
}

// Start-up goes on without each of these; the program then runs its loop
// with what it has, and the user can still count down and exit.
TEST_F(StartUp, RunsWithoutWhatCouldNotBeHad)
{
    const struct {
        const char *name;
        const char *failing, *key;
        bool alarmAtZero;     // ticks arrive, so the countdown ends
        size_t aboutBoxes;    // Alt+r with the focus on the main window
        const char *face;     // after Reset, preset 00:00:13
    } cases[] = {
        {"everything there", nullptr, nullptr, true, 1, "00:00:13"},
        {"no tray icon", "Shell_NotifyIconA", "0", true, 1, "00:00:13"},
        {"no tick timer", "SetTimer", nullptr, false, 1, "00:00:13"},
        {"no accelerator table", "LoadAcceleratorsA", nullptr, true, 0, "00:00:13"},
        {"no glyph for 3", "LoadImageA", "123", true, 1, "00:00:1 "},
        {"no colon glyph", "LoadImageA", "119", true, 1, "00 00 13"},
        {"no application icon", "LoadImageA", "104", true, 1, "00:00:13"},
        {"no image at all", "LoadImageA", nullptr, true, 1, "        "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        freshWorld();
        storePreset(13000);
        if (c.failing != nullptr)
            sim::fail(c.failing, c.key);
        size_t aboutBoxes = 99;
        LONG alarm = -1;
        std::string shown;
        sim::setScript({
            [] { sim::altKey('r'); },  // the focus is on the main window after start-up
            [&] {
                aboutBoxes = sim::messageBoxLog().size();
                sim::clickButton(sim::findChild(app.mainWindow, CMD_START));
            },
            [] { sim::advance(14000); },
            [&] {
                alarm = app.alarmPlaying;
                sim::clickButton(sim::findChild(app.mainWindow, CMD_RESET));
            },
            [&] {
                shown = face();
                PostMessageA(app.mainWindow, WM_COMMAND, CMD_MENU_EXIT, 0);
            },
            [] {},
        });
        EXPECT_EQ(0, runWinMain());
        EXPECT_EQ(sim::LoopEnd::QuitMessage, sim::loopEnd()) << "the loop did not run to Exit";
        EXPECT_EQ(c.aboutBoxes, aboutBoxes);
        EXPECT_EQ(c.alarmAtZero ? 1 : 0, alarm);
        EXPECT_EQ(c.face, shown);
        EXPECT_EQ(4u, sim::regSetLog().size()) << "Exit wrote the settings";
        expectNoFaults();
    }
}

// A glyph that cannot be loaded leaves its slot empty and nothing else: the
// others are loaded all the same and start-up goes on to the window, the
// tray icon and the timer.
TEST_F(StartUp, EachGlyphMayBeMissing)
{
    for (int id = IDI_COLON; id <= IDI_DIGIT_9; ++id) {
        SCOPED_TRACE("resource " + std::to_string(id));
        freshWorld();
        const std::string key = std::to_string(id);
        sim::fail("LoadImageA", key.c_str());
        startProgram();
        const int missing = id == IDI_COLON ? 10 : id - IDI_DIGIT_0;
        for (int slot = 0; slot < 11; ++slot)
            EXPECT_EQ(slot == missing, app.digitIcons[slot] == nullptr) << "slot " << slot;
        EXPECT_EQ(1u, trayCalls(NIM_ADD).size());
        EXPECT_EQ(1u, sim::timers().size());
        expectNoFaults();
    }
}

// A fetch that fails (-1) ends the loop: it would fail again at once, and a
// loop that went on would spin on it. The program ends with 0.
TEST_F(StartUp, FailedFetchEndsTheLoop)
{
    for (int failing : {1, 3}) {
        SCOPED_TRACE("fetch " + std::to_string(failing) + " fails");
        freshWorld();
        sim::failCall("GetMessageA", failing);
        int steps = 0;
        sim::setDriver([&] {
            ++steps;
            PostMessageA(app.mainWindow, WM_NULL, 0, 0);
            return steps < 10;
        });
        EXPECT_EQ(0, runWinMain());
        EXPECT_EQ(failing, sim::callCount("GetMessageA")) << "fetched on after the failure";
        EXPECT_EQ(sim::LoopEnd::NotEnded, sim::loopEnd());
        EXPECT_TRUE(sim::alive(app.mainWindow));
        expectNoFaults();
    }
}

}  // namespace
