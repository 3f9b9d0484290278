// The alarm: who stops it, which sound call it makes, and the commands that
// play it or change its looping.

#include "fixture.h"
#include "tray_events.h"

#include <mmsystem.h>

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace fx;

const DWORD FILE_FLAGS = 0x20003;  // SND_FILENAME | SND_ASYNC | SND_NODEFAULT
const DWORD MEMORY_FLAGS = 7;  // SND_MEMORY | SND_ASYNC | SND_NODEFAULT
const DWORD LOOP = 8;          // SND_LOOP, and MF_CHECKED in the menu

HMODULE module() { return sim::appInstance(); }

bool isStop(const sim::SoundRecord &r)
{
    return r.pointer == nullptr && r.module == module() && r.flags == 0;
}

std::string describe(const std::vector<sim::SoundRecord> &log)
{
    std::string out;
    for (const sim::SoundRecord &r : log)
        out += (r.pointer ? (r.name.empty() ? "memory" : r.name) : std::string("stop")) +
               " flags=" + std::to_string(r.flags) + "; ";
    return out;
}

// ---------------------------------------------------------------------------
// Every place that stops the alarm, and the ones that must not. The commands
// (menu, accelerator, unknown ids) are in MainWindow.EveryCommandStopsTheAlarmFirst.

struct Event {
    const char *name;
    std::function<void()> prepare;  // before the alarm starts
    std::function<void()> act;
    bool stops;
    bool playsAgain;  // "Test Alarm": the stop is followed by a new play
};

void PrintTo(const Event &c, std::ostream *os) { *os << c.name; }

void tray(UINT event)
{
    ASSERT_TRUE(sim::trayEvent(event));
    sim::pump();
}

void clickAt(POINT p, sim::Button b)
{
    sim::click(p.x, p.y, b);
    sim::pump();
}

POINT displayCentre() { return sim::centreOf(app.displayWindow); }

// Between "Start" (ends at x 130) and "Reset" (begins at x 180).
POINT mainMargin() { return sim::toScreen(app.mainWindow, 155, 126); }

void openTimeEntry()
{
    clickAndHandle(CMD_SET);
    ASSERT_EQ(1, app.editing);
}

std::function<void()> key(UINT vk) { return [vk] { pressAndHandle(vk); }; }
std::function<void()> buttonClick(int id) { return [id] { clickAndHandle(id); }; }
std::function<void()> trayOf(UINT event) { return [event] { tray(event); }; }

const std::function<void()> nothing = [] {};

const Event EVENTS[] = {
    {"KeyDigitIdle", nothing, key('5'), true, false},
    {"KeyLetterIdle", nothing, key('A'), true, false},
    {"KeyEscapeIdle", nothing, key(VK_ESCAPE), true, false},
    {"KeySpaceIdle", nothing, key(VK_SPACE), true, false},
    {"KeyDigitEntry", openTimeEntry, key('5'), true, false},
    {"KeyLeftEntry", openTimeEntry, key(VK_LEFT), true, false},
    {"KeyRightEntry", openTimeEntry, key(VK_RIGHT), true, false},
    {"KeyEscapeEntry", openTimeEntry, key(VK_ESCAPE), true, false},
    {"KeyKeypadDigitEntry", openTimeEntry, key(VK_NUMPAD5), true, false},
    {"KeyReturnEntry", openTimeEntry, key(VK_RETURN), true, false},
    {"ButtonSet", nothing, buttonClick(CMD_SET), true, false},
    {"ButtonStart", nothing, buttonClick(CMD_START), true, false},
    {"ButtonReset", nothing, buttonClick(CMD_RESET), true, false},
    {"ButtonHide", nothing, buttonClick(CMD_HIDE), true, false},
    {"RightClickDisplay", nothing, [] { clickAt(displayCentre(), sim::Button::Right); }, false,
     false},
    {"RightClickDisplayEntry", openTimeEntry,
     [] { clickAt(displayCentre(), sim::Button::Right); }, false, false},
    {"RightClickMainMargin", nothing, [] { clickAt(mainMargin(), sim::Button::Right); }, false,
     false},
    {"LeftClickDisplay", nothing, [] { clickAt(displayCentre(), sim::Button::Left); }, false,
     false},
    {"DragDisplay", nothing,
     [] {
         POINT p = displayCentre();
         sim::mouseDown(p.x, p.y);
         sim::mouseMove(p.x + 30, p.y + 20);
         sim::mouseMove(p.x + 60, p.y + 25);
         sim::mouseUp(p.x + 60, p.y + 25);
         sim::pump();
     },
     false, false},
};

// The events above, and each of the icon's (tray_events.h).
std::vector<Event> allEvents()
{
    std::vector<Event> all(std::begin(EVENTS), std::end(EVENTS));
    static std::deque<std::string> names;  // stays where it is as it grows
    for (const TrayEventCase &t : TRAY_EVENTS) {
        names.push_back(std::string("Tray") + t.name);
        all.push_back({names.back().c_str(), nothing, trayOf(t.event), t.stopsAlarm, false});
    }
    return all;
}

