// The four stored settings: what start-up makes of any stored content, and
// what "Exit" writes.

#include "fixture.h"

#include "display/display.h"

#include <cstdint>
#include <functional>
#include <random>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace fx;

// 1920 x 1080: maxima 1600 and 928, centred default (800, 464).
const LONG MAX_X = 1600, MAX_Y = 928, CENTRE_X = 800, CENTRE_Y = 464;
// This is 99:59:59 plus 999 ms, in milliseconds: 99 * 3600 + 59 * 60 + 59 = 359999 seconds. It is
// the highest preset start-up keeps; one more loads as 0.
const LONG LONGEST_PRESET = 359999999;

// The order matters: the load test compares the i-th read with NAMES[i], and the exit test the
// i-th write. A change in the program's order of access has to be made here too.
const char *const NAMES[] = {"ResetValue", "LoopSound", "xpos", "ypos"};

// Holds raw bytes, not a number, so that a case can store data shorter or longer than the four
// bytes of a LONG, or none at all.
struct Stored {
    const char *name;
    DWORD type;
    std::vector<BYTE> data;
};

// Lowest byte first, as a LONG lies in memory on Windows. The value is made unsigned before the
// shifts, so negative values split cleanly: 45296000 is 0x02B32980 and gives 80 29 B3 02, while -1
// gives four FF bytes.
std::vector<BYTE> le(LONG v)
{
    const uint32_t u = (uint32_t)v;
    return {BYTE(u), BYTE(u >> 8), BYTE(u >> 16), BYTE(u >> 24)};
}

Stored reg(const char *name, LONG v, DWORD type = REG_NONE) { return {name, type, le(v)}; }

std::vector<Stored> four(LONG preset, LONG loop, LONG x, LONG y, DWORD type = REG_NONE)
{
    return {reg("ResetValue", preset, type), reg("LoopSound", loop, type), reg("xpos", x, type),
            reg("ypos", y, type)};
}

