// The countdown: Start, Set, Reset and the tick in every state, the alarm's
// timing (also across the wrap of the tick count) and the hidden window that
// comes back in the last seconds.
#include "fixture.h"

namespace {

using namespace fx;

const LONG PRESET = 10000;  // 00:00:10

enum class From { Idle, IdleAtZero, AfterAlarm, Editing, Running, LastTick };
enum class Event { Start, Set, Reset, Tick, SixthDigit, Escape };

struct Fields {
    LONG running, editing, displayValue, resetValue, editDigit, blinkPhase;
};

struct Transition {
    const char *name;
    From from;
    Event event;
    Fields after;
    std::vector<std::string> tips;  // set by the event, in order
    LONG alarmPlaying;
    int paints;        // display paints the event makes
    const char *face;  // what those paints leave on the display
    bool focusToDisplay = false;  // else the focus stays on the button that had it
};

class Countdown : public ProgramTest {
protected:
    // Start at tick 0 with the preset stored, then bring the countdown into
    // the wanted state.
    void enter(From from)
    {
        storePreset(from == From::IdleAtZero ? 0 : PRESET);
        startProgram();
        switch (from) {
        case From::Idle:
        case From::IdleAtZero:
            break;
        case From::AfterAlarm:
            command(CMD_START);
            sim::advance(10500);
            ASSERT_EQ(1, app.alarmPlaying);
            break;
        case From::Editing:  // Set, then 1 2 3 4 5: 12:34:50, cursor on the seconds
            command(CMD_SET);
            typeAndHandle("12345");
            ASSERT_EQ(45290000, app.displayValue);
            break;
        case From::Running:  // one second into the countdown
            command(CMD_START);
            sim::advance(1000);
            break;
        case From::LastTick:  // the next tick reaches the deadline
            command(CMD_START);
            sim::advance(10400);
            ASSERT_EQ(1, app.running);
            break;
        }
    }