class AlarmStopTest : public ProgramTest,
                      public ::testing::WithParamInterface<std::tuple<Event, bool>> {};

TEST_P(AlarmStopTest, StopsExactlyWhenItShould)
{
    const Event &e = std::get<0>(GetParam());
    const bool sounding = std::get<1>(GetParam());
    TempCurrentDirectory cwd;
    startProgram();
    clearLogs();
    e.prepare();
    if (sounding) {
        alarmSounding();
    } else {
        SetFocus(app.displayWindow);  // where playAlarm would have put it
        clearLogs();
    }

    e.act();

    const std::vector<sim::SoundRecord> &log = sim::soundLog();
    SCOPED_TRACE(describe(log));
    std::vector<sim::SoundRecord> plays;
    for (const sim::SoundRecord &r : log)
        if (r.pointer != nullptr)
            plays.push_back(r);
    const size_t stops = log.size() - plays.size();

    EXPECT_EQ(e.playsAgain ? 1u : 0u, plays.size());
    if (sounding && e.stops) {
        ASSERT_FALSE(log.empty());
        EXPECT_TRUE(isStop(log.front())) << "the stop comes first, with (NULL, module, 0)";
        EXPECT_EQ(1u, stops);
    } else {
        EXPECT_EQ(0u, stops) << "no stop call without a sounding alarm to stop";
    }
    const bool playingAfter = e.playsAgain || (sounding && !e.stops);
    EXPECT_EQ(playingAfter ? 1 : 0, app.alarmPlaying);
}

INSTANTIATE_TEST_SUITE_P(
    Events, AlarmStopTest, ::testing::Combine(::testing::ValuesIn(allEvents()), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<Event, bool>> &info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "_Sounding" : "_Silent");
    });

class AlarmTest : public ProgramTest {};

// A digit during time entry is taken as input as well as stopping the alarm.
TEST_F(AlarmTest, DigitDuringEntryStopsAlarmAndIsEntered)
{
    TempCurrentDirectory cwd;
    startProgram();
    clearLogs();
    openTimeEntry();
    alarmSounding();
    pressAndHandle('1');
    EXPECT_EQ(0, app.alarmPlaying);
    EXPECT_EQ(1, app.editDigit);
    EXPECT_EQ(36000 * 1000, app.displayValue);
}

// ---------------------------------------------------------------------------
// The sound calls themselves.

struct SoundCase {
    const char *name;
    std::function<void()> prepare;  // runs in the empty current directory
    bool fileCall;                  // reminder.wav is handed to the player
    bool builtIn;                   // the built-in sound follows
    int queries = -1;               // format queries; -1: one if the file is played
};

void PrintTo(const SoundCase &c, std::ostream *os) { *os << c.name; }

std::vector<BYTE> headOfWave(size_t n)
{
    const std::vector<BYTE> &w = committedAlarmWave();
    return std::vector<BYTE>(w.begin(), w.begin() + (long)std::min(n, w.size()));
}

void writeReminder(const std::vector<BYTE> &bytes) { writeBytes("reminder.wav", bytes); }

// The built-in tone with a format chunk that declares `declared` bytes, of
// which `extra` follow the usual 16, then (if `data`) the tone's data chunk.
// (Declaring 14 leaves the chunk's last two bytes where the next chunk's
// header is looked for; the file is refused before that matters.)
std::vector<BYTE> withFormatSize(BYTE declared, size_t extra, bool data)
{
    std::vector<BYTE> w = committedAlarmWave(), b(w.begin(), w.begin() + 36);
    b[16] = declared;
    b.insert(b.end(), extra, 0);
    if (data)
        b.insert(b.end(), w.begin() + 36, w.end());
    return b;
}

std::vector<BYTE> text(const std::string &s) { return std::vector<BYTE>(s.begin(), s.end()); }

void le16(std::vector<BYTE> &b, DWORD v) { b.insert(b.end(), {(BYTE)v, (BYTE)(v >> 8)}); }
void le32(std::vector<BYTE> &b, DWORD v)
{
    le16(b, v & 0xFFFF);
    le16(b, v >> 16);
}

struct Chunk {
    std::string id;
    std::vector<BYTE> body;
};

