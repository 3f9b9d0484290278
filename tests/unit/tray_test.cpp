// The notification-area icon: its record, its tips, its events and the popup
// menu it opens.

#include "fixture.h"
#include "tray_events.h"

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace fx;

const POINT ICON_AT = {1703, 1051};

class TrayTest : public ProgramTest {
protected:
    // The icon as start-up added it, before the logs are cleared.
    void keepAddedIcon()
    {
        ASSERT_FALSE(sim::trayLog().empty());
        ASSERT_EQ(0u, sim::trayLog()[0].message) << "NIM_ADD";
        added_ = sim::trayLog()[0];
    }

    // The members every add and modify sends besides the tip.
    void expectRecord(const NOTIFYICONDATAA &d, UINT flags)
    {
        expectTrayRecord(d, flags, added_.data.hIcon);
    }

    sim::TrayRecord added_{};
};

void hideMain()
{
    ShowWindow(app.mainWindow, SW_HIDE);
    sim::pump();
    clearLogs();
}

std::vector<int> showsOfMain()
{
    std::vector<int> commands;
    for (const sim::ShowRecord &r : sim::showLog())
        if (r.hwnd == app.mainWindow)
            commands.push_back(r.command);
    return commands;
}

// ---------------------------------------------------------------------------
// The record.

TEST_F(TrayTest, IconAddedAtStartUp)
{
    startProgram(Start().beforeTheQueueRuns());

    ASSERT_EQ(1u, sim::trayLog().size());
    const sim::TrayRecord &add = sim::trayLog()[0];
    EXPECT_EQ(0u, add.message) << "NIM_ADD";
    const NOTIFYICONDATAA &d = add.data;
    EXPECT_EQ(508u, d.cbSize);
    EXPECT_EQ(app.mainWindow, d.hWnd);
    EXPECT_NE(nullptr, d.hWnd);
    EXPECT_EQ(1u, d.uID);
    EXPECT_EQ(7u, d.uFlags);
    EXPECT_EQ(0x8000u, d.uCallbackMessage);
    EXPECT_STREQ(TIP_OFF, d.szTip);
    // Nothing else is set: no balloon, no state, no callback version.
    EXPECT_EQ(0u, d.dwState);
    EXPECT_EQ(0u, d.dwStateMask);
    EXPECT_EQ(0u, d.uVersion);
    EXPECT_EQ(0u, d.dwInfoFlags);
    EXPECT_EQ(nullptr, d.hBalloonIcon);
    EXPECT_EQ(std::string(), std::string(d.szInfo, strnlen(d.szInfo, sizeof d.szInfo)));
    EXPECT_EQ(std::string(), std::string(d.szInfoTitle, strnlen(d.szInfoTitle, sizeof d.szInfoTitle)));

    // The application icon at the small-icon size, shared.
    std::optional<sim::ImageInfo> icon = sim::imageInfo(d.hIcon);
    ASSERT_TRUE(icon.has_value());
    EXPECT_FALSE(icon->cursor);
    EXPECT_EQ(IDI_APP, icon->resourceId);
    EXPECT_EQ(16, icon->width);
    EXPECT_EQ(16, icon->height);
    EXPECT_TRUE(icon->shared);
    int loads = 0;
    for (const sim::LoadImageRecord &r : sim::loadImageLog()) {
        if (r.id != IDI_APP)
            continue;
        ++loads;
        EXPECT_EQ(sim::appInstance(), r.instance);
        EXPECT_EQ(1u, r.type) << "IMAGE_ICON";
        EXPECT_EQ(16, r.cx);
        EXPECT_EQ(16, r.cy);
        EXPECT_EQ(0x8000u, r.flags) << "LR_SHARED alone";
    }
    EXPECT_EQ(1, loads);

    // After the main window exists and before the tick timer.
    EXPECT_EQ((std::vector<std::string>{"CreateDialogParamA", "Shell_NotifyIconA", "SetTimer"}),
              callsAmong({"CreateDialogParamA", "Shell_NotifyIconA", "SetTimer"}));
    std::optional<sim::TrayIcon> shown = sim::trayIcon();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(TIP_OFF, shown->tip);
}

