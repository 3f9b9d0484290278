// The main window: routing of every command, the other messages, shut-down
// by "Exit" and by a close request, the Alt+r accelerator through the real
// message loop, and where the keyboard focus ends for time entry.
#include "fixture.h"

namespace {

using namespace fx;

class MainWindow : public ProgramTest {};

// What a command can change, as one comparable record.
struct Outcome {
    LONG running, editing, loopFlag, alarmPlaying;
    bool visible, alive;
    size_t tips, aboutBoxes, webPages, settingsWritten;
    bool operator==(const Outcome &o) const
    {
        return running == o.running && editing == o.editing && loopFlag == o.loopFlag &&
               alarmPlaying == o.alarmPlaying && visible == o.visible && alive == o.alive &&
               tips == o.tips && aboutBoxes == o.aboutBoxes && webPages == o.webPages &&
               settingsWritten == o.settingsWritten;
    }
};

std::ostream &operator<<(std::ostream &out, const Outcome &o)
{
    return out << "{running " << o.running << ", editing " << o.editing << ", loopFlag "
               << o.loopFlag << ", alarm " << o.alarmPlaying << ", visible " << o.visible
               << ", alive " << o.alive << ", tips " << o.tips << ", about boxes "
               << o.aboutBoxes << ", web pages " << o.webPages << ", settings written "
               << o.settingsWritten << "}";
}

Outcome observe()
{
    size_t about = 0;
    for (const sim::MessageBoxRecord &m : sim::messageBoxLog())
        about += m.caption == "Orvane" ? 1 : 0;
    return {app.running,
            app.editing,
            app.loopFlag,
            app.alarmPlaying,
            sim::visible(app.mainWindow),
            sim::alive(app.mainWindow),
            [] {
                size_t n = 0;
                for (const sim::TrayRecord &t : sim::trayLog())
                    n += t.message == NIM_MODIFY ? 1 : 0;
                return n;
            }(),
            about,
            sim::shellExecuteLog().size(),
            sim::regSetLog().size()};
}

TEST_F(MainWindow, EveryCommandStopsTheAlarmFirst)
{
    const Outcome idle{0, 0, 8, 0, true, true, 0, 0, 0, 0};
    auto with = [&](std::function<void(Outcome &)> change) {
        Outcome o = idle;
        change(o);
        return o;
    };
    const struct {
        const char *name;
        UINT id;
        bool hiddenBefore;
        Outcome after;
    } cases[] = {
        {"Start", CMD_START, false, with([](Outcome &o) { o.running = 1; o.tips = 1; })},
        {"Set", CMD_SET, false, with([](Outcome &o) { o.editing = 1; o.tips = 1; })},
        {"Reset", CMD_RESET, false, with([](Outcome &o) { o.tips = 1; })},
        {"Hide", CMD_HIDE, false, with([](Outcome &o) { o.visible = false; })},
        {"About", CMD_ABOUT, false, with([](Outcome &o) { o.aboutBoxes = 1; })},
        {"menu Show", CMD_MENU_SHOW, true, idle},
        {"menu Hide", CMD_MENU_HIDE, false, with([](Outcome &o) { o.visible = false; })},
        {"menu Load New Alarm", CMD_MENU_LOAD_ALARM, false,
         with([](Outcome &o) { o.webPages = 1; })},
        {"menu Loop Alarm", CMD_MENU_LOOP_ALARM, false, with([](Outcome &o) { o.loopFlag = 0; })},
        {"menu Test Alarm", CMD_MENU_TEST_ALARM, false,
         with([](Outcome &o) { o.alarmPlaying = 1; })},
        {"menu Online Help", CMD_MENU_HELP, false, with([](Outcome &o) { o.webPages = 1; })},
        {"menu Exit", CMD_MENU_EXIT, false,
         with([](Outcome &o) { o.visible = false; o.alive = false; o.settingsWritten = 4; })},
        {"id 0", 0, false, idle},
        {"id 105", 105, false, idle},
        {"id 111", 111, false, idle},
        {"id 0x8000", 0x8000, false, idle},
        {"id 0x8008", 0x8008, false, idle},
        {"id 0xFFFF", 0xFFFF, false, idle},
        {"unknown id while hidden", 0x8008, true,
         with([](Outcome &o) { o.visible = false; })},
    };
    TempCurrentDirectory cwd;  // no reminder.wav for Test Alarm
    for (const auto &c : cases) {
        for (bool sounding : {true, false}) {
            for (WORD code : {0, 1}) {
                SCOPED_TRACE(std::string(c.name) + (code ? " as an accelerator" : "") +
                             (sounding ? ", alarm sounding" : ", alarm silent"));
                freshWorld();
                storePreset(10000);
                startProgram();
                if (c.hiddenBefore)
                    ShowWindow(mainWnd(), SW_HIDE);
                if (sounding)
                    alarmSounding();
                else
                    clearLogs();

                // Straight into the procedure: its result is what the dialog
                // manager reads (1, handled).
                EXPECT_EQ(1, mainDialogProc(mainWnd(), WM_COMMAND, MAKEWPARAM(c.id, code), 0));

                if (sounding) {
                    ASSERT_FALSE(sim::callTrace().empty());
                    EXPECT_STREQ("PlaySoundA", sim::callTrace()[0]);
                    ASSERT_FALSE(sim::soundLog().empty());
                    const sim::SoundRecord &stop = sim::soundLog()[0];
                    EXPECT_EQ(nullptr, stop.pointer);
                    EXPECT_EQ(sim::appInstance(), stop.module);
                    EXPECT_EQ(0u, stop.flags);
                    EXPECT_EQ(1, stopCalls());
                } else {
                    EXPECT_EQ(0, stopCalls()) << "a stop without a sounding alarm";
                }
                EXPECT_EQ(c.id == CMD_MENU_TEST_ALARM ? 1 : 0, playCalls());
                EXPECT_EQ(c.after, observe());
                expectNoFaults();
            }
        }
    }
}

// The dialog manager reads the procedure's result: nonzero would skip its
// own handling (the default focus after WM_INITDIALOG among it).
TEST_F(MainWindow, OtherMessagesReturnZero)
{
    const struct {
        const char *name;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LONG alarmAfter;
        bool ticks;   // the running countdown follows the clock
        bool alive;   // the main window is still there
    } cases[] = {
        {"tick", WM_TIMER, TICK_TIMER_ID, 0, 1, true, true},
        {"tick of another timer id", WM_TIMER, 7, 0, 1, true, true},
        {"tick of timer id 0", WM_TIMER, 0, 0, 1, true, true},
        {"paint", WM_PAINT, 0, 0, 1, false, true},
        {"right click on the margin", WM_RBUTTONDOWN, 0, MAKELPARAM(2, 2), 1, false, true},
        {"move request", MSG_MOVE_WINDOW, 0, 0, 1, false, true},
        {"tray icon event", MSG_TRAY_CALLBACK, 1, WM_MOUSEMOVE, 0, false, true},
        {"a key at the main window", WM_KEYDOWN, '1', 0, 1, false, true},
        {"a private message", WM_USER + 1, 0, 0, 1, false, true},
        {"close request", WM_CLOSE, 0, 0, 1, false, false},
        {"destruction", WM_DESTROY, 0, 0, 1, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        freshWorld();
        storePreset(10000);
        startProgram();
        ASSERT_TRUE(KillTimer(mainWnd(), TICK_TIMER_ID));
        command(CMD_START);
        sim::elapse(3000);
        app.alarmPlaying = 1;
        EXPECT_EQ(0, mainDialogProc(mainWnd(), c.message, c.wParam, c.lParam));
        EXPECT_EQ(c.alarmAfter, app.alarmPlaying);
        EXPECT_EQ(c.ticks ? 7500 : 0, app.displayValue);
        EXPECT_EQ(c.alive, sim::alive(mainWnd()));
        expectNoFaults();
    }
}

// Both ways out run the program's own loop to its end: WM_DESTROY removes
// the tray icon and posts the quit request, and WinMain returns its code.
TEST_F(MainWindow, ExitSavesAndCloseDoesNot)
{
    const struct {
        const char *name;
        bool viaMenu;
        size_t settingsWritten;
    } cases[] = {{"Exit from the menu", true, 4}, {"a close request", false, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        freshWorld();
        storePreset(10000);
        HWND main = nullptr;
        int result = runWinMain({
            [] { sim::advance(300); },
            [&] {
                main = app.mainWindow;
                clearLogs();
                if (c.viaMenu)
                    PostMessageA(main, WM_COMMAND, MAKEWPARAM(CMD_MENU_EXIT, 0), 0);
                else
                    sim::closeWindow(main);
            },
            [] {},
        });
        EXPECT_EQ(0, result);
        EXPECT_EQ(sim::LoopEnd::QuitMessage, sim::loopEnd());
        EXPECT_FALSE(sim::alive(main));
        // What is written, and that it is before the window goes:
        // SettingsExitTest.
        EXPECT_EQ(c.settingsWritten, sim::regSetLog().size());

        ASSERT_FALSE(sim::trayLog().empty());
        const sim::TrayRecord &removal = sim::trayLog().back();
        EXPECT_EQ((DWORD)NIM_DELETE, removal.message);
        EXPECT_EQ(0u, removal.data.uFlags);
        EXPECT_EQ(main, removal.data.hWnd);
        EXPECT_TRUE(sim::trayIcons().empty());
        long removed = callIndex("Shell_NotifyIconA", true), quit = callIndex("PostQuitMessage");
        EXPECT_GE(removed, 0);
        EXPECT_LT(removed, quit);
        expectNoFaults();
    }
}

// Alt+r gives the about box only when the key reaches the main window
// itself; the accelerator is translated for the window with the focus.
TEST_F(MainWindow, AltRAboutBoxOnlyWithTheFocusOnTheMainWindow)
{
    const struct {
        const char *name;
        int focus;  // 0 the main window itself, 1 the display, 2 a button
        size_t aboutBoxes;
    } cases[] = {
        {"main window", 0, 1}, {"display window", 1, 0}, {"Reset button", 2, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        freshWorld();
        HWND focusedAtKey = nullptr;
        int result = runWinMain({
            [&] {
                if (c.focus == 1)
                    SetFocus(app.displayWindow);
                else if (c.focus == 2)
                    sim::clickButton(button(CMD_RESET));
            },
            [&] {
                focusedAtKey = sim::focus();
                clearLogs();
                sim::altKey('r');
            },
        });
        EXPECT_EQ(0, result);
        HWND wanted = c.focus == 0 ? mainWnd() : c.focus == 1 ? displayWnd() : button(CMD_RESET);
        ASSERT_EQ(wanted, focusedAtKey);
        EXPECT_EQ(c.aboutBoxes, sim::messageBoxLog().size());
        if (c.aboutBoxes > 0) {
            EXPECT_EQ("Orvane", sim::messageBoxLog()[0].caption);
            EXPECT_EQ(mainWnd(), sim::messageBoxLog()[0].owner);
        }
        expectNoFaults();
    }
}

// Time-entry keys work only at the display window, so it must have the focus
// however the dialog hands the focus on.
TEST_F(MainWindow, DisplayHoldsTheFocusDuringTimeEntry)
{
    const struct {
        const char *name;
        bool hideAndShowFirst;  // leaves the dialog's saved focus on "Hide"
        UINT clickedDuringEntry;
        bool showByTray = false;  // a double click on the icon, not a command
    } cases[] = {
        {"Set after start-up", false, 0},
        {"Set after Hide and Show", true, 0},
        {"Start clicked during the entry", false, CMD_START},
        {"Hide clicked during the entry, then Show", false, CMD_HIDE},
        {"Hide clicked during the entry, then the icon double-clicked", false, CMD_HIDE, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        freshWorld();
        startProgram();
        if (c.hideAndShowFirst) {
            clickAndHandle(CMD_HIDE);
            command(CMD_MENU_SHOW);
            ASSERT_EQ(button(CMD_HIDE), sim::focus());
        }
        clickAndHandle(CMD_SET);
        ASSERT_EQ(1, app.editing);
        EXPECT_EQ(displayWnd(), sim::focus()) << "right after Set";
        if (c.clickedDuringEntry != 0) {
            clickAndHandle(c.clickedDuringEntry);
            if (c.clickedDuringEntry == CMD_HIDE && c.showByTray)
                ASSERT_TRUE(sim::trayDoubleClick());
            else if (c.clickedDuringEntry == CMD_HIDE)
                command(CMD_MENU_SHOW);
            sim::advance(100);
            EXPECT_EQ(displayWnd(), sim::focus()) << "at the next tick";
        }
        pressAndHandle('4');
        EXPECT_EQ(1, app.editDigit);
        EXPECT_EQ(144000000, app.displayValue);
        expectNoFaults();
    }
}

// The user went to another program during time entry: the ticks go on
// blinking but must not pull the timer to the front; back in the timer, the
// keys reach the entry again.
TEST_F(MainWindow, TimeEntryLeavesAnotherProgramInFront)
{
    startProgram();
    clickAndHandle(CMD_SET);
    ASSERT_EQ(displayWnd(), sim::focus());
    sim::activate(nullptr);
    sim::advance(1000);
    EXPECT_EQ(nullptr, sim::active()) << "a tick took the activation";
    EXPECT_EQ(nullptr, sim::focus());
    sim::activate(mainWnd());
    sim::advance(100);
    pressAndHandle('4');
    EXPECT_EQ(144000000, app.displayValue);
}

// Opening the tray menu brings the hidden window to the foreground; the
// ticks meanwhile must not hand the focus to the hidden entry, or a key
// typed afterwards changes a preset the user cannot see.
TEST_F(MainWindow, HiddenTimeEntryTakesNoKeysAfterTheTrayMenu)
{
    startProgram();
    clickAndHandle(CMD_SET);
    clickAndHandle(CMD_HIDE);
    ASSERT_EQ(1, app.editing);
    ASSERT_FALSE(sim::visible(mainWnd()));
    sim::setMenuHandler([](const sim::MenuRecord &) -> UINT {
        sim::advance(500);
        return 0;
    });
    ASSERT_TRUE(sim::trayRightClick());
    sim::pump();
    ASSERT_EQ(1u, sim::menuLog().size());
    EXPECT_TRUE(sim::menuLog()[0].ownerInFront);
    EXPECT_NE(displayWnd(), sim::focus()) << "a tick gave the hidden entry the focus";
    pressAndHandle('4');
    EXPECT_EQ(0, app.displayValue) << "a key reached the hidden entry";
    EXPECT_EQ(0, app.editDigit);
    EXPECT_FALSE(sim::visible(mainWnd()));
}

// Without a display window the entry has nowhere to keep the focus; the
// ticks must leave it where it is, not take it from every window.
TEST_F(MainWindow, TimeEntryWithoutDisplayLeavesTheFocus)
{
    sim::fail("CreateWindowExA", "SWDispClass");
    startProgram(Start().withoutDisplay());
    ASSERT_EQ(nullptr, displayWnd());
    clickAndHandle(CMD_SET);
    ASSERT_EQ(1, app.editing);
    ASSERT_EQ(button(CMD_SET), sim::focus());
    sim::advance(500);
    EXPECT_EQ(button(CMD_SET), sim::focus());
}

// People hold a button down for a while; the ticks of an open time entry
// must not take the focus from it meanwhile, or its click is lost.
TEST_F(MainWindow, ButtonHeldDuringTimeEntryStillClicks)
{
    for (UINT id : {CMD_SET, CMD_RESET}) {
        SCOPED_TRACE(id);
        freshWorld();
        startProgram();
        clickAndHandle(CMD_SET);
        pressAndHandle('1');
        ASSERT_EQ(1, app.editing);
        POINT at = sim::centreOf(button(id));
        sim::mouseDown(at.x, at.y);
        sim::pump();
        sim::advance(300);
        EXPECT_EQ(button(id), sim::capture()) << "the button let go while held";
        sim::mouseUp(at.x, at.y);
        sim::pump();
        EXPECT_EQ(0, app.editing);
        EXPECT_EQ(id == CMD_SET ? 36000000 : 0, app.resetValue);
        expectNoFaults();
    }
}

}  // namespace