// A RIFF WAVE file of these chunks (an odd body padded).
std::vector<BYTE> riff(const std::vector<Chunk> &chunks)
{
    std::vector<BYTE> body = text("WAVE");
    for (const Chunk &c : chunks) {
        body.insert(body.end(), c.id.begin(), c.id.end());
        le32(body, (DWORD)c.body.size());
        body.insert(body.end(), c.body.begin(), c.body.end());
        if (c.body.size() & 1)
            body.push_back(0);
    }
    std::vector<BYTE> b = text("RIFF");
    le32(b, (DWORD)body.size());
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// A format chunk's body: the 16 bytes every format has, then (for a codec's
// or the extensible format) cbSize and those bytes.
std::vector<BYTE> format(WORD tag, WORD channels, DWORD rate, DWORD avg, WORD align, WORD bits)
{
    std::vector<BYTE> b;
    le16(b, tag), le16(b, channels), le32(b, rate), le32(b, avg), le16(b, align), le16(b, bits);
    return b;
}
std::vector<BYTE> format(WORD tag, WORD channels, DWORD rate, DWORD avg, WORD align, WORD bits,
                         const std::vector<BYTE> &extra)
{
    std::vector<BYTE> b = format(tag, channels, rate, avg, align, bits);
    le16(b, (DWORD)extra.size());
    b.insert(b.end(), extra.begin(), extra.end());
    return b;
}
std::vector<BYTE> pcm(WORD channels, DWORD rate, WORD bits, WORD tag = 1)
{
    WORD align = (WORD)(channels * bits / 8);
    return format(tag, channels, rate, rate * align, align, bits);
}
// WAVE_FORMAT_EXTENSIBLE: valid bits, channel mask, and the subformat of a tag.
std::vector<BYTE> extensible(WORD channels, DWORD rate, WORD bits, WORD subTag,
                             bool knownGuid = true)
{
    std::vector<BYTE> x;
    le16(x, bits), le32(x, channels == 2 ? 3 : 4);
    le32(x, subTag), le16(x, 0), le16(x, 0x10);
    const BYTE tail[8] = {0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};
    x.insert(x.end(), tail, tail + 8);
    if (!knownGuid)
        x[20] ^= 0x5A;
    WORD align = (WORD)(channels * bits / 8);
    return format(0xFFFE, channels, rate, rate * align, align, bits, x);
}
// IMA ADPCM: 4 bits a sample, 256-byte blocks of 505 samples.
std::vector<BYTE> imaAdpcm(WORD bits = 4) { return format(0x11, 1, 11025, 5588, 256, bits, {0xF9, 1}); }

std::vector<BYTE> sound(size_t n)
{
    std::vector<BYTE> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = (BYTE)(40 + i * 7 % 80);
    return b;
}

// A file of this format chunk and `n` bytes of sound.
std::function<void()> waveOf(const std::vector<BYTE> &fmt, size_t n = 1000)
{
    return [fmt, n] { writeReminder(riff({{"fmt ", fmt}, {"data", sound(n)}})); };
}
std::function<void()> withCodecs(std::vector<WORD> tags, std::function<void()> write)
{
    return [tags, write] {
        sim::setPlayableTags(tags);
        write();
    };
}

// What recording tools put before the format: a junk chunk for alignment,
// a broadcast extension, a list of tags, cover art larger than 64 KB.
Chunk junk() { return {"JUNK", std::vector<BYTE>(28, 0)}; }
Chunk bext() { return {"bext", std::vector<BYTE>(603, ' ')}; }
Chunk list() { return {"LIST", text("INFOISFT\x0e\0\0\0Recorder 2.1\0\0")}; }
Chunk coverArt() { return {"id3 ", std::vector<BYTE>(70001, 0xFF)}; }

std::function<void()> heldBy(DWORD access, DWORD share)
{
    return [access, share] {
        writeReminder(committedAlarmWave());
        sim::holdFile("reminder.wav", access, share);
    };
}

const SoundCase SOUND_CASES[] = {
    {"PlayableFile", [] { writeReminder(committedAlarmWave()); }, true, false},
    // A data chunk that declares the tone's samples, none of them there.
    {"HeaderOnlyFile", [] { writeReminder(headOfWave(44)); }, false, true},
    {"NoFile", [] {}, false, true},
    {"DirectoryOfThatName", [] { ASSERT_EQ(0, mkdir("reminder.wav", 0755)); }, false, true},
    {"TextFile", [] { writeReminder(text("this is not a sound\r\n")); }, false, true},
    {"EmptyFile", [] { writeReminder({}); }, false, true},
    {"TruncatedFormatChunk", [] { writeReminder(headOfWave(30)); }, false, true},
    {"RiffButNotWave",
     [] {
         std::vector<BYTE> b = committedAlarmWave();
         b[8] = 'A', b[9] = 'V', b[10] = 'I', b[11] = ' ';
         writeReminder(b);
     },
     false, true},
    {"LongChunkBeforeFormat",
     [] {
         // A broadcast-style extension chunk of odd length (padded) before "fmt ".
         std::vector<BYTE> w = committedAlarmWave(), b(w.begin(), w.begin() + 12);
         const BYTE ext[8] = {'b', 'e', 'x', 't', 0x5B, 0x02, 0, 0};  // 603 bytes
         b.insert(b.end(), ext, ext + 8);
         b.insert(b.end(), 604, 0);
         b.insert(b.end(), w.begin() + 12, w.end());
         writeReminder(b);
     },
     true, false},
    {"ChunkRunningPastTheEnd",
     [] {
         std::vector<BYTE> w = committedAlarmWave(), b(w.begin(), w.begin() + 12);
         const BYTE list[8] = {'L', 'I', 'S', 'T', 0x00, 0x10, 0, 0};
         b.insert(b.end(), list, list + 8);
         b.insert(b.end(), 64, 0);
         writeReminder(b);
     },
     false, true},
    // An extended format chunk: whole, and cut short of its declared 18 or
    // 40 bytes by the end of the file.
    {"WholeExtendedFormat", [] { writeReminder(withFormatSize(18, 2, true)); }, true, false},
    {"FormatEndsBeforeItsSize18", [] { writeReminder(withFormatSize(18, 0, false)); }, false, true},
    {"FormatEndsBeforeItsSize40", [] { writeReminder(withFormatSize(40, 23, false)); }, false, true},
    {"FormatChunkOf14Bytes", [] { writeReminder(withFormatSize(14, 0, true)); }, false, true},
    {"NotRiff",
     [] {
         std::vector<BYTE> b = committedAlarmWave();
         b[3] = 'X';
         writeReminder(b);
     },
     false, true},
    // The file system is case-insensitive.
    {"NameInCapitals", [] { writeBytes("REMINDER.WAV", committedAlarmWave()); }, true, false},
    {"OtherNameOnly", [] { writeBytes("reminder2.wav", committedAlarmWave()); }, false, true},
    {"UnreadableFile",
     [] {
         writeReminder(committedAlarmWave());
         sim::fail("CreateFileA");
     },
     false, true},
    {"SearchFails",
     [] {
         writeReminder(committedAlarmWave());
         sim::fail("FindFirstFileA");
     },
     false, true},
    // A chunk whose name only begins like the format's is not the format.
    {"ChunkNamedAlmostFormat",
     [] {
         std::vector<BYTE> b = committedAlarmWave();
         b[15] = 'X';  // "fmtX"
         writeReminder(b);
     },
     false, true},
    // A read or a seek that fails half-way (a network drive gone, a chunk
    // ending past the 2 GB that a 32-bit seek reaches) while the reads after
    // it would work: the file is refused, not read on from the wrong place.
    {"ChunkHeaderReadFails",
     [] {
         writeReminder(committedAlarmWave());
         sim::failCall("ReadFile", 2);
     },
     false, true},
    {"FormatReadFails",
     [] {
         writeReminder(committedAlarmWave());
         sim::failCall("ReadFile", 3);
     },
     false, true},
    {"SeekPastAChunkFails",
     [] {
         // A chunk whose data looks like a format chunk, before the real one.
         std::vector<BYTE> w = committedAlarmWave(), b(w.begin(), w.begin() + 12);
         const BYTE list[8] = {'L', 'I', 'S', 'T', 24, 0, 0, 0};
         b.insert(b.end(), list, list + 8);
         b.insert(b.end(), w.begin() + 12, w.begin() + 36);
         b.insert(b.end(), w.begin() + 12, w.end());
         writeReminder(b);
         sim::failCall("SetFilePointer", 1);
     },
     false, true},
    {"PlayerRefusesFile",
     [] {
         writeReminder(committedAlarmWave());
         sim::setSoundResult(sim::SoundKind::File, FALSE);
     },
     true, true},

    // Formats the system plays: PCM layouts, the extensible format, and a
    // codec's format where the system has that codec.
    {"Pcm16Stereo", waveOf(pcm(2, 44100, 16)), true, false},
    {"Pcm24Mono", waveOf(pcm(1, 48000, 24)), true, false},
    {"Pcm16SixChannels", waveOf(pcm(6, 48000, 16)), true, false},
    {"Float32", waveOf(pcm(1, 48000, 32, 3)), true, false},
    {"ExtensiblePcm", waveOf(extensible(2, 44100, 16, 1)), true, false},
    {"ExtensibleFloat", waveOf(extensible(2, 48000, 32, 3)), true, false},
    {"CodecTheSystemHas", withCodecs({1, 3, 0x11}, waveOf(imaAdpcm(), 512)), true, false},
    {"FactChunkBetweenFormatAndData",
     withCodecs({1, 0x11},
                [] {
                    writeReminder(riff({{"fmt ", imaAdpcm()},
                                        {"fact", {0xF2, 3, 0, 0}},
                                        list(),
                                        {"data", sound(512)}}));
                }),
     true, false},
    // Formats the system cannot play: the query refuses them.
    {"CodecTheSystemLacks", waveOf(imaAdpcm(), 512), false, true, 1},
    {"UnknownFormatTag", waveOf(format(0x7A21, 1, 8000, 8000, 1, 8, {})), false, true, 1},
    {"ExtensibleOfAnUnknownSubformat", waveOf(extensible(2, 44100, 16, 1, false)), false, true, 1},
    {"ExtensibleOfACodecTheSystemLacks", waveOf(extensible(1, 8000, 8, 7)), false, true, 1},
    {"QueryRefusesPcm",
     [] {
         waveOf(pcm(2, 44100, 16))();
         sim::setFormatQueryResult(WAVERR_BADFORMAT);
     },
     false, true, 1},
    {"NoOutputDevice",
     [] {
         writeReminder(committedAlarmWave());
         sim::setFormatQueryResult(MMSYSERR_NODRIVER);
     },
     false, true, 1},
    // Values that describe no sound (Wine's mapper takes them; its player
    // then divides by the block size or loops on nothing).
    {"NoChannels", waveOf(format(1, 0, 11025, 11025, 1, 8)), false, true, 0},
    {"NoSampleRate", waveOf(format(1, 1, 0, 11025, 1, 8)), false, true, 0},
    {"NoDataRate", waveOf(format(1, 1, 11025, 0, 1, 8)), false, true, 0},
    {"NoBlockSize", waveOf(format(1, 1, 11025, 11025, 0, 8)), false, true, 0},
    // cbSize counting more bytes than the chunk has: a codec's description
    // cut short. PCM ignores cbSize.
    {"CodecExtraCutShort",
     withCodecs({1, 0x11},
                [] {
                    std::vector<BYTE> f = imaAdpcm();
                    f[16] = 4;  // cbSize 4 of 2 bytes there
                    writeReminder(riff({{"fmt ", f}, {"data", sound(512)}}));
                }),
     false, true, 0},
    {"PcmWithCbSizeBeyondTheChunk",
     [] {
         std::vector<BYTE> f = pcm(1, 11025, 8);
         le16(f, 0x4000);
         writeReminder(riff({{"fmt ", f}, {"data", sound(100)}}));
     },
     true, false},
    // Format chunks shorter or longer than they say, before a data chunk.
    {"FormatChunkOf14BytesThenData",
     [] {
         std::vector<BYTE> f = pcm(1, 11025, 8);
         f.resize(14);
         writeReminder(riff({{"fmt ", f}, {"data", sound(100)}}));
     },
     false, true, 0},
    // Past the 64 KB of the longest format: the end of the chunk is
    // looked for, not a data chunk inside it, nor one a byte early.
    {"FormatOver64KCutShort",
     [] {
         std::vector<BYTE> f = pcm(1, 11025, 8);
         f.resize(18 + 0xFFFF);
         std::vector<BYTE> b = riff({{"fmt ", f}, {"data", sound(4)}});
         b.erase(b.begin() + 20 + (long)f.size());  // the pad byte
         b[16] = 0x70, b[17] = 0x11, b[18] = 1;  // declares 70000 bytes
         writeReminder(b);
     },
     false, true, 0},
    {"FormatOneByteShortOfItsSize",
     [] {
         std::vector<BYTE> f = pcm(1, 11025, 8);
         f.resize(69999);
         std::vector<BYTE> b = riff({{"fmt ", f}, {"data", sound(4)}});
         b.erase(b.begin() + 20 + (long)f.size());
         b[16] = 0x70, b[17] = 0x11, b[18] = 1;
         writeReminder(b);
     },
     false, true, 0},
    // No sound to play.
    {"NoDataChunk", [] { writeReminder(riff({{"fmt ", pcm(1, 11025, 8)}})); }, false, true, 0},
    {"EmptyDataChunk", waveOf(pcm(1, 11025, 8), 0), false, true, 0},
    {"DataShorterThanABlock", waveOf(pcm(2, 44100, 16), 3), false, true, 0},
    {"OneBlockOfData", waveOf(pcm(2, 44100, 16), 4), true, false},
    {"DataOnlyBeforeTheFormat",
     [] {
         writeReminder(riff({{"data", sound(100)}, {"fmt ", pcm(1, 11025, 8)}}));
     },
     false, true, 0},
    {"DataChunkRunningPastTheEnd",
     [] {
         std::vector<BYTE> b = riff({{"fmt ", pcm(1, 11025, 8)}, {"data", sound(0)}});
         b[b.size() - 4] = 100;  // declares 100 bytes, the file ends there
         writeReminder(b);
     },
     false, true, 0},
    // As recording tools write them: several chunks before the format, one
    // of them larger than 64 KB.
    {"ChunksOfRecordingTools",
     [] {
         writeReminder(riff({junk(), bext(), list(), {"fmt ", pcm(1, 11025, 8)},
                             {"data", sound(1000)}}));
     },
     true, false},
    {"CoverArtBeforeTheFormat",
     [] {
         writeReminder(riff({coverArt(), {"fmt ", pcm(2, 44100, 16)}, {"data", sound(1000)}}));
     },
     true, false},
    {"CoverArtBeforeTheData",
     [] {
         writeReminder(riff({junk(), {"fmt ", pcm(2, 44100, 16)}, coverArt(),
                             {"data", sound(1000)}}));
     },
     true, false},
    // Another program holds the file open. The player opens it denying
    // writers, so a writer's handle keeps it from playing.
    {"HeldSharedForReading", heldBy(GENERIC_READ, FILE_SHARE_READ), true, false},
    {"HeldSharedForAll",
     heldBy(GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE), true, false},
    {"HeldUnshared", heldBy(GENERIC_READ, 0), false, true, 0},
    {"HeldByAWriter", heldBy(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ), false, true, 0},
};

class AlarmSoundTest : public ProgramTest,
                       public ::testing::WithParamInterface<std::tuple<SoundCase, LONG>> {};

TEST_P(AlarmSoundTest, CallsThePlayerWithTheRightSound)
{
    const SoundCase &c = std::get<0>(GetParam());
    const LONG loop = std::get<1>(GetParam());
    TempCurrentDirectory cwd;
    startProgram();
    clearLogs();
    app.loopFlag = loop;
    c.prepare();
    SetFocus(button(CMD_START));
    clearLogs();

    playAlarm();

    EXPECT_EQ(1, app.alarmPlaying);
    EXPECT_EQ(app.displayWindow, sim::focus());
    const std::vector<sim::SoundRecord> &log = sim::soundLog();
    SCOPED_TRACE(describe(log));
    ASSERT_EQ((c.fileCall ? 1u : 0u) + (c.builtIn ? 1u : 0u), log.size());
    size_t at = 0;
    if (c.fileCall) {
        const sim::SoundRecord &r = log[at++];
        EXPECT_EQ("reminder.wav", r.name);
        EXPECT_EQ(module(), r.module);
        EXPECT_EQ(FILE_FLAGS | (DWORD)loop, r.flags);
    }
    if (c.builtIn) {
        const sim::SoundRecord &r = log[at++];
        EXPECT_EQ(module(), r.module);
        EXPECT_EQ(MEMORY_FLAGS | (DWORD)loop, r.flags);
        ASSERT_TRUE(r.moduleData) << "the player reads these bytes after the call returns";
        std::optional<sim::ResourceView> wave =
            sim::resource("WAVE", MAKEINTRESOURCEA(IDR_ALARM_WAVE));
        ASSERT_TRUE(wave.has_value());
        EXPECT_EQ(wave->data, r.pointer);
        EXPECT_EQ(committedAlarmWave(), std::vector<BYTE>(wave->data, wave->data + wave->size));
        EXPECT_EQ(1, sim::callCount("LoadResource"));
        EXPECT_EQ(1, sim::freeResourceCalls());
    }
    EXPECT_EQ(c.builtIn ? 1 : 0, sim::callCount("FindResourceA"));
    const std::vector<sim::FormatQuery> &queries = sim::formatQueryLog();
    EXPECT_EQ(c.queries >= 0 ? (size_t)c.queries : c.fileCall ? 1u : 0u, queries.size());
    for (const sim::FormatQuery &q : queries) {
        EXPECT_FALSE(q.handleGiven);
        EXPECT_EQ(WAVE_MAPPER, q.device) << "any device, the codecs included";
        EXPECT_EQ((DWORD)WAVE_FORMAT_QUERY, q.flags);
        EXPECT_EQ(0u, q.callback);
    }
    EXPECT_EQ(0, sim::openFileHandles());
    EXPECT_EQ(0, sim::openFindHandles());
}

INSTANTIATE_TEST_SUITE_P(
    Files, AlarmSoundTest,
    ::testing::Combine(::testing::ValuesIn(SOUND_CASES), ::testing::Values(0, 8)),
    [](const ::testing::TestParamInfo<std::tuple<SoundCase, LONG>> &info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "_Looping" : "_Once");
    });