struct Ending {
    const char *name;
    std::function<void()> end;
};

void PrintTo(const Ending &c, std::ostream *os) { *os << c.name; }

const Ending ENDINGS[] = {
    {"CloseRequest", [] { sim::closeWindow(app.mainWindow); }},
    {"MenuExit", [] { PostMessageA(app.mainWindow, WM_COMMAND, CMD_MENU_EXIT, 0); }},
};

class TrayRemovalTest : public TrayTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(TrayRemovalTest, IconRemovedWithTheWindow)
{
    startProgram(Start().trayIconAt(ICON_AT));
    keepAddedIcon();
    clearLogs();
    const HWND main = app.mainWindow;
    GetParam().end();
    sim::pump();

    EXPECT_FALSE(sim::alive(main));
    std::vector<sim::TrayRecord> deletes = trayCalls(NIM_DELETE);
    ASSERT_EQ(1u, deletes.size());
    EXPECT_EQ(508u, deletes[0].data.cbSize);
    EXPECT_EQ(main, deletes[0].data.hWnd);
    EXPECT_EQ(1u, deletes[0].data.uID);
    EXPECT_EQ(0u, deletes[0].data.uFlags);
    EXPECT_TRUE(sim::trayIcons().empty());
}

// A taskbar that restarts while the icon is being removed (the thread takes
// the sent "TaskbarCreated" while it waits for the shell) must not get the
// icon back: nothing would ever remove it.
TEST_P(TrayRemovalTest, NoIconBackWhenTheTaskbarRestartsDuringTheRemoval)
{
    startProgram(Start().trayIconAt(ICON_AT));
    clearLogs();
    sim::duringTrayCall(NIM_DELETE, [] { sim::restartTaskbar(); });
    GetParam().end();
    sim::pump();

    EXPECT_EQ(1u, trayCalls(NIM_DELETE).size());
    EXPECT_TRUE(trayCalls(NIM_ADD).empty());
    EXPECT_TRUE(sim::trayIcons().empty());
}

INSTANTIATE_TEST_SUITE_P(Endings, TrayRemovalTest, ::testing::ValuesIn(ENDINGS),
                         [](const ::testing::TestParamInfo<Ending> &i) { return i.param.name; });

// ---------------------------------------------------------------------------
// Tips: what each step of the timer sets, and the record it sends, are in
// Countdown.StateTransitions.

std::function<void()> clicks(std::vector<int> ids)
{
    return [ids] {
        for (int id : ids)
            clickAndHandle(id);
    };
}
const std::function<void()> none = [] {};

// A restarted taskbar gets the icon back with the tip of the moment.
struct RestartCase {
    const char *name;
    std::function<void()> before;
    const char *tip;
};

void PrintTo(const RestartCase &c, std::ostream *os) { *os << c.name; }

const RestartCase RESTART_CASES[] = {
    {"Idle", none, TIP_OFF},
    {"Running", clicks({CMD_START}), TIP_ON},
    {"Editing", clicks({CMD_SET}), TIP_EDITING},
};

class TaskbarRestartTest : public TrayTest, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(TaskbarRestartTest, IconAddedAgainWithCurrentTip)
{
    startProgram(Start().trayIconAt(ICON_AT));
    keepAddedIcon();
    clearLogs();
    app.resetValue = app.displayValue = 60000;
    GetParam().before();
    clearLogs();

    for (int restart = 0; restart < 2; ++restart) {
        sim::restartTaskbar();
        sim::pump();
        std::vector<sim::TrayRecord> adds = trayCalls(NIM_ADD);
        ASSERT_EQ((size_t)restart + 1, adds.size());
        EXPECT_STREQ(GetParam().tip, adds.back().data.szTip);
        expectRecord(adds.back().data, 7);
        ASSERT_EQ(1u, sim::trayIcons().size());
        EXPECT_EQ(GetParam().tip, sim::trayIcons()[0].tip);
        EXPECT_EQ(app.mainWindow, sim::trayIcons()[0].hwnd);
        EXPECT_EQ((UINT)MSG_TRAY_CALLBACK, sim::trayIcons()[0].callbackMessage);
    }
}