std::vector<Stored> with(std::vector<Stored> base, std::vector<Stored> more)
{
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

struct LoadCase {
    const char *name;
    std::vector<Stored> stored;
    // What start-up must end up with after defaults, clamping and replacement, which is often not
    // what the case stores.
    LONG preset, loop, x, y;
    int reads;  // how many of the four values are asked for
};

// GoogleTest finds this overload by the argument's type and prints the case name in failures, in
// place of a dump of the object's bytes.
void PrintTo(const LoadCase &c, std::ostream *os) { *os << c.name; }

// The first four bytes read as 10000. A load that cut the value short would show that as the
// preset, or as an xpos clamped to 1600, and so differ from the expected 0 and 800. It stands
// above the table because that copies it during initialization.
const std::vector<BYTE> EIGHT = {0x10, 0x27, 0, 0, 0, 0, 0, 0};

// A ResetValue that cannot be read ends the reading after one call, so the other settings keep
// their defaults even when stored. Short data goes over the default: xpos FF FF on 800 (0x0320)
// gives 65535, clamped to 1600; ypos 05 on 464 (0x01D0) gives 0x0105, or 261. Empty data counts as
// read and changes nothing, so NoData still makes four reads. LoopSound is 0 only for a full 0; 1,
// 9 and -8 all load as 8, so it is not a test of one bit.
const LoadCase LOAD_CASES[] = {
    {"NoKey", {}, 0, 8, CENTRE_X, CENTRE_Y, 1},
    {"AllFour", four(45296000, 0, 100, 200), 45296000, 0, 100, 200, 4},
    {"AllFourLooping", four(1000, 8, 0, 0), 1000, 8, 0, 0, 4},
    {"PositionOffScreen", four(10000, 0, -50, 5000), 10000, 0, 0, MAX_Y, 4},
    {"PositionJustBeyond", four(10000, 0, MAX_X + 1, -1), 10000, 0, MAX_X, 0, 4},
    {"PositionAtMaxima", four(10000, 0, MAX_X, MAX_Y), 10000, 0, MAX_X, MAX_Y, 4},
    {"ResetValueMissing", {reg("LoopSound", 0), reg("xpos", 100), reg("ypos", 200)}, 0, 8,
     CENTRE_X, CENTRE_Y, 1},
    {"LoopSoundMissing", {reg("ResetValue", 60000), reg("xpos", 100), reg("ypos", 200)}, 60000, 8,
     100, 200, 4},
    {"XposWithoutYpos", {reg("ResetValue", 60000), reg("LoopSound", 0), reg("xpos", 100)}, 60000,
     0, 100, CENTRE_Y, 4},
    {"YposWithoutXpos", {reg("ResetValue", 60000), reg("LoopSound", 0), reg("ypos", 200)}, 60000,
     0, CENTRE_X, 200, 4},
    {"RegDword", four(45296000, 0, 100, 200, REG_DWORD), 45296000, 0, 100, 200, 4},
    {"RawBinary", four(45296000, 0, 100, 200, REG_BINARY), 45296000, 0, 100, 200, 4},
    {"OtherType", four(45296000, 0, 100, 200, REG_SZ), 45296000, 0, 100, 200, 4},
    // Shorter data fills the field from its lowest byte; the rest stays.
    {"TwoByteData",
     {{"ResetValue", REG_NONE, {0x10, 0x27}},
      {"LoopSound", REG_NONE, {0x00, 0x00}},
      {"xpos", REG_NONE, {0xFF, 0xFF}},
      {"ypos", REG_NONE, {0x2C, 0x01}}},
     10000, 0, MAX_X, 300, 4},
    {"OneByteData",
     {{"ResetValue", REG_NONE, {0x88}}, {"LoopSound", REG_NONE, {0x00}}, {"ypos", REG_NONE, {0x05}}},
     0x88, 0, CENTRE_X, (CENTRE_Y & ~0xFF) | 0x05, 4},
    {"NoData", {{"ResetValue", REG_NONE, {}}, {"LoopSound", REG_NONE, {}}}, 0, 8, CENTRE_X,
     CENTRE_Y, 4},
    // Longer data counts as missing.
    {"EightByteResetValue",
     with({{"ResetValue", REG_NONE, EIGHT}}, {reg("LoopSound", 0), reg("xpos", 100), reg("ypos", 200)}),
     0, 8, CENTRE_X, CENTRE_Y, 1},
    {"EightByteLoopSound",
     with({{"LoopSound", REG_NONE, std::vector<BYTE>(8, 0)}},
          {reg("ResetValue", 60000), reg("xpos", 100), reg("ypos", 200)}),
     60000, 8, 100, 200, 4},
    {"EightByteXpos",
     with({{"xpos", REG_NONE, EIGHT}}, {reg("ResetValue", 60000), reg("LoopSound", 0), reg("ypos", 200)}),
     60000, 0, CENTRE_X, 200, 4},
    // Presets the program never writes become 0; the rest is still read.
    {"NegativePreset", four(-1000, 0, 100, 200), 0, 0, 100, 200, 4},
    {"MinusOnePreset", four(-1, 0, 100, 200), 0, 0, 100, 200, 4},
    {"OverRangePreset", four(LONGEST_PRESET + 1, 0, 100, 200), 0, 0, 100, 200, 4},
    {"LargestIntPreset", four(0x7FFFFFFF, 0, 100, 200), 0, 0, 100, 200, 4},
    {"LongestPreset", four(LONGEST_PRESET, 0, 100, 200), LONGEST_PRESET, 0, 100, 200, 4},
    {"FractionalPreset", four(1500, 0, 100, 200), 1500, 0, 100, 200, 4},
    {"LongestEnteredPreset", four(359999000, 0, 100, 200), 359999000, 0, 100, 200, 4},
    {"LoopSoundOne", four(60000, 1, 100, 200), 60000, 8, 100, 200, 4},
    {"LoopSoundNine", four(60000, 9, 100, 200), 60000, 8, 100, 200, 4},
    {"LoopSoundMinusEight", four(60000, -8, 100, 200), 60000, 8, 100, 200, 4},
};

class SettingsLoadTest : public ProgramTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(SettingsLoadTest, StartUpUsesStoredValues)
{
    const LoadCase &c = GetParam();
    // The values have to be in the registry before the program starts, since start-up is when they
    // are read.
    for (const Stored &s : c.stored)
        sim::setRegValue(SETTINGS_KEY, s.name, s.type, s.data);

    startProgram(Start().beforeTheQueueRuns());

    EXPECT_EQ(c.preset, app.resetValue);
    EXPECT_EQ(c.preset, app.displayValue);
    EXPECT_EQ(c.loop, app.loopFlag);
    EXPECT_EQ(c.x, app.windowX);
    EXPECT_EQ(c.y, app.windowY);
    // The window itself is asked as well, so that a position which is loaded into the fields but
    // not applied fails here.
    const sim::Placement at = sim::placement(app.mainWindow);
    EXPECT_EQ(c.x, at.x);
    EXPECT_EQ(c.y, at.y);

    // Each read names the full key, asks for no type and offers 4 bytes.
    const std::vector<sim::RegGetRecord> &reads = sim::regGetLog();
    // This must stop the test on a mismatch: the loop below indexes NAMES by read number, and a
    // fifth read would run past its end.
    ASSERT_EQ((size_t)c.reads, reads.size());
    for (size_t i = 0; i < reads.size(); ++i) {
        EXPECT_EQ(SETTINGS_KEY, reads[i].key);
        EXPECT_EQ(NAMES[i], reads[i].name);
        EXPECT_FALSE(reads[i].typeAsked);
        EXPECT_EQ(4u, reads[i].bufferSize);
    }
    EXPECT_TRUE(sim::regSetLog().empty()) << "start-up writes nothing";
}

// The case name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Stored, SettingsLoadTest, ::testing::ValuesIn(LOAD_CASES),
                         [](const ::testing::TestParamInfo<LoadCase> &i) { return i.param.name; });