// A player library without the format query (waveOutOpen): the file goes to
// the player as it did before the question was asked, once it has a format
// and some sound; a file without sound still gives the built-in one.
TEST_F(AlarmTest, WithoutTheFormatQueryTheFileIsPlayed)
{
    const struct {
        const char *name;
        std::function<void()> write;
        bool fileCall;
    } cases[] = {
        {"unknown format", waveOf(format(0x7A21, 1, 8000, 8000, 1, 8, {})), true},
        {"pcm", waveOf(pcm(2, 44100, 16)), true},
        {"no sound", waveOf(pcm(1, 11025, 8), 0), false},
        {"no channels", waveOf(format(1, 0, 11025, 11025, 1, 8)), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        freshWorld();
        TempCurrentDirectory cwd;
        sim::setWaveOutExport(false);
        startProgram();
        c.write();
        clearLogs();

        playAlarm();

        const std::vector<sim::SoundRecord> &log = sim::soundLog();
        SCOPED_TRACE(describe(log));
        ASSERT_EQ(1u, log.size());
        EXPECT_EQ(c.fileCall ? "reminder.wav" : "", log[0].name);
        EXPECT_EQ((c.fileCall ? FILE_FLAGS : MEMORY_FLAGS) | LOOP, log[0].flags);
        EXPECT_EQ(0, sim::callCount("waveOutOpen"));
        expectNoFaults();
    }
}

// The format handed to the query is the file's own, its cbSize as the
// format's description needs it: none for PCM (which ignores it, and a
// 16-byte chunk lacks it), exactly the codec's bytes otherwise, and never
// the bytes of the chunk past them.
TEST_F(AlarmTest, TheQueryGetsTheFileFormat)
{
    auto with = [](std::vector<BYTE> b, std::initializer_list<BYTE> more) {
        b.insert(b.end(), more);
        return b;
    };
    std::vector<BYTE> bigExtra(3000);
    for (size_t i = 0; i < bigExtra.size(); ++i)
        bigExtra[i] = (BYTE)(i * 13);
    const std::vector<BYTE> pcm8 = pcm(1, 11025, 8);
    const struct {
        const char *name;
        std::vector<BYTE> chunk, queried;
    } cases[] = {
        {"16-byte PCM", pcm8, with(pcm8, {0, 0})},
        {"18-byte PCM", with(pcm8, {0, 0}), with(pcm8, {0, 0})},
        {"PCM with a stray cbSize", with(pcm8, {0x10, 0, 1, 2}), with(pcm8, {0, 0})},
        {"16-byte float", pcm(1, 48000, 32, 3), with(pcm(1, 48000, 32, 3), {0, 0})},
        {"IMA ADPCM", imaAdpcm(), imaAdpcm()},
        {"IMA ADPCM, chunk longer than its format", with(imaAdpcm(), {9, 9, 9}), imaAdpcm()},
        {"extensible", extensible(2, 44100, 16, 1), extensible(2, 44100, 16, 1)},
        {"codec of 3000 extra bytes", format(0x11, 1, 11025, 5588, 256, 4, bigExtra),
         format(0x11, 1, 11025, 5588, 256, 4, bigExtra)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        freshWorld();
        TempCurrentDirectory cwd;
        startProgram();
        writeReminder(riff({{"fmt ", c.chunk}, {"data", sound(512)}}));
        clearLogs();

        playAlarm();

        ASSERT_EQ(1u, sim::formatQueryLog().size());
        EXPECT_EQ(c.queried, sim::formatQueryLog()[0].format);
        expectNoFaults();
    }
}

// When the built-in sound is missing or refused there is no sound, but the
// alarm counts as playing and the focus has moved, so the next key still
// makes the stop call.
struct BuiltInFailure {
    const char *name;
    std::function<void()> inject;
    int freeCalls;
    int memoryPlays;
};

void PrintTo(const BuiltInFailure &c, std::ostream *os) { *os << c.name; }

const BuiltInFailure BUILT_IN_FAILURES[] = {
    {"NotFound", [] { sim::fail("FindResourceA", "111"); }, 0, 0},
    {"NotLoaded", [] { sim::fail("LoadResource"); }, 0, 0},
    {"NotLocked", [] { sim::fail("LockResource"); }, 1, 0},
    {"PlayerRefuses", [] { sim::setSoundResult(sim::SoundKind::Memory, FALSE); }, 1, 1},
};

class BuiltInFailureTest : public ProgramTest,
                           public ::testing::WithParamInterface<BuiltInFailure> {};

TEST_P(BuiltInFailureTest, AlarmStillCountsAsPlaying)
{
    TempCurrentDirectory cwd;
    startProgram();
    clearLogs();
    GetParam().inject();
    SetFocus(button(CMD_RESET));
    clearLogs();

    playAlarm();

    EXPECT_EQ(1, app.alarmPlaying);
    EXPECT_EQ(app.displayWindow, sim::focus());
    EXPECT_EQ((size_t)GetParam().memoryPlays, sim::soundLog().size());
    EXPECT_EQ(GetParam().freeCalls, sim::freeResourceCalls());

    pressAndHandle('7');
    ASSERT_FALSE(sim::soundLog().empty());
    EXPECT_TRUE(isStop(sim::soundLog().back()));
    EXPECT_EQ(0, app.alarmPlaying);
}

INSTANTIATE_TEST_SUITE_P(Failures, BuiltInFailureTest, ::testing::ValuesIn(BUILT_IN_FAILURES),
                         [](const ::testing::TestParamInfo<BuiltInFailure> &info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// The commands and the tick that play it.

// "Test Alarm" from the menu, with "Loop Alarm" toggled between: the menu's
// check mark and the sound's loop bit follow the one flag.
TEST_F(AlarmTest, LoopAlarmDrivesCheckMarkAndSoundFlags)
{
    TempCurrentDirectory cwd;
    startProgram();
    clearLogs();
    UINT choice = 0;
    std::vector<UINT> loopItemFlags;
    sim::setMenuHandler([&](const sim::MenuRecord &m) {
        for (const sim::MenuItem &item : m.items)
            if (item.id == CMD_MENU_LOOP_ALARM)
                loopItemFlags.push_back(item.flags);
        return choice;
    });
    auto menuChoose = [&](UINT id) {
        choice = id;
        ASSERT_TRUE(sim::trayRightClick());
        sim::pump();
    };

    const LONG expected[] = {8, 0, 8};
    for (LONG loop : expected) {
        SCOPED_TRACE("loopFlag " + std::to_string(loop));
        clearLogs();
        loopItemFlags.clear();
        menuChoose(CMD_MENU_TEST_ALARM);
        ASSERT_EQ(1u, loopItemFlags.size());
        EXPECT_EQ(0x400u | (UINT)loop, loopItemFlags[0]);
        ASSERT_EQ(1u, sim::soundLog().size());
        EXPECT_EQ(MEMORY_FLAGS | (DWORD)loop, sim::soundLog()[0].flags);

        // Test again while it plays: stopped, then started from the beginning.
        clearLogs();
        menuChoose(CMD_MENU_TEST_ALARM);
        const std::vector<sim::SoundRecord> &log = sim::soundLog();
        SCOPED_TRACE(describe(log));
        ASSERT_EQ(2u, log.size());
        EXPECT_TRUE(isStop(log[0]));
        EXPECT_EQ(MEMORY_FLAGS | (DWORD)loop, log[1].flags);
        EXPECT_EQ(1, app.alarmPlaying);

        menuChoose(CMD_MENU_LOOP_ALARM);
        EXPECT_EQ(loop ^ 8, app.loopFlag);
        EXPECT_EQ(0, app.alarmPlaying);
    }
}

// The end of a countdown sets the tip first and then plays; a test alarm
// that still loops is replaced without a stop call.
TEST_F(AlarmTest, CountdownEndPlaysAfterTheTip)
{
    TempCurrentDirectory cwd;
    startProgram();
    clearLogs();
    app.resetValue = app.displayValue = 2000;
    command(CMD_START);
    command(CMD_MENU_TEST_ALARM);
    ASSERT_EQ(1, app.alarmPlaying);
    clearLogs();

    sim::advance(3000);

    EXPECT_EQ(0, app.running);
    EXPECT_EQ(1, app.alarmPlaying);
    const std::vector<std::string> order = callsAmong({"Shell_NotifyIconA", "PlaySoundA"});
    EXPECT_EQ((std::vector<std::string>{"Shell_NotifyIconA", "PlaySoundA"}), order);
    ASSERT_EQ(1u, sim::soundLog().size());
    EXPECT_EQ(MEMORY_FLAGS | LOOP, sim::soundLog()[0].flags);
    std::vector<sim::TrayRecord> tips = trayCalls(NIM_MODIFY);
    ASSERT_EQ(1u, tips.size());
    EXPECT_STREQ("Orvane\n  is OFF", tips[0].data.szTip);
}

// The player comes from the system folder only, whatever DLL search the
// system has: the search update, none (the search flags refused), or none
// with unknown flags dropped unseen (a load by name then searches the
// program's folder first). The stand-in reports any load that searches the
// program's folder. With no player the alarm is silent and the program goes on.
TEST_F(AlarmTest, PlayerFromTheSystemFolderOnly)
{
    const struct {
        const char *name;
        sim::DllSearch system;
        bool playerLoads;
        bool noSystemFolder = false;
    } cases[] = {
        {"search update", sim::DllSearch::Update, true},
        {"search flags refused", sim::DllSearch::RejectsFlags, true},
        {"search flags ignored", sim::DllSearch::IgnoresFlags, true},
        {"no player", sim::DllSearch::Update, false},
        {"no player, search flags ignored", sim::DllSearch::IgnoresFlags, false},
        // Without the system folder's name nothing is loaded: not
        // "\\winmm.dll" from the root of the current drive.
        {"no system folder, search flags refused", sim::DllSearch::RejectsFlags, false, true},
        {"no system folder, search flags ignored", sim::DllSearch::IgnoresFlags, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        freshWorld();
        TempCurrentDirectory cwd;
        sim::setDllSearch(c.system);
        sim::setPlayerLoads(c.playerLoads || c.noSystemFolder);  // there, but not found
        if (c.noSystemFolder)
            sim::fail("GetSystemDirectoryA");
        startProgram();
        std::vector<std::string> loadedFrom;
        for (const sim::LibraryLoad &load : sim::libraryLoadLog())
            if (load.loaded)
                loadedFrom.push_back(load.folder);
        EXPECT_EQ(c.playerLoads ? std::vector<std::string>{"C:\\Windows\\system32"}
                                : std::vector<std::string>{},
                  loadedFrom);
        expectNoFaults();
        clearLogs();

        playAlarm();
        EXPECT_EQ(1, app.alarmPlaying);
        ASSERT_EQ(c.playerLoads ? 1u : 0u, sim::soundLog().size());
        if (c.playerLoads) {
            EXPECT_EQ(MEMORY_FLAGS | LOOP, sim::soundLog()[0].flags);
        }
        pressAndHandle('7');
        EXPECT_EQ(0, app.alarmPlaying);
        EXPECT_EQ(c.playerLoads ? 2u : 0u, sim::soundLog().size());
        expectNoFaults();
    }
}

}  // namespace