INSTANTIATE_TEST_SUITE_P(States, TaskbarRestartTest, ::testing::ValuesIn(RESTART_CASES),
                         [](const ::testing::TestParamInfo<RestartCase> &i) { return i.param.name; });

// Without the taskbar's message registered, nothing counts as a restart: not
// WM_NULL, the message number a failed registration leaves.
TEST_F(TrayTest, NoRestartWithoutTheTaskbarMessage)
{
    sim::fail("RegisterWindowMessageA");
    startProgram(Start().trayIconAt(ICON_AT));
    keepAddedIcon();
    clearLogs();
    EXPECT_EQ(0, mainDialogProc(mainWnd(), WM_NULL, 0, 0));
    sim::pump();
    EXPECT_TRUE(trayCalls(NIM_ADD).empty());
}

// ---------------------------------------------------------------------------
// Icon events.

}  // namespace

void PrintTo(const TrayEventCase &c, std::ostream *os) { *os << c.name; }

namespace {

class TrayEventTest : public TrayTest,
                      public ::testing::WithParamInterface<std::tuple<TrayEventCase, bool>> {};

TEST_P(TrayEventTest, EventDoesItsOneThing)
{
    const TrayEventCase &c = std::get<0>(GetParam());
    const bool hidden = std::get<1>(GetParam());
    startProgram(Start().trayIconAt(ICON_AT));
    keepAddedIcon();
    clearLogs();
    if (hidden)
        hideMain();

    ASSERT_TRUE(sim::trayEvent(c.event));
    sim::pump();

    EXPECT_EQ(c.opensMenu ? 1u : 0u, sim::menuLog().size());
    EXPECT_EQ(c.restores ? std::vector<int>{SW_RESTORE} : std::vector<int>{}, showsOfMain());
    EXPECT_EQ(!hidden || c.restores, sim::visible(app.mainWindow));
    EXPECT_TRUE(sim::messagesTo(app.mainWindow, WM_COMMAND).empty());
    EXPECT_TRUE(sim::shellExecuteLog().empty());
    EXPECT_TRUE(sim::regSetLog().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Events, TrayEventTest, ::testing::Combine(::testing::ValuesIn(TRAY_EVENTS), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<TrayEventCase, bool>> &i) {
        return std::string(std::get<0>(i.param).name) + (std::get<1>(i.param) ? "_Hidden" : "_Shown");
    });

// ---------------------------------------------------------------------------
// The popup menu.

struct Opener {
    const char *name;
    bool hidden;
    std::function<POINT()> open;  // returns where the pointer was
};

void PrintTo(const Opener &c, std::ostream *os) { *os << c.name; }

POINT openFromTray(UINT event)
{
    EXPECT_TRUE(sim::trayEvent(event));
    sim::pump();
    return ICON_AT;
}

POINT rightClickAt(POINT p)
{
    sim::rightClick(p.x, p.y);
    sim::pump();
    return p;
}

const Opener OPENERS[] = {
    {"TrayRightDownShown", false, [] { return openFromTray(WM_RBUTTONDOWN); }},
    {"TrayRightDownHidden", true, [] { return openFromTray(WM_RBUTTONDOWN); }},
    {"TrayContextMenuHidden", true, [] { return openFromTray(WM_CONTEXTMENU); }},
    {"DisplayRightClick", false,
     [] { return rightClickAt(sim::toScreen(app.displayWindow, 40, 30)); }},
    {"MainMarginRightClick", false,
     [] { return rightClickAt(sim::toScreen(app.mainWindow, 155, 126)); }},
};

std::vector<sim::MenuItem> expectedItems(bool hidden, LONG loop)
{
    const UINT S = 0x400, SEP = 0xC00;  // MF_BYPOSITION, with MF_SEPARATOR
    return {
        hidden ? sim::MenuItem{S, CMD_MENU_SHOW, "Show Orvane"}
               : sim::MenuItem{S, CMD_MENU_HIDE, "Hide Orvane"},
        {SEP, 0, ""},
        {S, CMD_MENU_LOAD_ALARM, "Load New Alarm"},
        {S | (UINT)loop, CMD_MENU_LOOP_ALARM, "Loop Alarm"},
        {S, CMD_MENU_TEST_ALARM, "Test Alarm"},
        {SEP, 0, ""},
        {S, CMD_MENU_HELP, "Online Help"},
        {S, CMD_MENU_EXIT, "Exit"},
    };
}

std::string itemsText(const std::vector<sim::MenuItem> &items)
{
    std::string out;
    for (const sim::MenuItem &i : items)
        out += "{" + std::to_string(i.flags) + "," + std::to_string(i.id) + ",\"" + i.text + "\"} ";
    return out;
}

class MenuTest : public TrayTest,
                 public ::testing::WithParamInterface<std::tuple<Opener, LONG>> {};

TEST_P(MenuTest, BuiltTrackedAndDestroyed)
{
    const Opener &o = std::get<0>(GetParam());
    const LONG loop = std::get<1>(GetParam());
    startProgram(Start().trayIconAt(ICON_AT));
    keepAddedIcon();
    clearLogs();
    app.loopFlag = loop;
    if (o.hidden)
        hideMain();

    const POINT at = o.open();

    ASSERT_EQ(1u, sim::menuLog().size());
    const sim::MenuRecord &m = sim::menuLog()[0];
    EXPECT_EQ(itemsText(expectedItems(o.hidden, loop)), itemsText(m.items));
    EXPECT_EQ(0x20u, m.flags) << "TPM_BOTTOMALIGN alone";
    EXPECT_EQ(at.x, m.x);
    EXPECT_EQ(at.y, m.y);
    EXPECT_EQ(app.mainWindow, m.owner);
    EXPECT_TRUE(m.ownerInFront);
    EXPECT_EQ(0, sim::liveMenus());

    const std::vector<std::string> order = callsAmong(
        {"GetCursorPos", "CreatePopupMenu", "SetForegroundWindow", "TrackPopupMenu", "DestroyMenu"});
    EXPECT_EQ((std::vector<std::string>{"GetCursorPos", "CreatePopupMenu", "SetForegroundWindow",
                                        "TrackPopupMenu", "DestroyMenu"}),
              order);

    // Dismissed: no command, nothing carried out.
    EXPECT_TRUE(sim::messagesTo(app.mainWindow, WM_COMMAND).empty());
    for (const sim::PostRecord &p : sim::postLog())
        EXPECT_NE((UINT)WM_COMMAND, p.message);
    EXPECT_EQ(!o.hidden, sim::visible(app.mainWindow));
    EXPECT_EQ(loop, app.loopFlag);
}

INSTANTIATE_TEST_SUITE_P(
    Openers, MenuTest, ::testing::Combine(::testing::ValuesIn(OPENERS), ::testing::Values(0, 8)),
    [](const ::testing::TestParamInfo<std::tuple<Opener, LONG>> &i) {
        return std::string(std::get<0>(i.param).name) + (std::get<1>(i.param) ? "_Looping" : "_Once");
    });

// Choosing an entry posts its command to the owner, which carries it out.
struct Choice {
    const char *name;
    const char *text;
    UINT id;
    bool hidden;
    std::function<void()> check;
};

void PrintTo(const Choice &c, std::ostream *os) { *os << c.name; }

const Choice CHOICES[] = {
    {"Hide", "Hide Orvane", CMD_MENU_HIDE, false,
     [] {
         EXPECT_FALSE(sim::visible(app.mainWindow));
         EXPECT_EQ(std::vector<int>{SW_HIDE}, showsOfMain());
     }},
    {"Show", "Show Orvane", CMD_MENU_SHOW, true,
     [] {
         EXPECT_TRUE(sim::visible(app.mainWindow));
         EXPECT_EQ(std::vector<int>{SW_RESTORE}, showsOfMain());
     }},
    {"LoadNewAlarm", "Load New Alarm", CMD_MENU_LOAD_ALARM, false,
     [] { EXPECT_EQ(1u, sim::shellExecuteLog().size()); }},
    {"LoopAlarm", "Loop Alarm", CMD_MENU_LOOP_ALARM, false, [] { EXPECT_EQ(0, app.loopFlag); }},
    {"TestAlarm", "Test Alarm", CMD_MENU_TEST_ALARM, false,
     [] {
         EXPECT_EQ(1, app.alarmPlaying);
         EXPECT_EQ(1u, sim::soundLog().size());
     }},
    {"OnlineHelp", "Online Help", CMD_MENU_HELP, false,
     [] { EXPECT_EQ(1u, sim::shellExecuteLog().size()); }},
    {"Exit", "Exit", CMD_MENU_EXIT, false,
     [] {
         EXPECT_FALSE(sim::alive(app.mainWindow));
         EXPECT_EQ(4u, sim::regSetLog().size());
     }},
};

class MenuChoiceTest : public TrayTest, public ::testing::WithParamInterface<Choice> {};

TEST_P(MenuChoiceTest, ChosenEntryIsCarriedOut)
{
    const Choice &c = GetParam();
    TempCurrentDirectory cwd;
    startProgram(Start().trayIconAt(ICON_AT));
    keepAddedIcon();
    clearLogs();
    if (c.hidden)
        hideMain();
    sim::setMenuHandler(sim::chooseText(c.text));

    openFromTray(WM_RBUTTONDOWN);

    ASSERT_EQ(1u, sim::menuLog().size());
    EXPECT_EQ(c.id, sim::menuLog()[0].chosen);
    std::vector<sim::PostRecord> commands;
    for (const sim::PostRecord &p : sim::postLog())
        if (p.message == WM_COMMAND)
            commands.push_back(p);
    ASSERT_EQ(1u, commands.size());
    EXPECT_EQ(app.mainWindow, commands[0].hwnd);
    EXPECT_EQ(c.id, LOWORD(commands[0].wParam));
    c.check();
}

INSTANTIATE_TEST_SUITE_P(Entries, MenuChoiceTest, ::testing::ValuesIn(CHOICES),
                         [](const ::testing::TestParamInfo<Choice> &i) { return i.param.name; });

// Without a menu nothing is shown, from any opener, and the timer is not
// brought to the front for it; once menus can be made again, they open.
TEST_F(TrayTest, NoMenuWhenItCannotBeCreated)
{
    startProgram(Start().trayIconAt(ICON_AT));
    keepAddedIcon();
    clearLogs();
    sim::fail("CreatePopupMenu");
    sim::activate(nullptr);  // another program is in front

    openFromTray(WM_RBUTTONDOWN);
    EXPECT_EQ(nullptr, sim::active()) << "brought to the front for no menu";
    rightClickAt(sim::centreOf(app.displayWindow));

    EXPECT_TRUE(sim::menuLog().empty());
    EXPECT_EQ(0, sim::liveMenus());
    EXPECT_TRUE(sim::alive(app.mainWindow));
    EXPECT_TRUE(sim::visible(app.mainWindow));

    sim::clearFailure("CreatePopupMenu");
    openFromTray(WM_RBUTTONDOWN);
    EXPECT_EQ(1u, sim::menuLog().size());
}


// The menu opens as often as it is asked for, from the icon and from the
// face in turn: after each one a message is posted to the owner, without
// which Windows closes the next menu from the foreground as soon as it opens.
TEST_F(TrayTest, MenuOpensEveryTime)
{
    startProgram(Start().trayIconAt(ICON_AT));
    keepAddedIcon();
    clearLogs();
    sim::setMenuHandler(sim::chooseText("Loop Alarm"));

    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("menu " + std::to_string(i + 1));
        if (i % 2 == 0)
            openFromTray(WM_RBUTTONDOWN);
        else
            rightClickAt(sim::centreOf(app.displayWindow));
        ASSERT_EQ((size_t)i + 1, sim::menuLog().size());
        const sim::MenuRecord &m = sim::menuLog().back();
        EXPECT_TRUE(m.ownerInFront);
        EXPECT_FALSE(m.closedAtOnce);
        EXPECT_EQ((UINT)CMD_MENU_LOOP_ALARM, m.chosen);
        EXPECT_EQ(i % 2 == 0 ? 0 : 8, app.loopFlag);
    }
    size_t benign = 0;
    for (const sim::PostRecord &p : sim::postLog())
        if (p.message == WM_NULL && p.hwnd == app.mainWindow)
            ++benign;
    EXPECT_EQ(4u, benign);
    EXPECT_TRUE(sim::alive(app.mainWindow)) << "WM_NULL is ignored";
}

// Where the cursor cannot be read, the menu opens where the pointer was when
// the message that asked for it was queued, not where it has moved since
// and not at what the stack held.
TEST_F(TrayTest, MenuWithoutTheCursorOpensWhereItWasAskedFor)
{
    const struct {
        const char *name;
        std::function<POINT()> ask;  // queues the request; returns where
    } cases[] = {
        {"icon",
         [] {
             EXPECT_TRUE(sim::trayEvent(WM_RBUTTONDOWN));
             return ICON_AT;
         }},
        {"icon on a screen left of and above the main one",
         [] {
             sim::setTrayIconPosition(-300, -40);
             EXPECT_TRUE(sim::trayEvent(WM_RBUTTONDOWN));
             return POINT{-300, -40};
         }},
        {"face",
         [] {
             POINT p = sim::toScreen(app.displayWindow, 40, 30);
             sim::rightClick(p.x, p.y);
             return p;
         }},
        {"main window's margin",
         [] {
             POINT p = sim::toScreen(app.mainWindow, 155, 126);
             sim::rightClick(p.x, p.y);
             return p;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        freshWorld();
        startProgram(Start().trayIconAt(ICON_AT));
        clearLogs();
        sim::fail("GetCursorPos");
        const POINT at = c.ask();
        sim::mouseMove(700, 20);  // the pointer moves on before the request is handled
        sim::pump();
        ASSERT_EQ(1u, sim::menuLog().size());
        EXPECT_EQ(at.x, sim::menuLog()[0].x);
        EXPECT_EQ(at.y, sim::menuLog()[0].y);
        EXPECT_EQ(1, sim::callCount("GetCursorPos"));
    }
}

// Started elevated, the program still hears a restarted shell: it lets the
// message through for its window where the system can, else for the
// process; a system without either filters nothing.
TEST_F(TrayTest, ElevatedProgramHearsTheRestartedTaskbar)
{
    const struct {
        const char *name;
        sim::MessageFilter system;
        bool elevated;
        int perWindowCalls, perProcessCalls;
    } cases[] = {
        {"Windows 7 on, elevated", sim::MessageFilter::PerWindow, true, 1, 0},
        {"Windows 7 on, not elevated", sim::MessageFilter::PerWindow, false, 1, 0},
        {"Vista, elevated", sim::MessageFilter::Process, true, 0, 1},
        {"no filter", sim::MessageFilter::None, true, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        freshWorld();
        sim::setMessageFilter(c.system);
        sim::setElevated(c.elevated);
        startProgram(Start().trayIconAt(ICON_AT));
        keepAddedIcon();
        EXPECT_EQ(c.perWindowCalls, sim::callCount("ChangeWindowMessageFilterEx"));
        EXPECT_EQ(c.perProcessCalls, sim::callCount("ChangeWindowMessageFilter"));
        clearLogs();

        sim::restartTaskbar();
        sim::pump();
        ASSERT_EQ(1u, trayCalls(NIM_ADD).size()) << "the icon is back";
        EXPECT_EQ(1u, sim::trayIcons().size());
    }
}

}  // namespace
