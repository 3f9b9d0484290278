// The digit face: the picture pixel by pixel, the blinking cursor digit,
// values the face cannot show, the once-a-second rule and how often each
// state paints.
#include <climits>

#include "fixture.h"

namespace {

using namespace fx;

const COLORREF UNTOUCHED = RGB(12, 34, 56);

class Face : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        startProgram();
    }

    // One forced paint over a surface of UNTOUCHED.
    static void paintOver()
    {
        sim::fillSurface(displayWnd(), UNTOUCHED);
        clearLogs();
        paintDisplay(1);
    }
};

TEST_F(Face, PixelsOfTheFace)
{
    const struct {
        LONG value;
        LONG editing, editDigit, blinkPhase;
        const char *shown;  // a space: the digit is left out
        LONG blinkAfter;
    } cases[] = {
        {0, 0, 0, 0, "00:00:00", 0},
        {4500, 0, 0, 0, "00:00:04", 0},
        {45296000, 0, 0, 0, "12:34:56", 0},
        {359999000, 0, 0, 0, "99:59:59", 0},
        {361000000, 0, 0, 0, "00:16:40", 0},
        {45296000, 1, 2, 1, "12: 4:56", 0},
        {45296000, 1, 2, 0, "12:34:56", 1},
        {45296000, 1, 1, 1, "1 :34:56", 0},
        {45296000, 1, 3, 1, "12:3 :56", 0},
        {45296000, 1, 5, 1, "12:34:5 ", 0},
        {45296000, 1, 0, 1, " 2:34:56", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " shown as \"" + c.shown + "\"");
        app.displayValue = c.value;
        app.editing = c.editing;
        app.editDigit = c.editDigit;
        app.blinkPhase = c.blinkPhase;
        paintOver();

        std::string first;
        EXPECT_EQ(0, faceMismatches(fx::expectedFace(c.shown, UNTOUCHED), &first)) << first;
        EXPECT_EQ(c.blinkAfter, app.blinkPhase);
        EXPECT_EQ(c.value, app.lastPaintedValue);
        for (const sim::DrawRecord &d : sim::drawLog())
            EXPECT_EQ(displayWnd(), d.hwnd) << "drawn outside the display";
        EXPECT_EQ(0, sim::liveDCs());
        EXPECT_EQ(0, sim::liveBrushes());
    }
}