// ---------------------------------------------------------------------------
// Writing.

class SettingsTest : public ProgramTest {};

struct ExitCase {
    const char *name;
    // Brings the running program into the state that "Exit" is chosen from. It returns void, which
    // the ASSERT macros inside the cases need.
    std::function<void()> before;
    LONG preset, loop, dx, dy;  // dx, dy: the drag applied before
    const char *failingWrite;
};

void PrintTo(const ExitCase &c, std::ostream *os) { *os << c.name; }

// A callable that does nothing, not an empty std::function: the test calls before() without a
// check, and an empty one would throw.
const std::function<void()> nothing = [] {};

const ExitCase EXIT_CASES[] = {
    {"Idle", nothing, 60000, 8, 0, 0, nullptr},
    {"DuringTimeEntry",
     [] {
         clickAndHandle(CMD_SET);
         typeAndHandle("12");
         ASSERT_EQ(1, app.editing);
         ASSERT_NE(60000, app.displayValue);
     },
     60000, 8, 0, 0, nullptr},
    {"DuringCountdown",
     [] {
         clickAndHandle(CMD_START);
         // Ten seconds into a one-minute countdown the shown time is below the preset, so writing
         // the shown time would be noticed.
         sim::advance(10000);
         ASSERT_EQ(1, app.running);
         ASSERT_LT(app.displayValue, 60000);
     },
     60000, 8, 0, 0, nullptr},
    {"AfterCountdownEnded",
     [] {
         clickAndHandle(CMD_START);
         sim::advance(61000);
         ASSERT_EQ(0, app.displayValue);
     },
     60000, 8, 0, 0, nullptr},
    {"AfterEntryStored",
     [] {
         clickAndHandle(CMD_SET);
         // Six digits fill the whole entry, 00:01:30, which is 90 seconds. The new preset is
         // therefore 90000, and that is what "Exit" must write.
         typeAndHandle("000130");
     },
     90000, 8, 0, 0, nullptr},
    {"LoopToggledAndDragged",
     [] {
         command(CMD_MENU_LOOP_ALARM);
         POINT p = sim::centreOf(app.displayWindow);
         sim::mouseDown(p.x, p.y);
         // 40 to the right and 30 up, as y grows downwards. From the stored 300, 400 the window
         // ends at 340, 370, the position expected in the registry.
         sim::mouseMove(p.x + 40, p.y - 30);
         sim::mouseUp(p.x + 40, p.y - 30);
         sim::pump();
     },
     60000, 0, 40, -30, nullptr},
    {"FirstWriteFails", [] { sim::fail("SHSetValueA", "ResetValue"); }, 60000, 8, 0, 0,
     "ResetValue"},
};

class SettingsExitTest : public SettingsTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(SettingsExitTest, ExitWritesThePresetNotTheShownTime)
{
    const ExitCase &c = GetParam();
    TempCurrentDirectory cwd;
    sim::setRegLong(SETTINGS_KEY, "ResetValue", 60000);
    sim::setRegLong(SETTINGS_KEY, "LoopSound", 8);
    sim::setRegLong(SETTINGS_KEY, "xpos", 300);
    sim::setRegLong(SETTINGS_KEY, "ypos", 400);
    startProgram();
    clearLogs();
    c.before();
    const HWND main = app.mainWindow;
    // Cleared a second time so that the counts and call order checked below belong to the exit
    // alone, not to what before() did.
    clearLogs();

    PostMessageA(main, WM_COMMAND, CMD_MENU_EXIT, 0);
    sim::pump();