    static void fire(Event event)
    {
        switch (event) {
        case Event::Start: command(CMD_START); break;
        case Event::Set: command(CMD_SET); break;
        case Event::Reset: command(CMD_RESET); break;
        case Event::Tick: sim::advance(100); break;
        case Event::SixthDigit: pressAndHandle('6'); break;
        case Event::Escape: pressAndHandle(VK_ESCAPE); break;
        }
    }
};

TEST_F(Countdown, StateTransitions)
{
    const Fields idle{0, 0, PRESET, PRESET, 0, 0};
    const Fields zero{0, 0, 0, 0, 0, 0};
    const Fields ended{0, 0, 0, PRESET, 0, 0};
    const Fields editing{0, 1, 45290000, PRESET, 5, 1};
    const Fields running{1, 0, 9500, PRESET, 0, 0};
    const Transition rows[] = {
        {"idle Start runs", From::Idle, Event::Start, {1, 0, 0, PRESET, 0, 0}, {TIP_ON}, 0, 0, ""},
        {"idle Set opens the entry on the preset", From::Idle, Event::Set,
         {0, 1, PRESET, PRESET, 0, 1}, {TIP_EDITING}, 0, 1, "00:00:10", true},
        {"idle Reset shows the preset", From::Idle, Event::Reset, idle, {TIP_OFF}, 0, 1,
         "00:00:10"},
        {"idle tick", From::Idle, Event::Tick, idle, {}, 0, 0, ""},
        {"idle digit key", From::Idle, Event::SixthDigit, idle, {}, 0, 0, ""},
        {"idle Escape", From::Idle, Event::Escape, idle, {}, 0, 0, ""},
        {"Start with a zero preset", From::IdleAtZero, Event::Start, zero, {}, 0, 0, ""},
        {"Start after the alarm stops it only", From::AfterAlarm, Event::Start, ended, {}, 0, 0,
         ""},
        {"Reset after the alarm brings the preset back", From::AfterAlarm, Event::Reset, idle,
         {TIP_OFF}, 0, 1, "00:00:10"},
        {"a tick leaves the alarm sounding", From::AfterAlarm, Event::Tick, ended, {}, 1, 0, ""},
        {"Start during the entry", From::Editing, Event::Start, editing, {}, 0, 0, "", true},
        {"Set keeps the digits entered so far", From::Editing, Event::Set,
         {0, 0, 45290000, 45290000, 0, 0}, {TIP_EDITING}, 0, 1, "12:34:50", true},
        {"Reset drops the entry", From::Editing, Event::Reset, idle, {TIP_OFF}, 0, 1,
         "00:00:10"},
        {"a tick blinks the cursor digit", From::Editing, Event::Tick,
         {0, 1, 45290000, PRESET, 5, 0}, {}, 0, 1, "12:34:5 ", true},
        {"the sixth digit stores the preset", From::Editing, Event::SixthDigit,
         {0, 0, 45296000, 45296000, 0, 0}, {}, 0, 1, "12:34:56"},
        {"Escape cancels the entry", From::Editing, Event::Escape, idle, {}, 0, 1, "00:00:10"},
        {"Start while running", From::Running, Event::Start, running, {}, 0, 0, ""},
        {"Set while running", From::Running, Event::Set, running, {}, 0, 0, ""},
        {"Reset stops without an alarm", From::Running, Event::Reset, idle, {TIP_OFF}, 0, 1,
         "00:00:10"},
        {"a tick follows the remaining time", From::Running, Event::Tick,
         {1, 0, 9400, PRESET, 0, 0}, {}, 0, 0, ""},
        {"a digit key while running", From::Running, Event::SixthDigit, running, {}, 0, 0, ""},
        {"Escape while running", From::Running, Event::Escape, running, {}, 0, 0, ""},
        {"the deadline tick ends with the alarm", From::LastTick, Event::Tick, ended, {TIP_OFF},
         1, 0, "", true},
    };
    for (const Transition &row : rows) {
        SCOPED_TRACE(row.name);
        freshWorld();
        enter(row.from);
        ASSERT_FALSE(sim::trayLog().empty());
        const HICON added = sim::trayLog()[0].data.hIcon;
        ASSERT_TRUE(sim::trayIcon().has_value());
        const std::string tipBefore = sim::trayIcon()->tip;
        clearLogs();
        const DWORD deadline = app.deadlineTick;
        const DWORD now = sim::tick();
        const int playsBefore = playCalls();
        // Keys where they are taken, else on a button.
        const bool key = row.event == Event::SixthDigit || row.event == Event::Escape;
        const HWND focused = key ? displayWnd() : button(CMD_RESET);
        SetFocus(focused);

        fire(row.event);

        EXPECT_EQ(row.after.running, app.running);
        EXPECT_EQ(row.after.editing, app.editing);
        EXPECT_EQ(row.after.displayValue, app.displayValue);
        EXPECT_EQ(row.after.resetValue, app.resetValue);
        EXPECT_EQ(row.after.editDigit, app.editDigit);
        EXPECT_EQ(row.after.blinkPhase, app.blinkPhase);
        EXPECT_EQ(row.tips, tipsSet());
        // Each tip is a modification of the icon that start-up added, and
        // the shell shows the last one.
        EXPECT_EQ(trayCalls(NIM_MODIFY).size(), sim::trayLog().size()) << "only modifications";
        for (const sim::TrayRecord &r : trayCalls(NIM_MODIFY))
            expectTrayRecord(r.data, 7, added);
        ASSERT_TRUE(sim::trayIcon().has_value());
        EXPECT_EQ(row.tips.empty() ? tipBefore : row.tips.back(), sim::trayIcon()->tip);
        EXPECT_EQ(row.alarmPlaying, app.alarmPlaying);
        const bool alarmStarts = row.from == From::LastTick;
        EXPECT_EQ(alarmStarts ? 1 : 0, playCalls() - playsBefore);
        // Only Start from idle takes a deadline: now + preset + 500 ms.
        if (row.from == From::Idle && row.event == Event::Start) {
            EXPECT_EQ(now + (DWORD)PRESET + 500u, app.deadlineTick);
        } else {
            EXPECT_EQ(deadline, app.deadlineTick);
        }
        EXPECT_EQ(row.paints, paintsOnDisplay());
        if (row.paints > 0) {
            EXPECT_EQ(row.face, face());
        }
        EXPECT_EQ(row.focusToDisplay ? displayWnd() : focused, sim::focus());
        expectNoFaults();
    }
}

// A 10-second countdown: the face keeps the preset for the first half
// second, shows 00:00:00 in the last second, and the alarm comes 10.5 s after
// Start, at the first tick that finds the deadline reached.
TEST_F(Countdown, AlarmTenAndAHalfSecondsAfterStart)
{
    const struct {
        const char *name;
        DWORD tickAtStartUp;
        DWORD phase;  // ms between start-up and Start; ticks come every 100 ms
    } cases[] = {
        {"Start at a tick", 0, 1000},
        {"Start between ticks", 0, 1030},
        {"Start just before a tick", 0, 1099},
        {"across the wrap, Start at a tick", 0xFFFFFFFFu - 4000u + 1u, 1000},
        {"across the wrap, Start between ticks", 0xFFFFFFFFu - 4000u + 1u, 1042},
        {"the deadline falls on tick count 0", 0xFFFFFFFFu - 11499u, 1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        freshWorld();
        storePreset(PRESET);
        sim::setTick(c.tickAtStartUp);
        startProgram();
        sim::advance(c.phase);
        clearLogs();
        const DWORD started = sim::tick();
        command(CMD_START);

        std::string early, afterHalf, lastMoment;
        DWORD elapsed = 0;
        while (playCalls() == 0 && elapsed < 12000) {
            sim::advance(1);
            elapsed = sim::tick() - started;
            if (elapsed == 450)
                early = face();
            if (elapsed == 600)
                afterHalf = face();
            if (elapsed == 10499)
                lastMoment = face();
        }
        EXPECT_GE(elapsed, 10500u);
        EXPECT_LE(elapsed, 10600u);
        EXPECT_EQ("00:00:10", early);
        EXPECT_EQ("00:00:09", afterHalf);
        EXPECT_EQ("00:00:00", lastMoment);
        EXPECT_EQ(1, app.alarmPlaying);
        EXPECT_EQ(0, app.running);
        EXPECT_EQ(0, app.displayValue);
        EXPECT_EQ((std::vector<std::string>{TIP_ON, TIP_OFF}), tipsSet());
        expectNoFaults();
    }
}

// Ticks are driven by hand here, so that what one tick does can be told from
// the paint message that follows it.
TEST_F(Countdown, HiddenWindowComesBackBelowFiveAndAHalfSeconds)
{
    storePreset(60000);
    startProgram();
    ASSERT_TRUE(KillTimer(mainWnd(), TICK_TIMER_ID));
    command(CMD_START);
    command(CMD_HIDE);
    ASSERT_FALSE(sim::visible(mainWnd()));

    int restores = 0;
    for (int step = 1; step <= 610 && restores == 0; ++step) {
        sim::elapse(100);
        clearLogs();
        mainDialogProc(mainWnd(), WM_TIMER, TICK_TIMER_ID, 0);
        for (const sim::ShowRecord &s : sim::showLog())
            restores += s.hwnd == mainWnd() && s.command == SW_RESTORE ? 1 : 0;
        EXPECT_EQ(0, sim::getDCCalls()) << "a tick of a hidden countdown painted at step " << step;
        if (restores == 0) {
            EXPECT_GE(app.displayValue, 5500) << "still hidden at " << app.displayValue << " ms";
        }
    }
    ASSERT_EQ(1, restores);
    EXPECT_LT(app.displayValue, 5500);
    EXPECT_GE(app.displayValue, 5400);
    EXPECT_TRUE(sim::visible(mainWnd()));
    // The main window's paint message then draws the current value.
    sim::pump();
    EXPECT_EQ("00:00:05", face());
}

// Ticks held up (by a busy system or a nested loop) merge, so the tick that
// ends a countdown can be the first for seconds: it still draws the last
// face, or brings the hidden window back, before the alarm sounds; and a key
// press then stops the alarm, whichever button had the focus.
TEST_F(Countdown, LateLastTickShowsZeroBeforeTheAlarm)
{
    for (bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "hidden" : "visible");
        freshWorld();
        storePreset(PRESET);
        startProgram();
        clickAndHandle(CMD_START);
        // The clock moves on while the loop does not run: one merged tick.
        sim::elapse(8000);
        sim::pump();
        ASSERT_EQ("00:00:02", face());
        if (hidden)
            clickAndHandle(CMD_HIDE);
        sim::elapse(3000);
        clearLogs();

        sim::pump();

        long shown = callIndex(hidden ? "ShowWindow" : "GetDC"), sound = callIndex("PlaySoundA");
        EXPECT_GE(shown, 0);
        EXPECT_GE(sound, 0);
        EXPECT_LT(shown, sound) << "the alarm sounded before the face showed 00:00:00";
        EXPECT_TRUE(sim::visible(mainWnd()));
        EXPECT_EQ("00:00:00", face());
        EXPECT_EQ(displayWnd(), sim::focus());
        pressAndHandle('X');
        EXPECT_EQ(0, app.alarmPlaying) << "a key press did not stop the alarm";
        expectNoFaults();
    }
}

TEST_F(Countdown, HiddenWhileIdleOrEditingStaysHidden)
{
    const struct {
        const char *name;
        bool editing;
    } cases[] = {{"idle", false}, {"time entry", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        freshWorld();
        storePreset(3000);
        startProgram();
        if (c.editing)
            command(CMD_SET);
        command(CMD_HIDE);
        clearLogs();
        sim::advance(60000);
        EXPECT_FALSE(sim::visible(mainWnd()));
        EXPECT_TRUE(sim::showLog().empty());
        EXPECT_EQ(c.editing ? 1 : 0, app.editing);
        // The entry blinks on while hidden: every tick paints (into nothing).
        EXPECT_EQ(c.editing ? 600 : 0, paintsOnDisplay());
        expectNoFaults();
    }
}


// A machine that sleeps during a countdown gives one tick when it wakes. The
// tick count has gone on meanwhile; after more than 2^31 ms its wrapped
// difference to the deadline reads as time left again. No countdown has
// more left than Start gave it (the preset and the half second), so such a
// reading means the deadline has passed: the countdown ends with the alarm.
TEST_F(Countdown, SleepDuringTheCountdown)
{
    const DWORD SPAN = (DWORD)PRESET + 500u;
    const DWORD NEAR_WRAP = 0xFFFFFFFFu - 2999u;  // Start 3 s before the wrap
    const struct {
        const char *name;
        DWORD tickAtStart;
        DWORD slept;
        LONG remaining;  // -1: the countdown has ended
        const char *face;
    } cases[] = {
        {"four seconds", 1000, 4000, 6500, "00:00:06"},
        {"four seconds, across the wrap", NEAR_WRAP, 4000, 6500, "00:00:06"},
        {"a minute", 1000, 60000, -1, "00:00:00"},
        {"a second short of 2^31 ms past the deadline: still past, not a second left", 1000,
         0x80000000u + SPAN - 1000u, -1, "00:00:00"},
        {"2^31 ms past the deadline", 1000, 0x80000000u + SPAN, -1, "00:00:00"},
        {"one ms more: the difference reads positive", 1000, 0x80000000u + SPAN + 1u, -1,
         "00:00:00"},
        {"thirty days", 1000, 30u * 86400000u, -1, "00:00:00"},
        {"thirty days, across the wrap", NEAR_WRAP, 30u * 86400000u, -1, "00:00:00"},
        {"a millisecond short of 2^32: one more than Start gave", 1000, 0xFFFFFFFFu, -1,
         "00:00:00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        freshWorld();
        storePreset(PRESET);
        sim::setTick(c.tickAtStart - 1000u);
        startProgram();
        sim::advance(1000);  // Start right after a tick
        ASSERT_EQ(c.tickAtStart, sim::tick());
        command(CMD_START);
        clearLogs();

        sim::elapse(c.slept);
        sim::pump();
        ASSERT_EQ(1u, sim::messagesTo(mainWnd(), WM_TIMER).size()) << "one tick on waking";
        if (c.remaining < 0) {
            EXPECT_EQ(0, app.running);
            EXPECT_EQ(0, app.displayValue);
            EXPECT_EQ(1, app.alarmPlaying);
            EXPECT_EQ(1, playCalls());
            EXPECT_EQ(std::vector<std::string>{TIP_OFF}, tipsSet());
        } else {
            EXPECT_EQ(1, app.running);
            EXPECT_EQ(c.remaining, app.displayValue);
            EXPECT_EQ(0, playCalls());
            EXPECT_TRUE(tipsSet().empty());
        }
        EXPECT_EQ(c.face, face());
        EXPECT_EQ(PRESET, app.resetValue);
        expectNoFaults();
    }
}

}  // namespace
