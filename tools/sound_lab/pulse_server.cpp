/*
 * Starts a PulseAudio daemon in a temporary root with one float32 mono 44,100 Hz null sink, and
 * records that sink's monitor. The constructor polls until a record stream on the monitor opens,
 * the daemon exits, or START_LIMIT passes. PulseRecorder opens a blocking pa_simple stream on the
 * same monitor and hands it to a thread. The thread appends each read's samples, time and latency
 * to a shared SoundRecording under a mutex, and publishes the sample count atomically, so size()
 * needs no lock. stop() joins the thread before it moves the recording out.
 */
#include "sound_lab/pulse_server.hpp"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace termdemo::test {

namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

constexpr auto START_LIMIT = 20s;
constexpr const char* SINK = "termdemo";

// The one format that both the probe and the recorder ask for, the same as the sink's, so the
// server does no conversion.
pa_sample_spec track_format() {
    return {PA_SAMPLE_FLOAT32LE, 44'100, 1};
}

} // namespace

PulseServer::PulseServer() {
    const std::string& root = root_.path();
    std::filesystem::create_directories(root + "/run");
    // The native socket goes under <root>/run/pulse, inside a runtime folder only the owner can
    // use (0700).
    std::filesystem::permissions(root + "/run", std::filesystem::perms::owner_all);
    std::filesystem::create_directories(root + "/home");
    // Sends ALSA's default device in the private HOME to the pulse plugin, which reaches this
    // daemon through PULSE_SERVER.
    std::ofstream(root + "/home/.asoundrc") << "pcm.!default { type pulse }\n"
                                               "ctl.!default { type pulse }\n";

    // For example: "module-null-sink sink_name=termdemo format=float32le rate=44100 channels=1".
    const std::string sink = std::string("module-null-sink sink_name=") + SINK +
                             " format=float32le rate=44100 channels=1";
    // -n skips the default startup script, so only the three modules loaded with -L exist. An idle
    // time of -1 keeps the daemon alive with no clients, and its log goes to stderr, which
    // ServerProcess writes to server.log.
    daemon_.emplace(std::vector<std::string>{"pulseaudio", "--system=false", "--daemonize=no", "-n",
                                             "--exit-idle-time=-1", "--log-target=stderr", "-L",
                                             "module-native-protocol-unix", "-L", sink, "-L",
                                             "module-always-sink"},
                    server_environment(environment(), {"PULSE_SERVER"}), root + "/server.log");
    if (!daemon_->failure().empty()) {
        failure_ = "the sound server: " + daemon_->failure();
        return;
    }

    // Ready once a client can connect.
    const auto deadline = steady_clock::now() + START_LIMIT;
    // Each try opens a record stream on termdemo.monitor. Success means both the socket and the
    // sink exist. A failed try waits 50 ms before the next.
    for (;;) {
        if (!daemon_->running()) {
            failure_ = "the sound server exited at start; its log:\n" + daemon_->log();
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
        // The message carries the error from the last failed attempt.
        if (steady_clock::now() > deadline) {
            failure_ = "the sound server took no connection (" + std::string(pa_strerror(error)) +
                       "); its log:\n" + daemon_->log();
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
}

std::vector<std::string> PulseServer::environment() const {
    return {"HOME=" + root_.path() + "/home", "XDG_RUNTIME_DIR=" + root_.path() + "/run",
            "PULSE_SERVER=" + address()};
}

std::string PulseServer::address() const {
    return "unix:" + root_.path() + "/run/pulse/native";
}

struct PulseRecorder::Stream {
    pa_simple* pa = nullptr;
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> size{0};
    std::mutex mutex;
    SoundRecording recording;
    ~Stream() {
        if (pa != nullptr) pa_simple_free(pa);
    }
};

// When the server failed, there is no stream and no thread; stop() then returns an empty
// recording.
PulseRecorder::PulseRecorder(const PulseServer& server) : stream_(std::make_unique<Stream>()) {
    if (!server.failure().empty()) {
        failure_ = "no sound server to record from";
        return;
    }
    const pa_sample_spec format = track_format();
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // 441 float samples are 1764 bytes, 10 ms at 44,100 Hz, so the server sends data in fragments
    // the size of one read. A maxlength of -1 leaves the buffer size to the server.
    attr.fragsize = static_cast<std::uint32_t>(READ_SAMPLES * sizeof(float));
    int error = 0;
    stream_->pa = pa_simple_new(server.address().c_str(), "termdemo-test", PA_STREAM_RECORD,
                                (std::string(SINK) + ".monitor").c_str(), "monitor", &format,
                                nullptr, &attr, &error);
    if (stream_->pa == nullptr) {
        failure_ = "cannot record the sink's monitor: " + std::string(pa_strerror(error));
        return;
    }
    // The thread starts only after the stream opened; both the destructor and stop() join it.
    thread_ = std::thread([this] { run(); });
}

PulseRecorder::~PulseRecorder() {
    // The flag is checked between reads, so the join waits for the read in progress to fill its
    // 441 samples.
    stream_->stopping = true;
    if (thread_.joinable()) thread_.join();
}

// Each pass blocks until exactly READ_SAMPLES samples arrive, then stamps the time and asks for
// the latency. A failed read ends the thread; the samples already read stay.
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
        SoundRecording& recording = stream_->recording;
        recording.samples.insert(recording.samples.end(), chunk.begin(), chunk.end());
        // end is the count after this chunk; the third read, for example, has end 1323.
        recording.reads.push_back({recording.samples.size(), at,
                                   std::chrono::microseconds(static_cast<std::int64_t>(latency))});
        // Set after the append and under the lock, so size() never counts samples that are not in
        // the recording yet.
        stream_->size = recording.samples.size();
    }
}

std::size_t PulseRecorder::size() const {
    return stream_->size;
}

SoundRecording PulseRecorder::stop() {
    stream_->stopping = true;
    // Joining first means no read is half done and the thread no longer touches the recording when
    // it is moved out.
    if (thread_.joinable()) thread_.join();
    const std::lock_guard lock(stream_->mutex);
    return std::move(stream_->recording);
}

} // namespace termdemo::test
