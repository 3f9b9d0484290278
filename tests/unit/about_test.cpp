// The about box with the shell library's version, and the two web pages.

#include "fixture.h"

#include <functional>
#include <optional>
#include <tuple>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace fx;

const std::string ABOUT_PREFIX = "Orvane countdown timer by Pomvale\nOrvane ver 2.12\nDLL ver  ";

struct Shell {
    const char *name;
    std::function<void()> configure;
    const char *shown;
    int versionCalls;
};

void PrintTo(const Shell &c, std::ostream *os) { *os << c.name; }

const Shell SHELLS[] = {
    {"Version6_1", [] { sim::setShellVersion(6, 1); }, "6.1", 1},
    {"Version10_0", [] { sim::setShellVersion(10, 0); }, "10.0", 1},
    {"MinorAbove255", [] { sim::setShellVersion(6, 257); }, "6.1", 1},
    {"Version0_0", [] { sim::setShellVersion(0, 0); }, "0.0", 1},
    {"LongestText", [] { sim::setShellVersion(65535, 255); }, "65535.255", 1},
    {"NoLibrary", [] { sim::setShellLibrary(false); }, "0.0", 0},
    {"NoExport", [] { sim::setShellLibrary(true, false); }, "0.0", 0},
    {"FailedCall", [] { sim::setShellVersion(6, 1, E_FAIL); }, "0.0", 1},
    {"SuccessOtherThanOk", [] { sim::setShellVersion(5, 82, S_FALSE); }, "5.82", 1},
};

class AboutTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The library must be gone before the box shows.
        sim::setMessageBoxHandler([this](const sim::MessageBoxRecord &) {
            referencesWhileShown_.push_back(sim::libraryReferences());
            return IDOK;
        });
    }

    // Alt+R arrives as an accelerator command.
    static void about() { command(CMD_ABOUT, 1); }

    void expectBox(const sim::MessageBoxRecord &box, const std::string &version)
    {
        EXPECT_EQ(app.mainWindow, box.owner);
        EXPECT_EQ(ABOUT_PREFIX + version, box.text);
        EXPECT_EQ("Orvane", box.caption);
        EXPECT_EQ(0x40u, box.type) << "MB_ICONINFORMATION with the OK button";
    }

    std::vector<int> referencesWhileShown_;
};

class AboutVersionTest : public AboutTest, public ::testing::WithParamInterface<Shell> {};

TEST_P(AboutVersionTest, BoxShowsTheShellVersion)
{
    startProgram();
    clearLogs();
    GetParam().configure();

    about();

    ASSERT_EQ(1u, sim::messageBoxLog().size());
    expectBox(sim::messageBoxLog()[0], GetParam().shown);
    EXPECT_EQ(1, sim::callCount("LoadLibraryA"));
    EXPECT_EQ(GetParam().versionCalls, sim::dllGetVersionCalls());
    EXPECT_EQ(0, sim::libraryReferences());
    EXPECT_EQ(std::vector<int>{0}, referencesWhileShown_);
    EXPECT_TRUE(sim::alive(app.mainWindow));
}

INSTANTIATE_TEST_SUITE_P(Shells, AboutVersionTest, ::testing::ValuesIn(SHELLS),
                         [](const ::testing::TestParamInfo<Shell> &i) { return i.param.name; });

// Every box writes its own version over the last one's, so a shorter text
// leaves nothing of a longer one behind.
TEST_F(AboutTest, ManyBoxesKeepTheTextRight)
{
    startProgram();
    clearLogs();
    const std::vector<size_t> order = {1, 0, 4, 0, 5, 2, 1, 7, 3, 4, 6, 0};
    for (int pass = 0; pass < 3; ++pass)
        for (size_t i : order) {
            const Shell &s = SHELLS[i];
            SCOPED_TRACE(std::string("pass ") + std::to_string(pass) + ", " + s.name);
            sim::setShellLibrary(true, true);
            sim::setShellVersion(6, 0);
            s.configure();
            clearLogs();
            about();
            ASSERT_EQ(1u, sim::messageBoxLog().size());
            expectBox(sim::messageBoxLog()[0], s.shown);
            EXPECT_EQ(1, sim::callCount("LoadLibraryA")) << "loaded anew for each box";
            EXPECT_EQ(0, sim::libraryReferences());
        }
    for (int refs : referencesWhileShown_)
        EXPECT_EQ(0, refs);
}

// ---------------------------------------------------------------------------
// Web pages.

struct Page {
    const char *name;
    UINT command;
    const char *address;
};

void PrintTo(const Page &c, std::ostream *os) { *os << c.name; }

const Page PAGES[] = {
    {"LoadNewAlarm", CMD_MENU_LOAD_ALARM, "http://www.pomvale.com/sounds.php"},
    {"OnlineHelp", CMD_MENU_HELP, "http://www.pomvale.com/orvane.php"},
};

class WebPageTest : public ProgramTest,
                    public ::testing::WithParamInterface<std::tuple<Page, bool>> {};

TEST_P(WebPageTest, OpensTheAddressInTheBrowser)
{
    const Page &p = std::get<0>(GetParam());
    const bool handlerMissing = std::get<1>(GetParam());
    startProgram();
    clearLogs();
    if (handlerMissing)
        sim::setShellExecuteResult(31);  // no association

    command(p.command);

    ASSERT_EQ(1u, sim::shellExecuteLog().size());
    const sim::ShellExecuteRecord &r = sim::shellExecuteLog()[0];
    EXPECT_EQ(nullptr, r.hwnd);
    EXPECT_EQ(std::optional<std::string>("open"), r.operation);
    EXPECT_EQ(std::optional<std::string>(p.address), r.file);
    EXPECT_EQ(std::nullopt, r.parameters);
    EXPECT_EQ(std::nullopt, r.directory);
    EXPECT_EQ(1, r.show) << "SW_SHOWNORMAL";
    // A failure is not reported, and the program goes on.
    EXPECT_TRUE(sim::messageBoxLog().empty());
    EXPECT_TRUE(sim::alive(app.mainWindow));
    EXPECT_TRUE(sim::visible(app.mainWindow));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, WebPageTest, ::testing::Combine(::testing::ValuesIn(PAGES), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<Page, bool>> &i) {
        return std::string(std::get<0>(i.param).name) + (std::get<1>(i.param) ? "_NoHandler" : "");
    });

}  // namespace
