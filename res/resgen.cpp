// resgen OUTDIR: writes the program's binary resources (the eleven display
// glyphs, the application icon and the built-in alarm sound) into OUTDIR.
// The output is the same byte for byte on every run and every machine, so
// the files can be committed and checked against a fresh run.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

typedef std::vector<uint8_t> Bytes;

void put16(Bytes &out, unsigned value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void put32(Bytes &out, uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

void putText(Bytes &out, const char *text)
{
    for (; *text; ++text)
        out.push_back(uint8_t(*text));
}

bool writeFile(const std::string &path, const Bytes &data)
{
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "resgen: cannot create %s\n", path.c_str());
        return false;
    }
    bool ok = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    ok = std::fclose(file) == 0 && ok;
    if (!ok)
        std::fprintf(stderr, "resgen: cannot write %s\n", path.c_str());
    return ok;
}

// ---------------------------------------------------------------------------
// Icon files

struct Rgb {
    uint8_t r, g, b;
};

// The standard 16-colour palette, in the order of its indices.
const Rgb vgaPalette[16] = {
    {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
    {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
    {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};

enum : uint8_t {
    BLACK = 0, NAVY = 4, GREY = 8, RED = 9, YELLOW = 11, WHITE = 15,
};

// One square icon image: a palette index and a transparency bit per pixel,
// top row first.
struct Image {
    int size;
    int bitsPerPixel;  // 4 or 8
    std::vector<uint8_t> colour;
    std::vector<uint8_t> transparent;
};

Image blankImage(int size, int bitsPerPixel)
{
    Image image;
    image.size = size;
    image.bitsPerPixel = bitsPerPixel;
    image.colour.assign(size * size, BLACK);
    image.transparent.assign(size * size, 0);
    return image;
}

uint8_t &pixel(Image &image, int x, int y)
{
    return image.colour[y * image.size + x];
}

uint8_t pixel(const Image &image, int x, int y)
{
    return image.colour[y * image.size + x];
}

std::vector<Rgb> paletteFor(int bitsPerPixel)
{
    std::vector<Rgb> palette(vgaPalette, vgaPalette + 16);
    if (bitsPerPixel == 8) {
        // Fill the rest of the 256 entries with a 6x6x6 colour cube and a
        // grey ramp; only the first 16 are drawn with.
        for (int i = 0; i < 216; ++i)
            palette.push_back({uint8_t(i / 36 * 51), uint8_t(i / 6 % 6 * 51), uint8_t(i % 6 * 51)});
        for (int i = 0; i < 24; ++i)
            palette.push_back({uint8_t(8 + i * 10), uint8_t(8 + i * 10), uint8_t(8 + i * 10)});
    }
    return palette;
}

// The image as stored in an icon file: BITMAPINFOHEADER with the doubled
// height of colour plus mask, the palette, the colour rows bottom-up, then
// the AND mask rows bottom-up, every row padded to four bytes.
Bytes imageBits(const Image &image)
{
    const int n = image.size;
    const int colourRow = (n * image.bitsPerPixel + 31) / 32 * 4;
    const int maskRow = (n + 31) / 32 * 4;
    const std::vector<Rgb> palette = paletteFor(image.bitsPerPixel);

    Bytes out;
    put32(out, 40);
    put32(out, n);
    put32(out, 2 * n);
    put16(out, 1);
    put16(out, image.bitsPerPixel);
    put32(out, 0);  // BI_RGB
    put32(out, (colourRow + maskRow) * n);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    for (const Rgb &c : palette) {
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
        out.push_back(0);
    }
    for (int y = n - 1; y >= 0; --y) {
        Bytes row(colourRow, 0);
        for (int x = 0; x < n; ++x) {
            uint8_t index = image.colour[y * n + x];
            if (image.bitsPerPixel == 8)
                row[x] = index;
            else
                row[x / 2] |= x % 2 ? index : uint8_t(index << 4);
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    for (int y = n - 1; y >= 0; --y) {
        Bytes row(maskRow, 0);
        for (int x = 0; x < n; ++x)
            if (image.transparent[y * n + x])
                row[x / 8] |= uint8_t(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

Bytes iconFile(const std::vector<Image> &images)
{
    std::vector<Bytes> bits;
    for (const Image &image : images)
        bits.push_back(imageBits(image));

    Bytes out;
    put16(out, 0);
    put16(out, 1);  // icon, not cursor
    put16(out, unsigned(images.size()));
    uint32_t offset = uint32_t(6 + 16 * images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const Image &image = images[i];
        out.push_back(uint8_t(image.size));
        out.push_back(uint8_t(image.size));
        out.push_back(image.bitsPerPixel == 4 ? 16 : 0);  // 0: 256 colours
        out.push_back(0);
        put16(out, 1);
        put16(out, image.bitsPerPixel);
        put32(out, uint32_t(bits[i].size()));
        put32(out, offset);
        offset += uint32_t(bits[i].size());
    }
    for (const Bytes &b : bits)
        out.insert(out.end(), b.begin(), b.end());
    return out;
}

// ---------------------------------------------------------------------------
// Display glyphs: 48x48, red seven-segment strokes on black.

const int GLYPH_SIZE = 48;
const int GLYPH_INK_COLUMNS = 22;  // red only ever lies in columns 0-21

struct Rect {
    int x0, x1, y0, y1;  // inclusive
};

enum Segment {
    TOP, UPPER_LEFT, UPPER_RIGHT, MIDDLE, LOWER_LEFT, LOWER_RIGHT, BOTTOM, SEGMENT_COUNT
};

const Rect segmentRects[SEGMENT_COUNT] = {
    {4, 17, 0, 3},     // top
    {0, 3, 4, 21},     // upper left
    {18, 21, 4, 21},   // upper right
    {4, 17, 22, 25},   // middle
    {0, 3, 26, 43},    // lower left
    {18, 21, 26, 43},  // lower right
    {4, 17, 44, 47},   // bottom
};

// The black 4x4 squares where a horizontal and a vertical segment would
// meet. A lengthened vertical runs over the outer one at its end.
const Rect gapSquares[6] = {
    {0, 3, 0, 3},   {18, 21, 0, 3},   {0, 3, 22, 25},
    {18, 21, 22, 25}, {0, 3, 44, 47}, {18, 21, 44, 47},
};

unsigned bit(Segment s) { return 1u << s; }

const unsigned ALL_SEGMENTS = (1u << SEGMENT_COUNT) - 1;

struct Glyph {
    const char *name;
    unsigned segments;    // seven-segment strokes
    unsigned lengthened;  // verticals that run on to the outer edge
    std::vector<Rect> marks;  // strokes that are not segments
};

// Digit 1 is a centred bar and the colon two rounded dots rather than
// segments.
const std::vector<Rect> digitOneBar = {{9, 12, 0, 21}, {9, 12, 26, 47}};

std::vector<Rect> colonDots()
{
    std::vector<Rect> dots;
    for (int top : {14, 28}) {
        dots.push_back({2, 4, top, top});
        dots.push_back({1, 5, top + 1, top + 4});
        dots.push_back({2, 4, top + 5, top + 5});
    }
    return dots;
}

std::vector<Glyph> glyphTable()
{
    const unsigned t = bit(TOP), ul = bit(UPPER_LEFT), ur = bit(UPPER_RIGHT),
                   m = bit(MIDDLE), ll = bit(LOWER_LEFT), lr = bit(LOWER_RIGHT),
                   b = bit(BOTTOM);
    return {
        {"colon", 0, 0, colonDots()},
        {"digit0", t | ul | ur | ll | lr | b, 0, {}},
        {"digit1", 0, 0, digitOneBar},
        {"digit2", t | ur | m | ll | b, 0, {}},
        {"digit3", t | ur | m | lr | b, 0, {}},
        {"digit4", ul | ur | m | lr, ul | ur | lr, {}},
        {"digit5", t | ul | m | lr | b, 0, {}},
        {"digit6", t | ul | m | ll | lr | b, 0, {}},
        {"digit7", t | ur | lr, lr, {}},
        {"digit8", ALL_SEGMENTS, 0, {}},
        {"digit9", t | ul | ur | m | lr | b, 0, {}},
    };
}

Rect strokeRect(Segment s, unsigned lengthened)
{
    Rect r = segmentRects[s];
    if (lengthened & bit(s)) {
        if (s == UPPER_LEFT || s == UPPER_RIGHT)
            r.y0 = 0;
        if (s == LOWER_LEFT || s == LOWER_RIGHT)
            r.y1 = GLYPH_SIZE - 1;
    }
    return r;
}

void fill(Image &image, const Rect &r, uint8_t colour)
{
    for (int y = r.y0; y <= r.y1; ++y)
        for (int x = r.x0; x <= r.x1; ++x)
            pixel(image, x, y) = colour;
}

Image drawGlyph(const Glyph &glyph)
{
    Image image = blankImage(GLYPH_SIZE, 4);
    for (int s = 0; s < SEGMENT_COUNT; ++s)
        if (glyph.segments & bit(Segment(s)))
            fill(image, strokeRect(Segment(s), glyph.lengthened), RED);
    for (const Rect &r : glyph.marks)
        fill(image, r, RED);
    return image;
}

int redCount(const Image &image, const Rect &r)
{
    int count = 0;
    for (int y = r.y0; y <= r.y1; ++y)
        for (int x = r.x0; x <= r.x1; ++x)
            count += pixel(image, x, y) == RED;
    return count;
}

bool inside(const Rect &r, int x, int y)
{
    return x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1;
}

// The painter lays glyphs over each other's right-hand part and relies on
// the segments never touching, so a glyph that breaks these rules is a
// mistake in the tables above. Returns an empty string or what is wrong.
std::string glyphFault(const Glyph &glyph, const Image &image)
{
    for (int y = 0; y < GLYPH_SIZE; ++y)
        for (int x = 0; x < GLYPH_SIZE; ++x) {
            uint8_t c = pixel(image, x, y);
            if (c != BLACK && c != RED)
                return "a pixel that is neither black nor red";
            if (c == RED && x >= GLYPH_INK_COLUMNS)
                return "red right of column " + std::to_string(GLYPH_INK_COLUMNS - 1);
        }

    // A gap square may be red only where a lengthened vertical crosses it.
    Rect crossed[SEGMENT_COUNT];
    int crossedCount = 0;
    for (int s = 0; s < SEGMENT_COUNT; ++s)
        if (glyph.segments & glyph.lengthened & bit(Segment(s)))
            crossed[crossedCount++] = strokeRect(Segment(s), glyph.lengthened);
    for (const Rect &gap : gapSquares) {
        bool covered = false;
        for (int i = 0; i < crossedCount; ++i)
            covered |= inside(crossed[i], gap.x0, gap.y0) && inside(crossed[i], gap.x1, gap.y1);
        int red = redCount(image, gap);
        if (red != 0 && !(covered && red == 16))
            return "red in the gap square at column " + std::to_string(gap.x0) + ", row " +
                   std::to_string(gap.y0);
    }

    if (!glyph.marks.empty())
        return glyph.segments ? "both segments and other strokes" : "";

    // A seven-segment glyph: each segment is all on or all off, and no red
    // lies outside the segments and the gaps they were lengthened over.
    int red = 0;
    for (int s = 0; s < SEGMENT_COUNT; ++s) {
        const Rect &r = segmentRects[s];
        int count = redCount(image, r);
        int area = (r.x1 - r.x0 + 1) * (r.y1 - r.y0 + 1);
        if (count != 0 && count != area)
            return "segment " + std::to_string(s) + " partly red";
        red += count;
    }
    for (const Rect &gap : gapSquares)
        red += redCount(image, gap);
    Rect whole = {0, GLYPH_SIZE - 1, 0, GLYPH_SIZE - 1};
    if (red != redCount(image, whole))
        return "red outside the segments";
    return "";
}

// ---------------------------------------------------------------------------
// Application icon: a round clock face, 32x32 and 16x16 in 256 colours.

struct Point {
    int x, y;
};

struct FaceLayout {
    int size;
    int ringWidth2;   // red ring width, in half pixels
    int markRadius2;  // distance of the hour marks from the centre, in half pixels
    int markStep;     // hours between marks
    Rect minuteHand;  // points to twelve
    Rect hourHand;    // points to three
    int secondHand;   // grey pixels towards the lower left, 0 for none
};

const FaceLayout faceLayouts[] = {
    {32, 8, 18, 1, {15, 16, 9, 16}, {15, 21, 15, 16}, 5},
    {16, 3, 7, 3, {7, 7, 5, 8}, {7, 10, 8, 8}, 0},
};

// sin(30 degrees * hour), times 1000; the cosine is three hours on.
const int hourSin1000[12] = {0, 500, 866, 1000, 866, 500, 0, -500, -866, -1000, -866, -500};

Image drawFace(const FaceLayout &f)
{
    const int n = f.size;
    Image image = blankImage(n, 8);
    // Distances are taken from the centre of the image in half pixels, so
    // the centre, which lies between pixels, stays on the integer grid.
    const int outline = n - 2, ring = outline - f.ringWidth2, dial = ring - 2;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            int dx = 2 * x + 1 - n, dy = 2 * y + 1 - n, d2 = dx * dx + dy * dy;
            uint8_t &c = pixel(image, x, y);
            if (d2 > n * n)
                image.transparent[y * n + x] = 1;
            else if (d2 > outline * outline)
                c = BLACK;
            else if (d2 > ring * ring)
                c = RED;
            else if (d2 > dial * dial)
                c = BLACK;
            else
                c = WHITE;
        }

    for (int hour = 0; hour < 12; hour += f.markStep) {
        int s = hourSin1000[hour], cs = hourSin1000[(hour + 3) % 12];
        Point mark = {(n * 1000 + f.markRadius2 * s) / 2000, (n * 1000 - f.markRadius2 * cs) / 2000};
        pixel(image, mark.x, mark.y) = YELLOW;
        pixel(image, mark.x - 1, mark.y) = BLACK;
    }
    for (int k = 1; k <= f.secondHand; ++k)
        pixel(image, n / 2 - 1 - k, n / 2 + k) = GREY;
    fill(image, f.minuteHand, NAVY);
    fill(image, f.hourHand, NAVY);
    return image;
}

// ---------------------------------------------------------------------------
// Alarm sound: 8-bit mono RIFF WAVE at 22000 Hz, a 2300 Hz tone.

const int SAMPLE_RATE = 22000;
const int SAMPLE_COUNT = 9795;
const int TONE_HZ = 2300;
const int AMPLITUDE = 100;
const int FADE_IN = 220;   // samples, 10 ms
const int FADE_OUT = 660;  // samples, 30 ms

int roundedDivide(long long num, long long den)
{
    return int(num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den));
}

// One period of the tone's phase: 2300/22000 reduces to 23/220, so the
// waveform repeats after 220 samples. The sine is rounded to thousandths
// once, and the build refuses a value so close to a rounding tie that
// another machine's sin() might round it the other way.
bool sineTable(std::vector<int> &table, int period)
{
    const double pi = 3.14159265358979323846;
    for (int k = 0; k < period; ++k) {
        double v = 1000.0 * std::sin(2.0 * pi * k / period);
        double frac = v - std::floor(v);
        if (std::fabs(frac - 0.5) < 1e-6) {
            std::fprintf(stderr, "resgen: sine table entry %d is too close to a rounding tie\n", k);
            return false;
        }
        table.push_back(int(std::lround(v)));
    }
    return true;
}

bool alarmWave(Bytes &out)
{
    const int period = 220, step = TONE_HZ * period / SAMPLE_RATE;
    std::vector<int> sine;
    if (!sineTable(sine, period))
        return false;

    putText(out, "RIFF");
    put32(out, 36 + SAMPLE_COUNT);
    putText(out, "WAVE");
    putText(out, "fmt ");
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 1);  // mono
    put32(out, SAMPLE_RATE);
    put32(out, SAMPLE_RATE);  // bytes per second
    put16(out, 1);            // bytes per frame
    put16(out, 8);
    putText(out, "data");
    put32(out, SAMPLE_COUNT);
    for (int i = 0; i < SAMPLE_COUNT; ++i) {
        int envelope = 1000;  // thousandths
        if (i < FADE_IN)
            envelope = i * 1000 / FADE_IN;
        else if (SAMPLE_COUNT - 1 - i < FADE_OUT)
            envelope = (SAMPLE_COUNT - 1 - i) * 1000 / FADE_OUT;
        long long v = 1LL * sine[(i * step) % period] * AMPLITUDE * envelope;
        out.push_back(uint8_t(128 + roundedDivide(v, 1000LL * 1000)));
    }
    // The data chunk's odd length is not padded: the file ends here.
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: resgen OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        std::fprintf(stderr, "resgen: cannot create %s\n", dir.c_str());
        return 1;
    }

    for (const Glyph &glyph : glyphTable()) {
        Image image = drawGlyph(glyph);
        std::string fault = glyphFault(glyph, image);
        if (!fault.empty()) {
            std::fprintf(stderr, "resgen: glyph %s: %s\n", glyph.name, fault.c_str());
            return 1;
        }
        if (!writeFile(dir + "/" + glyph.name + ".ico", iconFile({image})))
            return 1;
    }

    std::vector<Image> faces;
    for (const FaceLayout &layout : faceLayouts)
        faces.push_back(drawFace(layout));
    if (!writeFile(dir + "/app.ico", iconFile(faces)))
        return 1;

    Bytes wave;
    if (!alarmWave(wave) || !writeFile(dir + "/alarm.wav", wave))
        return 1;
    return 0;
}
