// The display window's input: time entry from the keyboard, and moving the
// main window by dragging its face.
#include "fixture.h"

namespace {

using namespace fx;

class Input : public ProgramTest {};

struct Keys {
    WPARAM vk;
    int count;
    bool held;    // one press held down: the first down plus autorepeat downs
    bool posted;  // a WM_KEYDOWN posted to the display by another program
};

Keys tap(UINT vk, int count = 1) { return {vk, count, false, false}; }
Keys hold(UINT vk, int downs) { return {vk, downs, true, false}; }
Keys posted(WPARAM code) { return {code, 1, false, true}; }

TEST_F(Input, TimeEntryKeySequences)
{
    const struct {
        const char *name;
        LONG preset;
        std::vector<Keys> keys;
        LONG displayValue, editing, editDigit, resetValue;
    } cases[] = {
        {"1 2 3 4 5 6 completes the entry", 0,
         {tap('1'), tap('2'), tap('3'), tap('4'), tap('5'), tap('6')}, 45296000, 0, 0, 45296000},
        {"0 1 7 5: the 7 is refused at the tens of minutes", 0,
         {tap('0'), tap('1'), tap('7'), tap('5')}, 6600000, 1, 3, 0},
        {"Right x5 then 7 replaces the last digit and ends", 45296000,
         {tap(VK_RIGHT, 5), tap('7')}, 45297000, 0, 0, 45297000},
        {"Escape after three digits restores the preset", 45296000,
         {tap('9'), tap('8'), tap('5'), tap(VK_ESCAPE)}, 45296000, 0, 0, 45296000},
        {"keypad digits do nothing", 45296000,
         {tap(VK_NUMPAD0), tap(VK_NUMPAD1), tap(VK_NUMPAD2), tap(VK_NUMPAD3), tap(VK_NUMPAD4),
          tap(VK_NUMPAD5), tap(VK_NUMPAD6), tap(VK_NUMPAD7), tap(VK_NUMPAD8), tap(VK_NUMPAD9)},
         45296000, 1, 0, 45296000},
        {"Left at index 0 does nothing", 45296000, {tap(VK_LEFT, 2)}, 45296000, 1, 0, 45296000},
        {"Right stops at index 5", 45296000, {tap(VK_RIGHT, 7)}, 45296000, 1, 5, 45296000},
        {"Left moves back for a retyped digit", 0, {tap('1'), tap('2'), tap(VK_LEFT), tap('7')},
         61200000, 1, 2, 0},
        {"Left from the second digit reaches the first", 0, {tap('1'), tap(VK_LEFT), tap('7')},
         252000000, 1, 1, 0},
        {"a held digit is entered at every repeat", 0, {hold('1', 3)}, 40200000, 1, 3, 0},
        {"6 to 9 refused at the tens of seconds", 0,
         {tap(VK_RIGHT, 4), tap('6'), tap('7'), tap('8'), tap('9'), tap('5')}, 50000, 1, 5, 0},
        {"9 accepted at the tens of hours", 0, {tap('9')}, 324000000, 1, 1, 0},
        {"a part below one second is kept", 4500, {tap('1')}, 36004500, 1, 1, 4500},
        // No key has such a code; any program can post it to the display.
        {"codes from 0x80000030 on are no digits", 45296000,
         {posted(0x80000030), posted(0x80000039), posted(0xFFFFFFFF)}, 45296000, 1, 0, 45296000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        freshWorld();
        storePreset(c.preset);
        startProgram();
        command(CMD_SET);
        ASSERT_EQ(displayWnd(), sim::focus());
        app.alarmPlaying = 1;  // the first key stops it, whatever the key
        clearLogs();
        for (const Keys &k : c.keys) {
            if (k.posted) {
                PostMessageA(displayWnd(), WM_KEYDOWN, k.vk, 1);
                sim::pump();
            } else if (k.held) {
                sim::holdKey((UINT)k.vk, k.count);
                sim::pump();
                sim::releaseKey((UINT)k.vk);
                sim::pump();
            } else {
                pressAndHandle((UINT)k.vk, k.count);
            }
        }
        EXPECT_EQ(c.displayValue, app.displayValue);
        EXPECT_EQ(c.editing, app.editing);
        EXPECT_EQ(c.editDigit, app.editDigit);
        EXPECT_EQ(c.resetValue, app.resetValue);
        if (!c.editing) {
            EXPECT_EQ(0, app.blinkPhase);
        }
        EXPECT_EQ(0, app.alarmPlaying);
        EXPECT_EQ(1, stopCalls());
        expectNoFaults();
    }
}

// Presets this large never come from time entry, only from outside; a digit
// must still never take the value past the 32-bit range (UBSan would report
// the overflow) or make the face show anything but glyphs.
TEST_F(Input, LargePresetNeverOverflows)
{
    startProgram();
    SetFocus(displayWnd());
    for (LONG preset : {1823483648, 2147000000, 2147483647}) {
        for (LONG place = 0; place <= 5; ++place) {
            for (UINT digit = '0'; digit <= '9'; ++digit) {
                SCOPED_TRACE(std::to_string(preset) + ", digit " + std::string(1, (char)digit) +
                             " at index " + std::to_string(place));
                app.resetValue = app.displayValue = preset;
                app.editing = 1;
                app.editDigit = place;
                app.blinkPhase = 0;
                pressAndHandle(digit);
                EXPECT_GE(app.displayValue, 0);
                EXPECT_GE(app.editDigit, 0);
                EXPECT_LE(app.editDigit, 5);
                paintDisplay(1);
                EXPECT_EQ(std::string::npos, face().find('?')) << face();
            }
        }
    }
}

struct Offset {
    int dx, dy;  // the pointer's distance from where it grabbed the display
};

TEST_F(Input, DragMovesTheWindowWithThePointer)
{
    const POINT GRAB = {100, 50};  // display client point
    const struct {
        const char *name;
        int screenW, screenH;
        bool storedPosition;
        POINT stored;
        std::vector<Offset> moves;
        POINT end;
    } cases[] = {
        {"follows the pointer", 1920, 1080, false, {}, {{100, 50}}, {900, 514}},
        {"step by step", 1920, 1080, false, {}, {{10, 5}, {20, 10}, {35, -5}}, {835, 459}},
        {"stops at 0", 1920, 1080, false, {}, {{-900, -600}}, {0, 0}},
        {"stops at the maxima", 1920, 1080, false, {}, {{900, 600}}, {1600, 928}},
        {"pointer left of and above the display", 1920, 1080, false, {}, {{-150, -80}},
         {650, 384}},
        {"follows again only right of the grab point", 1920, 1080, true, {50, 464},
         {{-100, 0}, {-60, 0}, {-40, 0}}, {10, 464}},
        {"small screen: rightwards ends at the negative maximum", 300, 140, false, {},
         {{30, 40}}, {-20, -12}},
        {"small screen: leftwards ends at the negative maximum", 300, 140, false, {},
         {{-30, -40}}, {-20, -12}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        freshWorld();
        if (c.storedPosition) {
            storePreset(0);
            storePosition(c.stored.x, c.stored.y);
        }
        startProgram(Start().screen(c.screenW, c.screenH));
        const HWND focused = sim::focus();
        const POINT grab = onDisplay(GRAB.x, GRAB.y);
        sim::mouseDown(grab.x, grab.y);
        sim::pump();
        ASSERT_EQ(1, app.dragging);
        ASSERT_EQ(displayWnd(), sim::capture());
        EXPECT_EQ(GRAB.x, app.dragAnchorX);
        EXPECT_EQ(GRAB.y, app.dragAnchorY);

        for (const Offset &m : c.moves) {
            clearLogs();
            sim::mouseMove(grab.x + m.dx, grab.y + m.dy);
            sim::pump();
            ASSERT_EQ(1u, sim::postLog().size());
            EXPECT_EQ(mainWnd(), sim::postLog()[0].hwnd);
            EXPECT_EQ((UINT)MSG_MOVE_WINDOW, sim::postLog()[0].message);
            EXPECT_EQ(0u, sim::postLog()[0].wParam);
            EXPECT_EQ(0, sim::postLog()[0].lParam);
            std::vector<sim::PlacementRecord> moved = sim::placementsOf(mainWnd());
            ASSERT_EQ(1u, moved.size());
            EXPECT_EQ(sim::PlaceCall::MoveWindow, moved[0].call);
            EXPECT_EQ(app.windowX, moved[0].x);
            EXPECT_EQ(app.windowY, moved[0].y);
            EXPECT_EQ(320, moved[0].cx);
            EXPECT_EQ(152, moved[0].cy);
            EXPECT_TRUE(moved[0].repaint);
        }
        EXPECT_EQ(c.end.x, app.windowX);
        EXPECT_EQ(c.end.y, app.windowY);
        sim::Placement p = sim::placement(mainWnd());
        EXPECT_EQ(c.end.x, p.x);
        EXPECT_EQ(c.end.y, p.y);
        EXPECT_EQ(320, p.width);
        EXPECT_EQ(152, p.height);

        clearLogs();
        POINT now = sim::cursor();
        sim::mouseUp(now.x, now.y);
        sim::pump();
        EXPECT_EQ(0, app.dragging);
        EXPECT_EQ(nullptr, sim::capture());
        EXPECT_EQ(1, paintsOnDisplay());
        EXPECT_EQ(focused, sim::focus()) << "the drag moved the keyboard focus";
        expectNoFaults();
    }
}

// Only a press on the face starts a drag: the pointer passing over it, with
// no button or with one pressed elsewhere, moves nothing and touches no
// capture.
TEST_F(Input, PointerPassingOverTheFaceMovesNothing)
{
    for (bool pressedElsewhere : {false, true}) {
        SCOPED_TRACE(pressedElsewhere ? "left button pressed on the desktop" : "no button");
        freshWorld();
        startProgram();
        if (pressedElsewhere) {
            sim::mouseDown(100, 1000);
            sim::pump();
        }
        clearLogs();
        const POINT over = onDisplay(100, 50);
        sim::mouseMove(over.x, over.y);
        sim::mouseMove(over.x + 40, over.y + 30);
        sim::pump();
        std::vector<sim::MessageRecord> moves = sim::messagesTo(displayWnd(), WM_MOUSEMOVE);
        ASSERT_EQ(2u, moves.size());
        EXPECT_EQ(pressedElsewhere ? (WPARAM)MK_LBUTTON : 0, moves[0].wParam);
        EXPECT_EQ(0, app.dragging);
        EXPECT_EQ(0, sim::callCount("ReleaseCapture"));
        EXPECT_TRUE(sim::postLog().empty());
        EXPECT_EQ(800, app.windowX);
        EXPECT_EQ(464, app.windowY);
        expectNoFaults();
    }
}

TEST_F(Input, OtherButtonsOrModifiersEndTheDragWhereItIs)
{
    const struct {
        const char *name;
        UINT mods;
        int extraKey;  // a button held down, or VK_LBUTTON let go unseen; 0 for none
        bool extraDown;
        WPARAM flags;  // what the move reports
    } cases[] = {
        {"Shift", MK_SHIFT, 0, false, MK_LBUTTON | MK_SHIFT},
        {"Ctrl", MK_CONTROL, 0, false, MK_LBUTTON | MK_CONTROL},
        {"right button as well", 0, VK_RBUTTON, true, MK_LBUTTON | MK_RBUTTON},
        {"middle button as well", 0, VK_MBUTTON, true, MK_LBUTTON | MK_MBUTTON},
        {"left button no longer down", 0, VK_LBUTTON, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        freshWorld();
        startProgram();
        const POINT grab = onDisplay(100, 50);
        sim::mouseDown(grab.x, grab.y);
        sim::pump();
        ASSERT_EQ(1, app.dragging);
        if (c.extraKey != 0)
            sim::setKeyState(c.extraKey, c.extraDown);
        clearLogs();
        sim::mouseMove(grab.x + 40, grab.y + 30, c.mods);
        sim::pump();
        std::vector<sim::MessageRecord> moves = sim::messagesTo(displayWnd(), WM_MOUSEMOVE);
        ASSERT_EQ(1u, moves.size());
        EXPECT_EQ(c.flags, moves[0].wParam);
        EXPECT_EQ(0, app.dragging);
        EXPECT_EQ(nullptr, sim::capture());
        EXPECT_EQ(1, sim::callCount("ReleaseCapture"));
        EXPECT_TRUE(sim::postLog().empty());
        EXPECT_EQ(800, app.windowX);
        EXPECT_EQ(464, app.windowY);
        EXPECT_EQ(800, sim::placement(mainWnd()).x);
        expectNoFaults();
    }
}

// The button went up where the display never saw it (another window took
// the capture): the next tick ends the drag, and not before.
// In every state of the countdown, time entry included.
TEST_F(Input, StaleDragEndedByTheNextTick)
{
    for (UINT command : {0u, (UINT)CMD_SET, (UINT)CMD_START}) {
        SCOPED_TRACE(command == 0 ? "idle" : command == CMD_SET ? "time entry" : "running");
        freshWorld();
        storePreset(60000);
        startProgram();
        if (command != 0)
            clickAndHandle(command);
        const POINT grab = onDisplay(100, 50);
        sim::mouseDown(grab.x, grab.y);
        sim::pump();
        sim::advance(300);
        EXPECT_EQ(1, app.dragging) << "ended while the button is still down";
        EXPECT_EQ(displayWnd(), sim::capture());

        clearLogs();
        sim::setKeyState(VK_LBUTTON, false);
        EXPECT_EQ(1, app.dragging);
        sim::advance(100);
        EXPECT_EQ(0, app.dragging);
        EXPECT_EQ(1, sim::callCount("ReleaseCapture"));
        EXPECT_EQ(nullptr, sim::capture());
        EXPECT_EQ(800, app.windowX);
        EXPECT_EQ(464, app.windowY);
        expectNoFaults();
    }
}

}  // namespace