    // Four writes, in this order: a new key lists its values in the order
    // they were written (regedit, reg query).
    const LONG expected[] = {c.preset, c.loop, 300 + c.dx, 400 + c.dy};
    const std::vector<sim::RegSetRecord> &writes = sim::regSetLog();
    ASSERT_EQ(4u, writes.size());
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(NAMES[i]);
        EXPECT_EQ(NAMES[i], writes[i].name);
        EXPECT_EQ(SETTINGS_KEY, writes[i].key);
        EXPECT_EQ(0u, writes[i].type) << "REG_NONE";
        EXPECT_EQ(le(expected[i]), writes[i].data);
        // The failed write is still logged with its name, type and data; only the stored result is
        // left unchecked. The loop goes on because the three later writes must happen regardless.
        if (c.failingWrite != nullptr && writes[i].name == c.failingWrite)
            continue;
        // The fallback stands for a value that is missing. It equals none of the expected numbers,
        // so a missing value cannot pass.
        EXPECT_EQ(expected[i], sim::regLong(SETTINGS_KEY, NAMES[i]).value_or(-12345));
    }
    EXPECT_FALSE(sim::alive(main));
    // Written before the window went, while it still had its position.
    EXPECT_EQ(4, sim::callCount("SHSetValueA"));
    EXPECT_LT(callIndex("SHSetValueA", true), callIndex("DestroyWindow"));
}

INSTANTIATE_TEST_SUITE_P(States, SettingsExitTest, ::testing::ValuesIn(EXIT_CASES),
                         [](const ::testing::TestParamInfo<ExitCase> &i) { return i.param.name; });

// The first run's "Exit" creates the key.
TEST_F(SettingsTest, ExitCreatesTheKey)
{
    startProgram();
    clearLogs();
    // Start-up alone must not create the key, otherwise the check after the exit would prove
    // nothing.
    ASSERT_FALSE(sim::regKeyExists(SETTINGS_KEY));
    command(CMD_MENU_EXIT);
    EXPECT_TRUE(sim::regKeyExists(SETTINGS_KEY));
    EXPECT_EQ(0, sim::regLong(SETTINGS_KEY, "ResetValue").value_or(-1));
    EXPECT_EQ(8, sim::regLong(SETTINGS_KEY, "LoopSound").value_or(-1));
    EXPECT_EQ(CENTRE_X, sim::regLong(SETTINGS_KEY, "xpos").value_or(-1));
    EXPECT_EQ(CENTRE_Y, sim::regLong(SETTINGS_KEY, "ypos").value_or(-1));
}

// Closing the window any other way keeps what is stored.
TEST_F(SettingsTest, CloseRequestWritesNothing)
{
    sim::setRegLong(SETTINGS_KEY, "ResetValue", 60000);
    startProgram();
    clearLogs();
    command(CMD_MENU_LOOP_ALARM);
    clickAndHandle(CMD_SET);
    typeAndHandle("000130");
    // Makes sure the preset in memory really differs from the stored 60000 before the window
    // closes. Without this, the last check could pass with nothing to lose.
    ASSERT_EQ(90000, app.resetValue);
    const HWND main = app.mainWindow;

    sim::closeWindow(main);
    sim::pump();

    EXPECT_FALSE(sim::alive(main));
    EXPECT_TRUE(sim::regSetLog().empty());
    EXPECT_EQ(0, sim::callCount("SHSetValueA"));
    EXPECT_EQ(60000, sim::regLong(SETTINGS_KEY, "ResetValue").value_or(-1));
}

// ---------------------------------------------------------------------------
// Whatever another tool left under the key, the program starts in a state it
// can work with: a loop bit, a preset the face can show, a position on the
// screen, and a face that paints; time entry and a countdown from there stay
// in range.

std::vector<BYTE> randomData(std::mt19937 &rng)
{
    // Values at the edges of what start-up has to decide: around 0, around the loop value 8,
    // either side of the longest preset, and both ends of the LONG range.
    static const LONG interesting[] = {0, 1, -1, 8, -8, 9, 1000, 359999000, LONGEST_PRESET,
                                       LONGEST_PRESET + 1, 0x7FFFFFFF, (LONG)0x80000000,
                                       (LONG)0x80000001, 1823483647, 1823483648, -359999000};
    std::vector<BYTE> data;
    if (rng() % 2 == 0) {
        data = le(interesting[rng() % (sizeof interesting / sizeof interesting[0])]);
    } else {
        data.resize(rng() % 4 + 1);
        for (BYTE &b : data)
            b = (BYTE)rng();
    }
    // Sometimes shorter or longer than the field.
    switch (rng() % 6) {
    // Cut to 0 to 3 bytes, or padded with zeros if the data was shorter than that. The next case
    // gives 4 to 8 bytes, and the remaining four of six rolls give exactly 4.
    case 0: data.resize(rng() % 4); break;
    case 1: data.resize(4 + rng() % 5, (BYTE)rng()); break;
    default: data.resize(4); break;
    }
    return data;
}

