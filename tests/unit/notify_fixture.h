// A started program in a fresh stand-in world, for the alarm, tray,
// settings and about box tests.
#ifndef ORVANE_NOTIFY_FIXTURE_H
#define ORVANE_NOTIFY_FIXTURE_H

#include <gtest/gtest.h>

#include <sim.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/app.h"
#include "notify/notify.h"
#include "res/resource_ids.h"

namespace notify_test {

inline const char *const SETTINGS_KEY = "Software\\Pomvale\\Orvane";

inline std::vector<BYTE> readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The built-in tone as the generator wrote it.
inline const std::vector<BYTE> &committedAlarmWave()
{
    static const std::vector<BYTE> bytes =
        readBytes(std::string(ORVANE_ROOT) + "/res/generated/alarm.wav");
    return bytes;
}

inline void writeBytes(const std::string &path, const std::vector<BYTE> &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
}

// Runs the test in a fresh, empty current directory, where the alarm looks
// for reminder.wav.
class TempCurrentDirectory {
public:
    TempCurrentDirectory()
    {
        previous_ = std::filesystem::current_path();
        char pattern[] = "/tmp/orvane-notify-XXXXXX";
        const char *made = mkdtemp(pattern);
        if (made == nullptr) {
            ADD_FAILURE() << "mkdtemp failed";
            return;
        }
        dir_ = made;
        std::filesystem::current_path(dir_);
    }
    ~TempCurrentDirectory()
    {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ignored);
    }
    TempCurrentDirectory(const TempCurrentDirectory &) = delete;
    TempCurrentDirectory &operator=(const TempCurrentDirectory &) = delete;

private:
    std::filesystem::path previous_, dir_;
};

// A command as the platform delivers it: posted to the main window.
inline void command(UINT id, WORD code = 0)
{
    PostMessageA(app.mainWindow, WM_COMMAND, MAKEWPARAM(id, code), 0);
    sim::pump();
}

inline HWND button(int id) { return sim::findChild(app.mainWindow, id); }

inline void clickButton(int id)
{
    sim::clickButton(button(id));
    sim::pump();
}

// The alarm as a finished countdown leaves it: playing, then the logs
// cleared so that only what follows is seen.
inline void alarmSounding()
{
    playAlarm();
    sim::pump();
    ASSERT_EQ(1, app.alarmPlaying);
    sim::clearLogs();
}

inline std::vector<sim::TrayRecord> trayCalls(DWORD message)
{
    std::vector<sim::TrayRecord> out;
    for (const sim::TrayRecord &r : sim::trayLog())
        if (r.message == message)
            out.push_back(r);
    return out;
}

// Names of the program's calls, in order, keeping only those listed.
inline std::vector<std::string> callsAmong(const std::vector<std::string> &names)
{
    std::vector<std::string> out;
    for (const char *call : sim::callTrace())
        for (const std::string &n : names)
            if (n == call)
                out.push_back(n);
    return out;
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::reset();
        app = AppState();
    }

    void TearDown() override
    {
        for (const std::string &f : sim::faults())
            ADD_FAILURE() << "stand-in fault: " << f;
    }

    // Start-up as WinMain runs it, then the first messages (activation,
    // paints) are handled. Logs start empty afterwards.
    void start()
    {
        ASSERT_EQ(1, initInstance(sim::appInstance()));
        sim::pump();
        sim::clearLogs();
    }
};

} // namespace notify_test

#endif