// The main window does not clip its children, so its erase covers the face.
// Showing it erases at once (before the paint message); an invalidation with
// erase, by Windows or by another program, leaves the erase to the paint
// message, where it must come before the face, not after it.
TEST_F(Face, DrawnAfterEveryEraseOfTheMainWindow)
{
    const COLORREF DIALOG_FACE = RGB(192, 192, 192);
    const struct {
        const char *what;
        void (*act)();
    } cases[] = {
        {"invalidated with erase", [] { InvalidateRect(app.mainWindow, nullptr, TRUE); }},
        {"every window invalidated with erase", [] { InvalidateRect(nullptr, nullptr, TRUE); }},
        {"hidden and shown", [] {
             clickAndHandle(CMD_HIDE);
             command(CMD_MENU_SHOW);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sim::fillSurface(displayWnd(), UNTOUCHED);
        clearLogs();
        c.act();
        sim::pump();
        EXPECT_EQ("00:00:00", face());
        EXPECT_EQ(1, paintsOnDisplay());
        // The erase did reach the display: its margin, which the face never
        // covers, has the dialog's colour.
        EXPECT_EQ(colour(DIALOG_FACE), colour(sim::pixel(displayWnd(), 0, 0)));
        EXPECT_EQ(0, sim::liveDCs());
    }
}

// During time entry each tick shows the cursor digit or leaves it out, in
// turn.
TEST_F(Face, CursorDigitBlinksWithTheTicks)
{
    clickAndHandle(CMD_SET);
    pressAndHandle('1');
    pressAndHandle('2');
    std::vector<std::string> faces;
    for (int tick = 0; tick < 4; ++tick) {
        sim::advance(100);
        faces.push_back(face());
    }
    for (size_t i = 0; i < faces.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(faces[i] == "12:00:00" || faces[i] == "12: 0:00") << faces[i];
        if (i > 0) {
            EXPECT_NE(faces[i - 1], faces[i]);
        }
    }
}

// A negative value can only come from a bad stored preset; the face must
// still be drawn from the ten digit glyphs (the sanitizers catch an index
// outside the table).
TEST_F(Face, NegativeValueShowsZeros)
{
    for (LONG value : {-1, -999, -1000, -5000, -359999000, INT_MIN}) {
        SCOPED_TRACE(value);
        app.displayValue = value;
        paintOver();
        EXPECT_EQ("00:00:00", face());
    }
}

TEST_F(Face, StoredNegativePresetNeverPaintsOutsideTheGlyphs)
{
    freshWorld();
    storePreset(-5000);
    startProgram();
    for (UINT id : {CMD_RESET, CMD_SET, CMD_SET, CMD_START}) {
        command(id);
        sim::advance(300);
        EXPECT_EQ(std::string::npos, face().find('?')) << face();
    }
}

TEST_F(Face, NoDisplayWindowDrawsNothingAnywhere)
{
    freshWorld();
    sim::fail("CreateWindowExA", "SWDispClass");
    storePreset(2000);
    startProgram(Start().beforeTheQueueRuns().withoutDisplay());
    ASSERT_EQ(nullptr, displayWnd());
    clearLogs();
    sim::pump();
    command(CMD_SET);
    sim::advance(500);
    command(CMD_SET);
    command(CMD_RESET);
    command(CMD_START);
    sim::advance(3000);
    ASSERT_EQ(1, app.alarmPlaying);  // the countdown ran to its end
    InvalidateRect(mainWnd(), nullptr, TRUE);
    sim::pump();
    EXPECT_TRUE(sim::drawLog().empty());
    EXPECT_EQ(0, sim::getDCCalls());
    EXPECT_EQ(0, sim::liveDCs());
}

// What cannot be had is not drawn with: no call is made on a device context
// that could not be got, nor with a glyph that could not be loaded. The paint
// counts all the same, and a time entry's cursor blinks on.
TEST_F(Face, DrawsOnlyWithWhatItHas)
{
    const struct {
        const char *name;
        const char *failing, *key;
        int fills, glyphs;  // calls the paint of 33:33:33 makes
        const char *shown;
    } cases[] = {
        {"everything there", nullptr, nullptr, 1, 8, "33:33:33"},
        {"no device context", "GetDC", nullptr, 0, 0, "        "},
        {"no glyph for 3", "LoadImageA", "123", 1, 2, "  :  :  "},
        {"no colon glyph", "LoadImageA", "119", 1, 6, "33 33 33"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        freshWorld();
        storePreset(120813000);  // 33:33:33
        if (c.failing != nullptr && std::string(c.failing) == "LoadImageA")
            sim::fail(c.failing, c.key);
        startProgram();
        command(CMD_SET);
        ASSERT_EQ(1, app.editing);
        sim::fillSurface(displayWnd(), BLACK);
        clearLogs();
        if (c.failing != nullptr && std::string(c.failing) == "GetDC")
            sim::fail(c.failing);
        app.blinkPhase = 0;  // the cursor digit shown this time
        app.displayValue = 120813000;
        app.lastPaintedValue = 0;
        paintDisplay(1);

        int fills = 0, glyphs = 0;
        for (const sim::DrawRecord &d : sim::drawLog()) {
            (d.call == sim::DrawCall::FillRect ? fills : glyphs) += 1;
            EXPECT_TRUE(d.result) << "a drawing call failed";
            if (d.call == sim::DrawCall::DrawIconEx) {
                EXPECT_NE(nullptr, d.icon);
            }
        }
        EXPECT_EQ(c.fills, fills);
        EXPECT_EQ(c.glyphs, glyphs);
        EXPECT_EQ(c.fills, sim::releaseDCCalls());
        EXPECT_EQ(0, sim::liveDCs());
        EXPECT_EQ(0, sim::liveBrushes());
        EXPECT_EQ(120813000, app.lastPaintedValue);
        EXPECT_EQ(1, app.blinkPhase);
        EXPECT_EQ(c.shown, face());
    }
}

TEST_F(Face, UnforcedPaintOnlyWhenTheShownSecondChanges)
{
    const struct {
        LONG lastPainted, value;
        int force;
        int paints;
        LONG lastPaintedAfter, blinkAfter;
    } cases[] = {
        {12001, 12999, 0, 0, 12001, 1},
        {12001, 12000, 0, 0, 12001, 1},
        {12001, 11999, 0, 1, 11999, 0},
        {12001, 13000, 0, 1, 13000, 0},
        {12001, 12999, 1, 1, 12999, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.lastPainted) + " then " + std::to_string(c.value) +
                     (c.force ? " forced" : " unforced"));
        app.lastPaintedValue = c.lastPainted;
        app.displayValue = c.value;
        app.editing = 1;  // so that a paint that draws shows in blinkPhase
        app.blinkPhase = 1;
        clearLogs();
        paintDisplay(c.force);
        EXPECT_EQ(c.paints, paintsOnDisplay());
        EXPECT_EQ(c.paints, sim::getDCCalls());
        EXPECT_EQ(c.lastPaintedAfter, app.lastPaintedValue);
        EXPECT_EQ(c.blinkAfter, app.blinkPhase);
    }
}

TEST_F(Face, PaintsInASimulatedMinute)
{
    const struct {
        const char *name;
        UINT before[2];  // commands, 0 for none
        int paints;
        const char *faceAfter;  // nullptr: not looked at
    } cases[] = {
        {"idle", {0, 0}, 0, "00:01:40"},
        {"running, visible: once per shown second", {CMD_START, 0}, 60, "00:00:40"},
        {"running, hidden", {CMD_START, CMD_HIDE}, 0, nullptr},
        {"time entry: every tick", {CMD_SET, 0}, 600, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        freshWorld();
        storePreset(100000);
        startProgram();
        for (UINT id : c.before)
            if (id != 0)
                command(id);
        clearLogs();
        sim::advance(60000);
        EXPECT_EQ(c.paints, paintsOnDisplay());
        EXPECT_EQ(c.paints, sim::getDCCalls());
        EXPECT_EQ(c.paints, sim::releaseDCCalls());
        EXPECT_EQ(0, sim::liveDCs());
        EXPECT_EQ(0, sim::liveBrushes());
        if (c.faceAfter != nullptr) {
            EXPECT_EQ(c.faceAfter, face());
        }
        expectNoFaults();
    }
}

}  // namespace