// The icons of the face's last drawing, as glyph resource ids.
std::vector<int> lastFaceDrawn()
{
    std::vector<int> ids;
    for (const sim::DrawRecord &d : sim::drawLog())
        if (d.call == sim::DrawCall::DrawIconEx && d.hwnd == app.displayWindow) {
            std::optional<sim::ImageInfo> info = sim::imageInfo(d.icon);
            // An icon that cannot be identified becomes -1, which matches no glyph, so it fails
            // the comparison and is not silently dropped.
            ids.push_back(info ? info->resourceId : -1);
        }
    // One face is eight icons, six digits and two colons. Earlier paints are cut off the front; an
    // unfinished first paint leaves fewer than eight and fails the comparison.
    if (ids.size() > 8)
        ids.erase(ids.begin(), ids.end() - 8);
    return ids;
}

// What a clock face shows of a value: hours (below 100), minutes, seconds.
std::vector<int> glyphsFor(LONG value)
{
    // Milliseconds are cut off, not rounded: 1500 shows as 00:00:01, and 359999999 as 99:59:59.
    const long s = value / 1000;
    char text[16];
    snprintf(text, sizeof text, "%02ld:%02ld:%02ld", s / 3600 % 100, s / 60 % 60, s % 60);
    std::vector<int> ids;
    // Relies on the resource ids of the digits 0 to 9 being consecutive.
    for (const char *c = text; *c != 0; ++c)
        ids.push_back(*c == ':' ? IDI_COLON : IDI_DIGIT_0 + (*c - '0'));
    return ids;
}

TEST_F(SettingsTest, AnyStoredContentStartsUsable)
{
    // The fixed seed gives the same number sequence on each run, so a failing round can be
    // repeated.
    std::mt19937 rng(20240611);
    static const DWORD types[] = {REG_NONE, REG_SZ, REG_BINARY, REG_DWORD, 11};
    for (int round = 0; round < 150; ++round) {
        // Without a new start, a name skipped in this round could still hold the value stored in
        // an earlier one.
        freshWorld();
        std::string seeded;
        for (const char *name : NAMES) {
            if (rng() % 5 == 0)
                continue;
            std::vector<BYTE> data = randomData(rng);
            const DWORD type = types[rng() % 5];
            seeded += std::string(name) + "=" + std::to_string(type) + ":";
            // Bytes are written as decimal numbers, so the trace of a failed round lists exactly
            // what was stored: "ResetValue=0:16 39 " is type 0 with bytes 10 27.
            for (BYTE b : data)
                seeded += std::to_string(b) + " ";
            sim::setRegValue(SETTINGS_KEY, name, type, data);
        }
        SCOPED_TRACE("round " + std::to_string(round) + ": " + seeded);

        startProgram();

        EXPECT_TRUE(app.loopFlag == 0 || app.loopFlag == 8) << app.loopFlag;
        EXPECT_GE(app.displayValue, 0);
        EXPECT_LE(app.displayValue, LONGEST_PRESET);
        EXPECT_EQ(app.resetValue, app.displayValue);
        EXPECT_GE(app.windowX, 0);
        EXPECT_LE(app.windowX, MAX_X);
        EXPECT_GE(app.windowY, 0);
        EXPECT_LE(app.windowY, MAX_Y);
        EXPECT_EQ(glyphsFor(app.displayValue), lastFaceDrawn());

        // Time entry over the loaded preset, then a countdown of it.
        sim::clickButton(button(CMD_SET));
        sim::typeText("9");
        sim::pressKey(VK_RIGHT, 3);
        typeAndHandle("9");
        sim::clickButton(button(CMD_SET));
        sim::clickButton(button(CMD_START));
        sim::advance(1500);
        EXPECT_GE(app.resetValue, 0);
        EXPECT_LE(app.resetValue, LONGEST_PRESET);
        EXPECT_GE(app.displayValue, 0);
        // The shown time may stand up to 500 ms above the preset here, but no more.
        EXPECT_LE(app.displayValue, app.resetValue + 500);
        EXPECT_EQ(0, sim::liveDCs());
        expectNoFaults();
        // Stops after the first bad round, so the output holds one set of stored bytes to look
        // into.
        if (HasFailure())
            break;
    }
}

}  // namespace
