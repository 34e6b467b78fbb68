// Every way out of a run, with every kind of sound behind it: the program in a pseudo-terminal
// is quit, terminated, hung up on, or left to the end of the track (reached with key 7), while
// it plays to nothing, to a file, to a real sound server that is stopped mid-run, or to a
// server that takes the connection and never answers; and the signals again on a terminal
// that has stopped reading (the only ways out left there: the demo waits on the terminal).
// However the sound and the terminal behave, the run ends within its bound with the terminal's
// mode as it was, and says what happened.
#include "audio/device_thread.hpp"
#include "core/song_length.hpp"
#include "platform/demo_clock.hpp"
#include "platform/terminal.hpp"
#include "sound_lab/pulse_server.hpp"
#include "support/pty_harness.hpp"
#include "support/session_bytes.hpp"
#include "support/silent_sound_server.hpp"
#include "support/sound_file_device.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace termdemo {
namespace {

using namespace std::chrono_literals;
using test::ExitStatus;
using test::PtyProcess;
using test::PulseServer;
using test::same_mode;
using test::SilentSoundServer;
using test::SoundFileDevice;
using Seconds = std::chrono::duration<double>;
using SteadyClock = std::chrono::steady_clock;

constexpr std::string_view FIRST_FRAME = "\x1b[1;1H";
const std::string INTERRUPTED = "interrupted \u2014 terminal restored.\n";
const std::string NO_DEVICE_HEAD = "warning: no audio output device (";
const std::string NO_DEVICE_TAIL = "); running visual-only.\n";
const std::string SILENT_OPEN =
    NO_DEVICE_HEAD + "the device did not answer within a second" + NO_DEVICE_TAIL;
const std::string GIVEN_UP = "warning: the audio device stopped answering; sound given up.\n";

enum class WayOut { Quit, Terminate, HangUp, EndOfTrack };
enum class Sound { None, File, StoppedServer, SilentServer };
enum class Reading { Reads, Stopped };

// Whatever the row's sound needs, and the program's environment for it.
class SoundBehind {
  public:
    explicit SoundBehind(Sound sound) : sound_(sound) {
        switch (sound) {
        case Sound::None:
            file_.emplace(SoundFileDevice::Kind::missing_card);
            environment_ = file_->environment();
            break;
        case Sound::File:
            file_.emplace(SoundFileDevice::Kind::float_samples);
            environment_ = file_->environment();
            break;
        case Sound::StoppedServer:
            server_.emplace();
            failure_ = server_->failure();
            environment_ = server_->environment();
            break;
        case Sound::SilentServer:
            silent_.emplace();
            failure_ = silent_->failure();
            environment_ = silent_->environment();
            break;
        }
    }
    ~SoundBehind() {
        if (stopped_) ::kill(server_->pid(), SIGCONT);
    }
    SoundBehind(const SoundBehind&) = delete;
    SoundBehind& operator=(const SoundBehind&) = delete;

    [[nodiscard]] const std::string& failure() const { return failure_; }
    [[nodiscard]] const std::vector<std::string>& environment() const { return environment_; }

    // What happens to the sound in the middle of the run: a server stops answering.
    void mid_run() {
        if (sound_ != Sound::StoppedServer) return;
        stopped_ = ::kill(server_->pid(), SIGSTOP) == 0;
        ASSERT_TRUE(stopped_) << "the sound server could not be stopped";
    }

