// The committed binary resources (glyphs, application icon, alarm sound) and
// the compiled resource script, read back byte by byte.

#include <gtest/gtest.h>

#include "resource_files.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace resfiles;

// ---------------------------------------------------------------------------
// Icon files

const Rgb black{0, 0, 0}, red{255, 0, 0}, white{255, 255, 255}, yellow{255, 255, 0},
    navy{0, 0, 128}, grey{128, 128, 128};

// Order matters, because the format test compares the palettes entry by entry. The stroke red is
// entry 9 and black is entry 0. readIcon has already turned the stored blue, green, red bytes into
// this r, g, b order.
const Rgb standard16[16] = {
    {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
    {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
    {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};

// ---------------------------------------------------------------------------
// Glyphs

struct Box {
    int x0, x1, y0, y1;  // inclusive
};

// Strokes are 4 pixels thick and a digit fills columns 0-21 of the 48. The plain segments never
// overlap and leave the corner squares black: TOP starts at column 4 and UPPER_LEFT at row 4, so
// columns 0-3 of rows 0-3 belong to neither.
const Box TOP{4, 17, 0, 3}, UPPER_LEFT{0, 3, 4, 21}, UPPER_RIGHT{18, 21, 4, 21},
    MIDDLE{4, 17, 22, 25}, LOWER_LEFT{0, 3, 26, 43}, LOWER_RIGHT{18, 21, 26, 43},
    BOTTOM{4, 17, 44, 47};
// lengthened verticals of 4 and 7
const Box UPPER_LEFT_LONG{0, 3, 0, 21}, UPPER_RIGHT_LONG{18, 21, 0, 21},
    LOWER_RIGHT_LONG{18, 21, 26, 47};

// One glyph file and the boxes that must be red in it. Any pixel that no box covers must be black,
// so a missing box shows up as wrong pixels just as a surplus one does.
struct GlyphCase {
    const char *file;
    std::vector<Box> red;
};

// digit0.ico has to stay first, since ComparisonCatchesAStrokeOneRowOff takes its expected picture
// from glyphCases[0]. The two strokes of digit 1 leave rows 22-25 black. Each colon dot is 5
// columns by 6 rows with its corner pixels cut off, hence three boxes per dot.
const GlyphCase glyphCases[] = {
    {"digit0.ico", {TOP, UPPER_LEFT, UPPER_RIGHT, LOWER_LEFT, LOWER_RIGHT, BOTTOM}},
    {"digit1.ico", {{9, 12, 0, 21}, {9, 12, 26, 47}}},
    {"digit2.ico", {TOP, UPPER_RIGHT, MIDDLE, LOWER_LEFT, BOTTOM}},
    {"digit3.ico", {TOP, UPPER_RIGHT, MIDDLE, LOWER_RIGHT, BOTTOM}},
    {"digit4.ico", {UPPER_LEFT_LONG, UPPER_RIGHT_LONG, MIDDLE, LOWER_RIGHT_LONG}},
    {"digit5.ico", {TOP, UPPER_LEFT, MIDDLE, LOWER_RIGHT, BOTTOM}},
    {"digit6.ico", {TOP, UPPER_LEFT, MIDDLE, LOWER_LEFT, LOWER_RIGHT, BOTTOM}},
    {"digit7.ico", {TOP, UPPER_RIGHT, LOWER_RIGHT_LONG}},
    {"digit8.ico", {TOP, UPPER_LEFT, UPPER_RIGHT, MIDDLE, LOWER_LEFT, LOWER_RIGHT, BOTTOM}},
    {"digit9.ico", {TOP, UPPER_LEFT, UPPER_RIGHT, MIDDLE, LOWER_RIGHT, BOTTOM}},
    {"colon.ico",
     {{2, 4, 14, 14}, {1, 5, 15, 18}, {2, 4, 19, 19}, {2, 4, 28, 28}, {1, 5, 29, 32}, {2, 4, 33, 33}}},
};

const int GLYPH = 48;

// Builds the picture row by row from the top, the same layout as IconImage::index, so both are
// addressed as y * 48 + x. Boxes that overlap do no harm. The box {9, 12, 0, 21} sets 4 * 22 = 88
// pixels.
std::vector<bool> expectedRed(const std::vector<Box> &boxes)
{
    std::vector<bool> red(GLYPH * GLYPH, false);
    for (const Box &b : boxes)
        for (int y = b.y0; y <= b.y1; ++y)
            for (int x = b.x0; x <= b.x1; ++x)
                red[y * GLYPH + x] = true;
    return red;
}

// Every pixel that is not the pure red or black it should be, as "(x,y)".
std::vector<std::string> glyphMismatches(const IconImage &im, const std::vector<bool> &redAt)
{
    std::vector<std::string> wrong;
    // Compares colours looked up through the palette, not palette indexes. The loops run over a
    // fixed 48x48 area, so an image of another width would be read at the wrong places.
    for (int y = 0; y < GLYPH; ++y)
        for (int x = 0; x < GLYPH; ++x)
            if (!(im.colour(x, y) == (redAt[y * GLYPH + x] ? red : black)))
                wrong.push_back("(" + std::to_string(x) + "," + std::to_string(y) + ")");
    return wrong;
}

std::string joined(const std::vector<std::string> &items)
{
    std::string s;
    // Names at most 12 items, so that a wholly wrong glyph does not flood the test output with
    // 2304 coordinates.
    for (size_t i = 0; i < items.size() && i < 12; ++i)
        s += items[i] + " ";
    return items.size() > 12 ? s + "..." : s;
}

TEST(GlyphIcons, FormatIsOne48x48SixteenColourImageWithEmptyMask)
{
    for (const GlyphCase &c : glyphCases) {
        SCOPED_TRACE(c.file);
        const Bytes file = generated(c.file);
        const std::vector<IconImage> images = readIcon(file);
        ASSERT_EQ(images.size(), 1u);
        const IconImage &im = images[0];
        // 22 is the 6-byte file header plus one 16-byte directory entry, so the image follows the
        // directory with no gap.
        EXPECT_EQ(le32(file, 6 + 12), 22u) << "image offset";
        // Nothing may follow the image. Its size is 40 header + 64 palette + 48 * 24 colour + 48 *
        // 8 mask = 1640 bytes, which makes a file of 1662.
        EXPECT_EQ(22 + im.bits.size(), file.size());
        EXPECT_EQ(im.width, 48);
        EXPECT_EQ(im.height, 48);
        EXPECT_EQ(im.colourCount, 16);
        EXPECT_EQ(im.planes, 1);
        EXPECT_EQ(im.bitCount, 4);
        EXPECT_EQ(im.headerSize, 40u);
        EXPECT_EQ(im.bmWidth, 48);
        EXPECT_EQ(im.bmHeight, 96) << "colour and mask";
        EXPECT_EQ(im.bmPlanes, 1);
        EXPECT_EQ(im.bmBitCount, 4);
        EXPECT_EQ(im.compression, 0u);
        ASSERT_EQ(im.palette.size(), 16u);
        for (int i = 0; i < 16; ++i)
            EXPECT_TRUE(im.palette[i] == standard16[i]) << "palette entry " << i;
        int maskBits = 0;
        for (bool t : im.transparent)
            maskBits += t;
        EXPECT_EQ(maskBits, 0) << "glyphs are opaque";
    }
}

TEST(GlyphIcons, EveryPixelIsTheStrokeRedOrBlack)
{
    for (const GlyphCase &c : glyphCases) {
        SCOPED_TRACE(c.file);
        const std::vector<IconImage> images = readIcon(generated(c.file));
        ASSERT_EQ(images.size(), 1u);
        // The size has to be settled before the comparison, which assumes 48 pixels a row.
        ASSERT_EQ(images[0].width, GLYPH);
        ASSERT_EQ(images[0].height, GLYPH);
        const std::vector<std::string> wrong = glyphMismatches(images[0], expectedRed(c.red));
        EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong pixels: " << joined(wrong);
    }
}

// Tests the comparison itself: a glyph with one segment slightly out of place must be reported,
// with the exact number of wrong pixels.
TEST(GlyphIcons, ComparisonCatchesAStrokeOneRowOff)
{
    std::vector<IconImage> images = readIcon(generated("digit0.ico"));
    ASSERT_EQ(images.size(), 1u);
    const std::vector<bool> expected = expectedRed(glyphCases[0].red);
    ASSERT_TRUE(glyphMismatches(images[0], expected).empty());

    // The top segment moved down by one row: rows 0-3 become 1-4.
    IconImage shifted = images[0];
    // Takes the two palette indexes from the picture: pixel (4,0) lies in the top segment, and
    // (0,0) in the corner that no segment covers.
    const int redIndex = shifted.index[0 * GLYPH + 4], blackIndex = shifted.index[0];
    // Rows 1-3 are red before and after, so moving the segment only needs row 0 cleared and row 4
    // filled. In digit 0, row 4 is black between the two uprights.
    for (int x = TOP.x0; x <= TOP.x1; ++x) {
        shifted.index[0 * GLYPH + x] = blackIndex;
        shifted.index[4 * GLYPH + x] = redIndex;
    }
    // Columns 4-17 are 14 pixels, wrong in both the cleared and the filled row: 28 in all.
    EXPECT_EQ(glyphMismatches(shifted, expected).size(), size_t(2 * (TOP.x1 - TOP.x0 + 1)));
}

// ---------------------------------------------------------------------------
// Application icon

TEST(AppIcon, RoundClockFaceIn32And16Pixels)
{
    const std::vector<IconImage> images = readIcon(generated("app.ico"));
    ASSERT_EQ(images.size(), 2u);
    // The order of the images in the file counts too: the 32 pixel one must come first.
    const int sizes[2] = {32, 16};
    for (int i = 0; i < 2; ++i) {
        const IconImage &im = images[i];
        const int n = sizes[i], c = n / 2;
        SCOPED_TRACE(n);
        ASSERT_EQ(im.width, n);
        ASSERT_EQ(im.height, n);
        // The directory keeps the colour count in one byte, where 256 does not fit and is written
        // as 0.
        EXPECT_EQ(im.colourCount, 0) << "256 colours";
        EXPECT_EQ(im.bitCount, 8);
        EXPECT_EQ(im.bmBitCount, 8);
        EXPECT_EQ(im.bmHeight, 2 * n);
        ASSERT_EQ(im.palette.size(), 256u);

        // Transparent outside a circle: the corners clear and black, the
        // middle opaque, the mask the same under both mirrors.
        for (int x : {0, n - 1})
            for (int y : {0, n - 1}) {
                EXPECT_TRUE(im.clear(x, y)) << "corner " << x << "," << y;
                EXPECT_TRUE(im.colour(x, y) == black);
            }
        // The 4x4 block round the centre: columns and rows 14-17 in the large image, 6-9 in the
        // small one.
        for (int x = c - 2; x < c + 2; ++x)
            for (int y = c - 2; y < c + 2; ++y)
                EXPECT_FALSE(im.clear(x, y)) << "middle " << x << "," << y;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // The size is even, so the mirror axis lies between two pixels and x pairs with n
                // - 1 - x: 0 with 31, 15 with 16.
                EXPECT_EQ(im.clear(x, y), im.clear(n - 1 - x, y)) << x << "," << y;
                EXPECT_EQ(im.clear(x, y), im.clear(x, n - 1 - y)) << x << "," << y;
                // An icon's colours are XORed onto the screen where the mask is set. Only black
                // leaves the background as it was.
                if (im.clear(x, y)) {
                    EXPECT_TRUE(im.colour(x, y) == black) << x << "," << y;
                }
            }

        // A red ring: red on the way in from each edge, and the pixels just
        // inside the circle's edge black.
        // Along the middle row and column from each edge: the first opaque
        // pixel is the black outline, and red follows before the middle.
        const int fromEdge[4][4] = {{0, c, 1, 0}, {n - 1, c, -1, 0}, {c, 0, 0, 1}, {c, n - 1, 0, -1}};
        // Each row holds a start x, a start y and the step in x and y. For n = 32 the second row
        // starts at (31,16) and walks left along row 16.
        for (const auto &d : fromEdge) {
            SCOPED_TRACE(testing::Message() << "from " << d[0] << "," << d[1]);
            // k counts the clear pixels before the circle. The bound at c keeps the walk out of
            // the far half, and reaching it means that no opaque pixel was met, so there is no
            // outline to look at.
            int k = 0;
            while (k < c && im.clear(d[0] + k * d[2], d[1] + k * d[3]))
                ++k;
            ASSERT_LT(k, c);
            EXPECT_TRUE(im.colour(d[0] + k * d[2], d[1] + k * d[3]) == black) << "outline";
            bool sawRed = false;
            // Goes on from the outline pixel that was just checked. That pixel is black, so it
            // cannot count as ring.
            for (; k < c; ++k)
                sawRed |= im.colour(d[0] + k * d[2], d[1] + k * d[3]) == red;
            EXPECT_TRUE(sawRed) << "ring";
        }

        // White dial, yellow marks, navy hands towards twelve and three only,
        // a grey second hand towards the lower left in the large image only.
        int whites = 0, yellows = 0, navyUp = 0, navyRight = 0, greys = 0;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const Rgb p = im.colour(x, y);
                whites += p == white;
                yellows += p == yellow;
                if (p == navy) {
                    // For n = 32 navy is allowed in columns from 15 and rows up to 16, the upper
                    // right quarter with a little room for the centre.
                    EXPECT_TRUE(x >= c - 1 && y <= c) << "navy at " << x << "," << y;
                    // Pixels close to the centre count for neither hand, so each hand has to reach
                    // out by itself: above row 14 or to the right of column 17 when n = 32.
                    navyUp += y < c - 2;
                    navyRight += x > c + 1;
                }
                if (p == grey) {
                    EXPECT_TRUE(x < c && y >= c) << "grey at " << x << "," << y;
                    ++greys;
                }
            }
        // More than a tenth of the square, rounded down: over 102 pixels in the large image, over
        // 25 in the small one.
        EXPECT_GT(whites, n * n / 10);
        EXPECT_GE(yellows, 4);
        EXPECT_GT(navyUp, 0);
        EXPECT_GT(navyRight, 0);
        if (n == 32) {
            EXPECT_GT(greys, 0);
        } else {
            EXPECT_EQ(greys, 0);
        }
    }
}

// ---------------------------------------------------------------------------
// Alarm sound

const int WAVE_SIZE = 9839, WAVE_HEADER = 44;

TEST(AlarmSound, HeaderFields)
{
    const Bytes wav = generated("alarm.wav");
    // An exact size also makes the fixed offsets below readable. 9839 is 44 header bytes and 9795
    // samples, about 0.45 seconds at 22000 a second.
    ASSERT_EQ(wav.size(), size_t(WAVE_SIZE)) << "no pad byte after the odd data chunk";
    const struct {
        size_t offset;
        const char *tag;
    } tags[] = {{0, "RIFF"}, {8, "WAVE"}, {12, "fmt "}, {36, "data"}};
    for (const auto &t : tags)
        EXPECT_EQ(std::string(wav.begin() + t.offset, wav.begin() + t.offset + 4), t.tag);
    const struct {
        size_t offset, size;
        uint32_t value;
        const char *what;
    } fields[] = {
        {4, 4, WAVE_SIZE - 8, "RIFF size"}, {16, 4, 16, "format size"}, {20, 2, 1, "PCM"},
        {22, 2, 1, "channels"},            {24, 4, 22000, "rate"},     {28, 4, 22000, "bytes/s"},
        {32, 2, 1, "block align"},          {34, 2, 8, "bits"},         {40, 4, WAVE_SIZE - WAVE_HEADER, "data size"},
    };
    // Fields are 2 or 4 bytes wide, and any size other than 2 is read as 4. The bytes per second
    // follow from the others: 22000 samples * 1 channel * 1 byte.
    for (const auto &f : fields)
        EXPECT_EQ(f.size == 2 ? le16(wav, f.offset) : le32(wav, f.offset), f.value) << f.what;
}

// Goertzel's algorithm: the strength of a single frequency, without a full Fourier transform. The
// result is not scaled by the number of samples, so it is only good for comparing frequencies over
// the same samples. For 2300 Hz at rate 22000, w is about 0.657 and k about 1.584.
double goertzelPower(const std::vector<double> &x, double hz, double rate)
{
    const double w = 2 * 3.14159265358979323846 * hz / rate, k = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    // s1 and s2 are the last two outputs of the recurrence. s2 must take the old s1 before s1 is
    // overwritten.
    for (double v : x) {
        const double s = v + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // The squared magnitude, got from the last two outputs alone.
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

TEST(AlarmSound, ShortToneNear2300Hz)
{
    const Bytes wav = generated("alarm.wav");
    ASSERT_EQ(wav.size(), size_t(WAVE_SIZE));
    std::vector<double> samples;
    int lowest = 255, highest = 0;
    for (size_t i = WAVE_HEADER; i < wav.size(); ++i) {
        // Centring on zero keeps the constant 128 from adding power of its own to the frequencies
        // measured below.
        samples.push_back(wav[i] - 128.0);  // unsigned, silence at 128
        lowest = std::min<int>(lowest, wav[i]);
        highest = std::max<int>(highest, wav[i]);
    }
    EXPECT_LT(lowest, 128 - 40) << "a loud tone swings both ways round 128";
    EXPECT_GT(highest, 128 + 40);

    double bestHz = 0, best = 0;
    // Scans in steps of 50 Hz and stops just short of 11000, half the sample rate, above which
    // frequencies cannot be told from lower ones.
    for (int hz = 100; hz <= 10900; hz += 50) {
        const double p = goertzelPower(samples, hz, 22000);
        if (p > best)
            best = p, bestHz = hz;
    }
    // The strongest step may be anything from 2200 to 2400 Hz.
    EXPECT_NEAR(bestHz, 2300, 100);
    // 1150 is half the tone, 4600 and 6900 are two and three times it, so a tone with strong
    // overtones fails as well as one at another pitch.
    for (int hz : {500, 1150, 1800, 2800, 4600, 6900})
        EXPECT_GT(goertzelPower(samples, 2300, 22000), 20 * goertzelPower(samples, hz, 22000)) << hz;
}

// ---------------------------------------------------------------------------
// Compiled resource script

const int RT_ICON = 3, RT_DIALOG = 5, RT_ACCELERATOR = 9, RT_GROUP_ICON = 14, RT_VERSION = 16,
          RT_MANIFEST = 24;

// A type or name: an ordinal, or a string when text is not empty.
struct ResId {
    // Stays 0 for a string id, so a lookup by number must also check that text is empty.
    unsigned ordinal;
    std::string text;
};

// One entry of the compiled file. data holds the resource's own bytes, without the header before
// it or the padding after it.
struct ResEntry {
    ResId type, name;
    unsigned memoryFlags, language;
    Bytes data;
};

// Reads one id at position at and moves at past it. Returns false if the id would cross end, the
// end of the entry's header; at may then have moved part of the way. Characters are cut to 8 bits,
// which is enough for plain ASCII names.
bool readId(const Bytes &b, size_t &at, size_t end, ResId &id)
{
    if (at + 2 > end)
        return false;
    id = {};
    // The value 0xFFFF announces an ordinal in the next two bytes: FF FF 18 00 is 24. Anything
    // else is already the first character of a string.
    if (le16(b, at) == 0xFFFF) {
        if (at + 4 > end)
            return false;
        id.ordinal = le16(b, at + 2);
        at += 4;
        return true;
    }
    for (;; at += 2) {
        if (at + 2 > end)
            return false;
        const unsigned ch = le16(b, at);
        if (!ch)
            break;
        id.text += char(ch);
    }
    // Steps over the terminating zero, so "WAVE" takes 10 bytes.
    at += 2;
    return true;
}

// Walks the entries one after another. Each starts with its data size and header size, then come
// type, name, padding, 16 bytes of fixed fields and the data. A malformed entry adds a failure and
// gives an empty list, not the entries read so far.
std::vector<ResEntry> readRes(const Bytes &b)
{
    std::vector<ResEntry> entries;
    size_t at = 0;
    while (at + 8 <= b.size()) {
        const uint32_t dataSize = le32(b, at), headerSize = le32(b, at + 4);
        const size_t dataAt = at + headerSize;
        // Must come before readId, which trusts dataAt as its limit. 32 is the smallest header: 8
        // bytes of sizes, two ordinals of 4 and the 16 fixed bytes.
        if (headerSize < 32 || dataAt + dataSize > b.size()) {
            ADD_FAILURE() << "entry at " << at << " runs past the end";
            return {};
        }
        ResEntry e;
        size_t p = at + 8;
        if (!readId(b, p, dataAt, e.type) || !readId(b, p, dataAt, e.name)) {
            ADD_FAILURE() << "bad type or name at " << at;
            return {};
        }
        // The fixed fields start at a multiple of 4. With type "WAVE" and an ordinal name, the ids
        // end 8 + 10 + 4 = 22 bytes in, the fields start at 24 and the header is 40 bytes long.
        p = (p + 3) & ~size_t(3);
        if (p + 16 != dataAt) {
            ADD_FAILURE() << "header size " << headerSize << " at " << at << " does not fit its fields";
            return {};
        }
        e.memoryFlags = le16(b, p + 4);
        e.language = le16(b, p + 6);
        e.data.assign(b.begin() + dataAt, b.begin() + dataAt + dataSize);
        entries.push_back(e);
        // The next entry also starts at a multiple of 4, so 9839 bytes of data are followed by one
        // byte of padding. The last entry needs its padding too, or the check after the loop
        // fails.
        at = (dataAt + dataSize + 3) & ~size_t(3);
    }
    EXPECT_EQ(at, b.size()) << "trailing bytes";
    return entries;
}

class CompiledResources : public ::testing::Test {
protected:
    // Read once for all the tests, which only look at the entries. A file that cannot be opened
    // reads as empty and adds no failure here; the tests then stop at their first assertion.
    static void SetUpTestSuite() { entries = readRes(readFile(ORVANE_RES_PATH)); }

    // Finds entries whose type and name are both numbers, and returns nullptr if there is none.
    // Without the checks for empty text, a named entry would pass for ordinal 0.
    static const ResEntry *find(unsigned type, unsigned id)
    {
        for (const ResEntry &e : entries)
            if (e.type.text.empty() && e.type.ordinal == type && e.name.text.empty() && e.name.ordinal == id)
                return &e;
        return nullptr;
    }

    static std::vector<ResEntry> entries;
};

std::vector<ResEntry> CompiledResources::entries;

TEST_F(CompiledResources, StartWithTheEmptyEntryAndAreAllUsEnglish)
{
    ASSERT_GT(entries.size(), 1u);
    EXPECT_TRUE(entries[0].data.empty());
    EXPECT_EQ(entries[0].type.ordinal, 0u);
    EXPECT_EQ(entries[0].name.ordinal, 0u);
    // Starts at 1 because the empty entry at the front is only a marker and carries no resource.
    for (size_t i = 1; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].language, 0x0409u) << "entry " << i;
}

TEST_F(CompiledResources, MainDialogTemplate)
{
    const ResEntry *dialog = find(RT_DIALOG, 101);
    ASSERT_NE(dialog, nullptr);
    const Bytes &d = dialog->data;
    // DLGTEMPLATEEX up to an empty title; no font block, no controls.
    ASSERT_EQ(d.size(), 32u);
    const struct {
        size_t offset, size;
        uint32_t value;
        const char *what;
    } fields[] = {
        {0, 2, 1, "dlgVer"},        {2, 2, 0xFFFF, "signature"}, {4, 4, 0, "helpID"},
        {8, 4, 0x200, "exStyle"},   {12, 4, 0x80400880, "style"}, {16, 2, 0, "cDlgItems"},
        {18, 2, 0, "x"},            {20, 2, 0, "y"},              {22, 2, 200, "cx"},
        {24, 2, 100, "cy"},         {26, 2, 0, "menu"},           {28, 2, 0, "class"},
        {30, 2, 0, "title"},
    };
    for (const auto &f : fields)
        EXPECT_EQ(f.size == 2 ? le16(d, f.offset) : le32(d, f.offset), f.value) << f.what;
}

TEST_F(CompiledResources, AltRAccelerator)
{
    const ResEntry *accel = find(RT_ACCELERATOR, 103);
    ASSERT_NE(accel, nullptr);
    ASSERT_EQ(accel->data.size(), 8u) << "exactly one entry";
    EXPECT_EQ(le16(accel->data, 0), 0x90u) << "FALT and last entry, no FVIRTKEY";
    // The character code of a small r. Without FVIRTKEY the entry matches a character and not a
    // key, so its case matters.
    EXPECT_EQ(le16(accel->data, 2), 0x72u);
    EXPECT_EQ(le16(accel->data, 4), 110u);
}

TEST_F(CompiledResources, AlarmSoundIsTheGeneratedFile)
{
    // Searched by hand, because find() only knows numbered types.
    const ResEntry *wave = nullptr;
    for (const ResEntry &e : entries)
        if (e.type.text == "WAVE" && e.name.text.empty() && e.name.ordinal == 111)
            wave = &e;
    ASSERT_NE(wave, nullptr) << "resource 111 of the named type WAVE";
    EXPECT_TRUE(wave->data == generated("alarm.wav"));
}

TEST_F(CompiledResources, IconGroupsHoldTheGeneratedImages)
{
    // The shell shows the first icon group as the program's icon.
    const ResEntry *firstGroup = nullptr;
    for (const ResEntry &e : entries)
        if (e.type.text.empty() && e.type.ordinal == RT_GROUP_ICON) {
            if (!firstGroup)
                firstGroup = &e;
            EXPECT_TRUE(e.name.text.empty()) << "named group " << e.name.text << " would sort first";
            EXPECT_GE(e.name.ordinal, 104u);
        }
    ASSERT_NE(firstGroup, nullptr);
    EXPECT_EQ(firstGroup->name.ordinal, 104u);

    const struct {
        unsigned id;
        const char *file;
        // Width that every image of the group must have; 0 leaves the check out, as app.ico holds
        // two sizes.
        unsigned count, size;
    } groups[] = {
        {104, "app.ico", 2, 0},     {119, "colon.ico", 1, 48},  {120, "digit0.ico", 1, 48},
        {121, "digit1.ico", 1, 48}, {122, "digit2.ico", 1, 48}, {123, "digit3.ico", 1, 48},
        {124, "digit4.ico", 1, 48}, {125, "digit5.ico", 1, 48}, {126, "digit6.ico", 1, 48},
        {127, "digit7.ico", 1, 48}, {128, "digit8.ico", 1, 48}, {129, "digit9.ico", 1, 48},
    };
    for (const auto &g : groups) {
        SCOPED_TRACE(g.file);
        const ResEntry *group = find(RT_GROUP_ICON, g.id);
        ASSERT_NE(group, nullptr) << g.id;
        const Bytes &d = group->data;
        ASSERT_GE(d.size(), 6u);
        ASSERT_EQ(le16(d, 4), g.count);
        // A 6-byte header and 14 bytes per image, so 34 for app.ico. An icon file uses 16 per
        // image: there the entry ends in a 4-byte file offset, here in the 2-byte number of an
        // RT_ICON resource.
        ASSERT_EQ(d.size(), 6 + 14 * g.count);
        const std::vector<IconImage> images = readIcon(generated(g.file));
        ASSERT_EQ(images.size(), g.count);
        for (unsigned i = 0; i < g.count; ++i) {
            const size_t e = 6 + 14 * i;
            if (g.size) {
                EXPECT_EQ(unsigned(d[e]), g.size);
            }
            EXPECT_EQ(d[e], images[i].width);
            EXPECT_EQ(d[e + 1], images[i].height);
            EXPECT_EQ(le16(d, e + 6), unsigned(images[i].bitCount));
            // Follows the number in the group to the image itself, which must equal the bytes that
            // the icon file stores.
            const ResEntry *icon = find(RT_ICON, le16(d, e + 12));
            ASSERT_NE(icon, nullptr) << "image " << i;
            EXPECT_EQ(le32(d, e + 8), icon->data.size());
            EXPECT_TRUE(icon->data == images[i].bits) << "image " << i;
        }
    }
}

TEST_F(CompiledResources, ManifestAsksForTheCallersLevel)
{
    const ResEntry *manifest = find(RT_MANIFEST, 1);
    ASSERT_NE(manifest, nullptr);
    // The manifest is searched as single bytes, so it has to be stored in an encoding such as
    // UTF-8. The level asInvoker starts the program with its caller's rights, without an elevation
    // prompt.
    const std::string text(manifest->data.begin(), manifest->data.end());
    EXPECT_NE(text.find("requestedExecutionLevel level=\"asInvoker\""), std::string::npos) << text;
}

TEST_F(CompiledResources, VersionIs2Point12)
{
    const ResEntry *version = find(RT_VERSION, 1);
    ASSERT_NE(version, nullptr);
    const Bytes &d = version->data;
    // VS_FIXEDFILEINFO follows the root block's header and key.
    ASSERT_GE(d.size(), 40u + 52u);
    EXPECT_EQ(le32(d, 40), 0xFEEF04BDu);
    // The high word is the major number and the low word the minor one: 0x0002 and 0x000C give
    // 2.12. The next field holds the last two parts, both 0.
    EXPECT_EQ(le32(d, 48), 0x0002000Cu) << "file version 2.12";
    EXPECT_EQ(le32(d, 52), 0u);
    EXPECT_EQ(le32(d, 56), 0x0002000Cu) << "product version 2.12";
    EXPECT_EQ(le32(d, 60), 0u);
    for (const char *s : {"040904B0", "Pomvale", "Orvane", "orvane.exe"}) {
        // Version strings are stored as UTF-16, so each ASCII character is followed by a zero
        // byte: "Or" becomes 4F 00 72 00. No terminator is added, so the text may also be found
        // inside a longer string.
        Bytes wide;
        for (const char *p = s; *p; ++p)
            wide.insert(wide.end(), {uint8_t(*p), 0});
        EXPECT_NE(std::search(d.begin(), d.end(), wide.begin(), wide.end()), d.end()) << s;
    }
}

}  // namespace
