#include "sound_lab/pulse_server.hpp"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace termdemo::test {

namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

constexpr auto START_LIMIT = 20s;
constexpr const char* SINK = "termdemo";

std::string make_temp_dir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "termdemo-pulse-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The environment of the test, with HOME and XDG_RUNTIME_DIR replaced.
std::vector<std::string> server_environment(const std::vector<std::string>& ours) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (text.starts_with("HOME=") || text.starts_with("XDG_RUNTIME_DIR=")) continue;
        entries.push_back(text);
    }
    entries.insert(entries.end(), ours.begin(), ours.end());
    return entries;
}

pa_sample_spec track_format() {
    return {PA_SAMPLE_FLOAT32LE, 44'100, 1};
}

} // namespace

PulseServer::PulseServer() : root_(make_temp_dir()) {
    std::filesystem::create_directories(root_ + "/run");
    std::filesystem::permissions(root_ + "/run", std::filesystem::perms::owner_all);
    std::filesystem::create_directories(root_ + "/home");
    std::ofstream(root_ + "/home/.asoundrc") << "pcm.!default { type pulse }\n"
                                                "ctl.!default { type pulse }\n";

    const std::string sink = std::string("module-null-sink sink_name=") + SINK +
                             " format=float32le rate=44100 channels=1";
    const std::vector<std::string> args = {"pulseaudio",
                                           "--system=false",
                                           "--daemonize=no",
                                           "-n",
                                           "--exit-idle-time=-1",
                                           "--log-target=stderr",
                                           "-L",
                                           "module-native-protocol-unix",
                                           "-L",
                                           sink,
                                           "-L",
                                           "module-always-sink"};
    const std::vector<std::string> env = server_environment(environment());
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : env)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    const std::string log = root_ + "/server.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int spawned =
        ::posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        pid_ = -1;
        failure_ = "the sound server could not be started (pulseaudio: " +
                   std::string(std::strerror(spawned)) + "); `make deps` installs it";
        return;
    }

    // Ready once a client can connect.
    const auto deadline = steady_clock::now() + START_LIMIT;
    for (;;) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            failure_ = "the sound server exited at start; its log:\n" + read_text(log);
            return;
        }
        int error = 0;
        const pa_sample_spec format = track_format();
        pa_simple* probe = pa_simple_new(address().c_str(), "termdemo-test", PA_STREAM_RECORD,
                                         (std::string(SINK) + ".monitor").c_str(), "probe", &format,
                                         nullptr, nullptr, &error);
        if (probe != nullptr) {
            pa_simple_free(probe);
            return;
        }
        if (steady_clock::now() > deadline) {
            failure_ = "the sound server took no connection (" + std::string(pa_strerror(error)) +
                       "); its log:\n" + read_text(log);
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
}

PulseServer::~PulseServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        const auto deadline = steady_clock::now() + 5s;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::vector<std::string> PulseServer::environment() const {
    return {"HOME=" + root_ + "/home", "XDG_RUNTIME_DIR=" + root_ + "/run"};
}

std::string PulseServer::address() const {
    return "unix:" + root_ + "/run/pulse/native";
}

steady_clock::time_point PulseRecording::time_of(std::size_t index) const {
    const auto read = std::upper_bound(reads.begin(), reads.end(), index,
                                       [](std::size_t i, const Read& r) { return i < r.end; });
    if (read == reads.end()) return reads.empty() ? steady_clock::time_point{} : reads.back().at;
    const auto after = static_cast<std::int64_t>(read->end - 1 - index);
    return read->at - read->latency - std::chrono::nanoseconds(after * 1'000'000'000 / 44'100);
}

struct PulseRecorder::Stream {
    pa_simple* pa = nullptr;
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> size{0};
    std::mutex mutex;
    PulseRecording recording;
    ~Stream() {
        if (pa != nullptr) pa_simple_free(pa);
    }
};

PulseRecorder::PulseRecorder(const PulseServer& server) : stream_(std::make_unique<Stream>()) {
    if (!server.failure().empty()) {
        failure_ = "no sound server to record from";
        return;
    }
    const pa_sample_spec format = track_format();
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(READ_SAMPLES * sizeof(float));
    int error = 0;
    stream_->pa = pa_simple_new(server.address().c_str(), "termdemo-test", PA_STREAM_RECORD,
                                (std::string(SINK) + ".monitor").c_str(), "monitor", &format,
                                nullptr, &attr, &error);
    if (stream_->pa == nullptr) {
        failure_ = "cannot record the sink's monitor: " + std::string(pa_strerror(error));
        return;
    }
    thread_ = std::thread([this] { run(); });
}

PulseRecorder::~PulseRecorder() {
    stream_->stopping = true;
    if (thread_.joinable()) thread_.join();
}

void PulseRecorder::run() {
    std::vector<float> chunk(READ_SAMPLES);
    while (!stream_->stopping) {
        int error = 0;
        if (pa_simple_read(stream_->pa, chunk.data(), chunk.size() * sizeof(float), &error) < 0) {
            return;
        }
        const steady_clock::time_point at = steady_clock::now();
        const pa_usec_t latency = pa_simple_get_latency(stream_->pa, &error);
        const std::lock_guard lock(stream_->mutex);
        PulseRecording& recording = stream_->recording;
        recording.samples.insert(recording.samples.end(), chunk.begin(), chunk.end());
        recording.reads.push_back({recording.samples.size(), at,
                                   std::chrono::microseconds(static_cast<std::int64_t>(latency))});
        stream_->size = recording.samples.size();
    }
}

std::size_t PulseRecorder::size() const {
    return stream_->size;
}

bool PulseRecorder::wait_for(std::size_t samples, std::chrono::seconds limit) const {
    const auto deadline = steady_clock::now() + limit;
    while (size() < samples) {
        if (steady_clock::now() > deadline || !failure_.empty()) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

PulseRecording PulseRecorder::stop() {
    stream_->stopping = true;
    if (thread_.joinable()) thread_.join();
    const std::lock_guard lock(stream_->mutex);
    return std::move(stream_->recording);
}

} // namespace termdemo::test