  private:
    Sound sound_;
    std::optional<SoundFileDevice> file_;
    std::optional<PulseServer> server_;
    std::optional<SilentSoundServer> silent_;
    std::string failure_;
    std::vector<std::string> environment_;
    bool stopped_ = false;
};

struct Row {
    WayOut way;
    Sound sound;
    Reading terminal = Reading::Reads;
};

const char* name_of(WayOut way) {
    switch (way) {
    case WayOut::Quit:
        return "Quit";
    case WayOut::Terminate:
        return "Terminate";
    case WayOut::HangUp:
        return "HangUp";
    case WayOut::EndOfTrack:
        return "EndOfTrack";
    }
    return "";
}

const char* name_of(Sound sound) {
    switch (sound) {
    case Sound::None:
        return "NoDevice";
    case Sound::File:
        return "FileDevice";
    case Sound::StoppedServer:
        return "StoppedServer";
    case Sound::SilentServer:
        return "SilentServer";
    }
    return "";
}

// How the row's run ends, and how soon after the way out was taken.
ExitStatus expected_status(WayOut way) {
    switch (way) {
    case WayOut::Terminate:
        return ExitStatus::killed_by(SIGTERM);
    case WayOut::HangUp:
        return ExitStatus::killed_by(SIGHUP);
    case WayOut::Quit:
    case WayOut::EndOfTrack:
        break;
    }
    return ExitStatus::exited(0);
}

// A normal end may wait up to 5 s for a slow terminal, and a sound that is waited for
// waits as long as it hangs. No way out here waits for either: a signal restores at once
// (within 0.2 s for a terminal that reads nothing), and the end of a run gives the sound
// 0.3 s (END_PATIENCE) at most. So each bound lies well under those 5 s, and well over what
// a busy machine or the sanitizers add to the moment a way out takes.
constexpr Seconds PROMPTLY = 2.5s;

Seconds bound(const Row& row) {
    const Seconds after_seven = DEMO_LENGTH - seek_target(82.28571319580078f);
    if (row.way == WayOut::EndOfTrack) return after_seven + PROMPTLY;
    return PROMPTLY;
}

// Standard error after the warning a run without a device starts with: the lines kept for
// after the restore (a normal end prints them; a signal ends the process before), then the
// way the run ended.
std::string expected_after_start(const Row& row) {
    if (row.way == WayOut::Terminate || row.way == WayOut::HangUp) return "";
    std::string text;
    if (row.sound == Sound::SilentServer) text += SILENT_OPEN;
    if (row.sound == Sound::StoppedServer) text += GIVEN_UP;
    if (row.way == WayOut::Quit) text += INTERRUPTED;
    return text;
}

class WaysOut : public testing::TestWithParam<Row> {};

TEST_P(WaysOut, EndWithinTheirBoundWithTheTerminalRestored) {
    const Row row = GetParam();
    SoundBehind sound(row.sound);
    ASSERT_EQ(sound.failure(), "") << "the row's sound could not be set up";

    PtyProcess demo = PtyProcess::run({TERMDEMO_BINARY}, {.environment = sound.environment()});
    ASSERT_TRUE(demo.read_until_contains(ENTER_ALTERNATE_SCREEN));
    const auto entered = SteadyClock::now();
    ASSERT_TRUE(demo.read_until_contains(FIRST_FRAME, 10s));
    EXPECT_LT(Seconds(SteadyClock::now() - entered), 2s) << "the first frame waited for the sound";
    ASSERT_TRUE(demo.keeps_running_for(1s));

    sound.mid_run();
    const std::size_t before = demo.output().size();
    ASSERT_TRUE(demo.keeps_running_for(700ms));
    EXPECT_GT(demo.output().size(), before + 1000) << "the picture stopped with the sound";

    if (row.terminal == Reading::Stopped) {
        // The plasma changes every cell in every frame: the terminal's queue is full at once.
        const std::size_t mark = demo.output().size();
        demo.send("2");
        ASSERT_TRUE(
            demo.read_until([&](std::string_view out) { return out.size() > mark + 100000; }));
        ASSERT_FALSE(demo.ends_unread_within(1s)) << "the demo ended by itself";
    }

    const auto taken = SteadyClock::now();
    switch (row.way) {
    case WayOut::Quit:
        demo.send("q");
        break;
    case WayOut::Terminate:
        demo.kill(SIGTERM);
        break;
    case WayOut::HangUp:
        demo.kill(SIGHUP);
        break;
    case WayOut::EndOfTrack:
        demo.send("7");
        break;
    }
    if (row.terminal == Reading::Stopped) {
        EXPECT_TRUE(demo.ends_unread_within(5s))
            << "still running on a terminal that reads nothing";
    }
    const ExitStatus status = demo.wait(60s);
    const Seconds took = SteadyClock::now() - taken;

    EXPECT_EQ(status, expected_status(row.way));
    EXPECT_LE(took, bound(row));
    if (row.way == WayOut::EndOfTrack) {
        EXPECT_GE(took, bound(row) - PROMPTLY) << "ended early";
    }
    EXPECT_TRUE(same_mode(demo.mode_before(), demo.mode_now()));

    std::string errors = demo.error_output();
    if (row.sound == Sound::None) {
        ASSERT_TRUE(errors.starts_with(NO_DEVICE_HEAD)) << errors;
        const std::size_t end = errors.find(NO_DEVICE_TAIL);
        ASSERT_NE(end, std::string::npos) << errors;
        errors.erase(0, end + NO_DEVICE_TAIL.size());
    }
    EXPECT_EQ(errors, expected_after_start(row));
}

std::vector<Row> all_rows() {
    constexpr Sound SOUNDS[] = {Sound::None, Sound::File, Sound::StoppedServer,
                                Sound::SilentServer};
    std::vector<Row> rows;
    for (const WayOut way : {WayOut::Quit, WayOut::Terminate, WayOut::HangUp, WayOut::EndOfTrack}) {
        for (const Sound sound : SOUNDS)
            rows.push_back({way, sound});
    }
    for (const WayOut way : {WayOut::Terminate, WayOut::HangUp}) {
        for (const Sound sound : SOUNDS)
            rows.push_back({way, sound, Reading::Stopped});
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, WaysOut, testing::ValuesIn(all_rows()),
                         [](const testing::TestParamInfo<Row>& info) {
                             const char* terminal =
                                 info.param.terminal == Reading::Stopped ? "_Unread" : "";
                             return std::string(name_of(info.param.way)) + "_" +
                                    name_of(info.param.sound) + terminal;
                         });

// The sound's thread of a running program, found by its name; 0 when there is none.
pid_t sound_thread_of(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        if (name == DEVICE_THREAD_NAME) return std::stoi(task.path().filename());
    }
    return 0;
}

// A crash on the sound's thread, not the main one, still restores the terminal before the
// process dies of it: the thread keeps the crash signals and has a signal stack of its own.
// (Under AddressSanitizer the process dies only after the sanitizer's report, and the main
// thread may draw meanwhile; the restore is then not the last thing written.)
TEST(WaysOutOfTheSoundThread, ACrashThereRestoresTheTerminal) {
    const SoundFileDevice device;
    PtyProcess demo = PtyProcess::run({TERMDEMO_BINARY}, {.environment = device.environment()});
    ASSERT_TRUE(demo.read_until_contains(FIRST_FRAME));
    const pid_t thread = sound_thread_of(demo.pid());
    ASSERT_NE(thread, 0) << "no sound thread";
    const std::size_t mark = demo.output().size();
    ASSERT_EQ(::syscall(SYS_tgkill, demo.pid(), thread, SIGSEGV), 0);
    EXPECT_EQ(demo.wait(), test::death_by(SIGSEGV));
    const std::string& restore = test::EMERGENCY_RESTORE_BYTES;
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_NE(demo.output().find(restore, mark), std::string::npos);
#else
    EXPECT_TRUE(std::string_view(demo.output()).substr(mark).ends_with(restore));
#endif
    EXPECT_TRUE(same_mode(demo.mode_before(), demo.mode_now()));
}

} // namespace
} // namespace termdemo
