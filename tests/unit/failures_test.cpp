// Calls that fail where the user would see it: the tip, the web pages, the
// about box, Exit, time entry, the menu and the accelerator. Each failure
// leaves the program right, or visibly without what failed, never wrong.
#include "fixture.h"

#include <string>
#include <vector>

namespace {

using namespace fx;

class Failures : public ProgramTest {};

const POINT ICON_AT = {1703, 1051};

// A copy that fails may leave the tip unterminated, part old text and part
// new: the shell is given an empty tip instead, and the next tip is right.
TEST_F(Failures, FailedTipCopyLeavesNoWrongTip)
{
    const struct {
        const char *name;
        UINT first, then;
        const char *next;  // the tip after `then`
    } cases[] = {
        {"Start, then Reset", CMD_START, CMD_RESET, TIP_OFF},
        {"Reset, then Start", CMD_RESET, CMD_START, TIP_ON},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        freshWorld();
        storePreset(10000);
        startProgram();
        clearLogs();
        sim::failCall("lstrcpynA", 1);
        command(c.first);
        ASSERT_TRUE(sim::trayIcon().has_value());
        EXPECT_EQ("", sim::trayIcon()->tip);
        command(c.then);
        EXPECT_EQ(c.next, sim::trayIcon()->tip);
    }
}

// Either copy that builds a page's address may fail: then no page opens,
// rather than an unterminated address; the next choice opens the page.
TEST_F(Failures, FailedAddressCopyOpensNoPage)
{
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE("copy " + std::to_string(n) + " fails");
        freshWorld();
        startProgram();
        clearLogs();
        sim::failCall("lstrcpynA", n);
        command(CMD_MENU_HELP);
        EXPECT_TRUE(sim::shellExecuteLog().empty());
        command(CMD_MENU_HELP);
        ASSERT_EQ(1u, sim::shellExecuteLog().size());
        EXPECT_EQ(std::optional<std::string>("http://www.pomvale.com/orvane.php"),
                  sim::shellExecuteLog()[0].file);
    }
}

// A version that cannot be formatted is shown as none known, not as the
// part that was formatted nor as what the buffer held.
TEST_F(Failures, FailedVersionFormatShowsNoVersion)
{
    const struct {
        DWORD major, minor;
        const char *shown;
    } versions[] = {{6, 0, "6.0"}, {6, 10, "6.10"}, {10, 0, "10.0"}};
    for (const auto &v : versions) {
        SCOPED_TRACE(v.shown);
        freshWorld();
        sim::setShellVersion(v.major, v.minor);
        startProgram();
        clearLogs();
        sim::failCall("wsprintfA", 1);
        command(CMD_ABOUT);
        command(CMD_ABOUT);
        ASSERT_EQ(2u, sim::messageBoxLog().size());
        const std::string head = "Orvane countdown timer by Pomvale\nOrvane ver 2.12\nDLL ver  ";
        EXPECT_EQ(head + "0.0", sim::messageBoxLog()[0].text);
        EXPECT_EQ(head + v.shown, sim::messageBoxLog()[1].text);
    }
}

// Exit stores the settings before it destroys the window. When that fails,
// the program runs on, icon and all, and the next Exit ends it.
TEST_F(Failures, ExitThatCannotDestroyTheWindow)
{
    storePreset(10000);
    sim::setScript({
        [] {
            sim::failCall("DestroyWindow", 1);
            PostMessageA(app.mainWindow, WM_COMMAND, CMD_MENU_EXIT, 0);
        },
        [] {
            EXPECT_TRUE(sim::alive(app.mainWindow));
            EXPECT_TRUE(sim::visible(app.mainWindow));
            EXPECT_EQ(1u, sim::trayIcons().size());
            EXPECT_EQ(4u, sim::regSetLog().size()) << "stored all the same";
            PostMessageA(app.mainWindow, WM_COMMAND, CMD_MENU_EXIT, 0);
        },
        [] {},
    });
    EXPECT_EQ(0, runWinMain());
    EXPECT_EQ(sim::LoopEnd::QuitMessage, sim::loopEnd());
    EXPECT_FALSE(sim::alive(app.mainWindow));
    EXPECT_TRUE(sim::trayIcons().empty());
}

// Set cannot give the display the focus: the next tick does, and the keys
// then reach the entry.
TEST_F(Failures, TimeEntryGetsTheFocusAtTheNextTick)
{
    storePreset(0);
    startProgram();
    sim::failCall("SetFocus", 1);
    sim::failCall("SetFocus", 2);
    command(CMD_SET);
    ASSERT_EQ(1, app.editing);
    EXPECT_NE(displayWnd(), sim::focus());
    sim::advance(100);
    EXPECT_EQ(displayWnd(), sim::focus());
    typeAndHandle("12");
    EXPECT_EQ(43200000, app.displayValue);
    EXPECT_EQ(2, app.editDigit);
}

// An entry that cannot be added to the menu is missing from it; the others
// are there in their order and do what they say.
TEST_F(Failures, MenuWithoutAnEntry)
{
    const std::vector<std::string> ALL = {"Hide Orvane", "", "Load New Alarm", "Loop Alarm",
                                          "Test Alarm", "", "Online Help", "Exit"};
    for (size_t n = 1; n <= ALL.size(); ++n) {
        SCOPED_TRACE("entry " + std::to_string(n) + " not added");
        freshWorld();
        startProgram(Start().trayIconAt(ICON_AT));
        clearLogs();
        sim::failCall("InsertMenuA", (int)n);
        sim::setMenuHandler(sim::chooseText(n == 4 ? "Test Alarm" : "Loop Alarm"));
        EXPECT_TRUE(sim::trayEvent(WM_RBUTTONDOWN));
        sim::pump();
        ASSERT_EQ(1u, sim::menuLog().size());
        std::vector<std::string> want = ALL, got;
        want.erase(want.begin() + (long)(n - 1));
        for (const sim::MenuItem &item : sim::menuLog()[0].items)
            got.push_back(item.text);
        EXPECT_EQ(want, got);
        EXPECT_EQ(0, sim::liveMenus());
        if (n == 4) {
            EXPECT_EQ(1, app.alarmPlaying);
        } else {
            EXPECT_EQ(0, app.loopFlag);
        }
    }
}

// A key the accelerators cannot translate goes on as any other key: Alt+R
// then opens no about box, and does once they work again.
TEST_F(Failures, AcceleratorNotTranslated)
{
    size_t boxes = 99;
    EXPECT_EQ(0, runWinMain({
                     [] {
                         sim::fail("TranslateAcceleratorA");
                         sim::altKey('r');
                     },
                     [&] {
                         boxes = sim::messageBoxLog().size();
                         sim::clearFailure("TranslateAcceleratorA");
                         sim::altKey('r');
                     },
                     [] { PostMessageA(app.mainWindow, WM_COMMAND, CMD_MENU_EXIT, 0); },
                     [] {},
                 }));
    EXPECT_EQ(0u, boxes);
    EXPECT_EQ(1u, sim::messageBoxLog().size());
    EXPECT_EQ(sim::LoopEnd::QuitMessage, sim::loopEnd());
}

}  // namespace
