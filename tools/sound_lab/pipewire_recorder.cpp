#include "sound_lab/pipewire_server.hpp"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <utility>
#include <vector>

namespace termdemo::test {

namespace {

using std::chrono::nanoseconds;
using std::chrono::steady_clock;

// The real-time priority PipeWire gives its own data threads.
constexpr int DATA_THREAD_PRIORITY = 88;

// The thread that takes the monitor's cycles runs at the server's own priority where the
// system allows it. At an ordinary priority, a busy machine makes it miss cycles; the graph
// then hands it a cycle's silence in place of one it dropped, two cycles later, which would
// read as a skip and a silence that the sink never played.
void run_in_real_time() {
    sched_param param{};
    param.sched_priority = std::min(DATA_THREAD_PRIORITY, sched_get_priority_max(SCHED_FIFO));
    (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

void init_pipewire() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

} // namespace

struct PipeWireRecorder::Stream {
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook listener{};
    bool stopped = false;

    mutable std::mutex mutex;
    std::atomic<std::size_t> size{0};
    SoundRecording recording;
    std::string failure;

    std::optional<std::uint64_t> ticks; // the graph's position after the last samples taken
    bool real_time = false;             // whether the data thread's priority has been set

    // The samples of the cycles since the last call (more than one when this thread was
    // late). The graph's clock (the monotonic clock) gives the cycle's start, when the sink
    // plays the cycle's first sample. When the graph moved on further than the samples taken,
    // the stream dropped some: the place is kept, so that it is not taken for a gap.
    static void on_process(void* data) {
        auto* self = static_cast<Stream*>(data);
        if (!std::exchange(self->real_time, true)) run_in_real_time();
        std::vector<float> taken;
        std::size_t last_count = 0;
        while (pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream)) {
            const spa_data& block = buffer->buffer->datas[0];
            if (block.data != nullptr && block.chunk != nullptr) {
                last_count = block.chunk->size / sizeof(float);
                const auto* samples = static_cast<const float*>(
                    SPA_PTROFF(block.data, block.chunk->offset % block.maxsize, void));
                taken.insert(taken.end(), samples, samples + last_count);
            }
            pw_stream_queue_buffer(self->stream, buffer);
        }
        if (taken.empty()) return;
        pw_time time{};
        pw_stream_get_time_n(self->stream, &time, sizeof time);
        const std::lock_guard lock(self->mutex);
        SoundRecording& recording = self->recording;
        if (self->ticks && time.ticks - *self->ticks > taken.size()) {
            recording.lost.push_back(recording.samples.size());
        }
        self->ticks = time.ticks;
        recording.samples.insert(recording.samples.end(), taken.begin(), taken.end());
        const auto last =
            nanoseconds(static_cast<std::int64_t>(last_count - 1) * 1'000'000'000 / recording.rate);
        recording.reads.push_back({recording.samples.size(),
                                   steady_clock::time_point(nanoseconds(time.now)) + last,
                                   nanoseconds(0)});
        self->size = recording.samples.size();
    }

    static void on_state_changed(void* data, pw_stream_state, pw_stream_state state,
                                 const char* error) {
        if (state != PW_STREAM_STATE_ERROR && state != PW_STREAM_STATE_UNCONNECTED) return;
        auto* self = static_cast<Stream*>(data);
        const std::lock_guard lock(self->mutex);
        if (self->failure.empty() && !self->stopped) {
            self->failure = std::string("the monitor's stream ended: ") +
                            (error != nullptr ? error : "disconnected");
        }
    }

    void close() {
        if (loop == nullptr) return;
        {
            const std::lock_guard lock(mutex);
            stopped = true;
        }
        pw_thread_loop_stop(loop);
        if (stream != nullptr) pw_stream_destroy(stream);
        if (core != nullptr) pw_core_disconnect(core);
        if (context != nullptr) pw_context_destroy(context);
        pw_thread_loop_destroy(loop);
        loop = nullptr;
    }
};

namespace {
const pw_stream_events STREAM_EVENTS = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = PipeWireRecorder::Stream::on_state_changed;
    events.process = PipeWireRecorder::Stream::on_process;
    return events;
}();
} // namespace

PipeWireRecorder::PipeWireRecorder(const PipeWireServer& server)
    : stream_(std::make_unique<Stream>()) {
    Stream& s = *stream_;
    if (!server.failure().empty()) {
        s.failure = "no sound server to record from";
        return;
    }
    init_pipewire();
    s.recording.rate = server.rate();
    s.loop = pw_thread_loop_new("termdemo-monitor", nullptr);
    s.context = pw_context_new(pw_thread_loop_get_loop(s.loop), nullptr, 0);
    pw_thread_loop_lock(s.loop);
    pw_thread_loop_start(s.loop);
    s.core = pw_context_connect(
        s.context, pw_properties_new(PW_KEY_REMOTE_NAME, server.socket().c_str(), nullptr), 0);
    if (s.core == nullptr) {
        pw_thread_loop_unlock(s.loop);
        s.failure = std::string("cannot connect to the private PipeWire: ") + std::strerror(errno) +
                    "\n" + server.logs();
        return;
    }
    s.stream =
        pw_stream_new(s.core, "termdemo-monitor",
                      pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY,
                                        "Capture", PW_KEY_MEDIA_ROLE, "Music", PW_KEY_TARGET_OBJECT,
                                        "termdemo", PW_KEY_STREAM_CAPTURE_SINK, "true", nullptr));
    pw_stream_add_listener(s.stream, &s.listener, &STREAM_EVENTS, &s);

    std::uint8_t pod_buffer[1024];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, pod_buffer, sizeof pod_buffer);
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = static_cast<std::uint32_t>(server.rate());
    info.channels = 1;
    info.position[0] = SPA_AUDIO_CHANNEL_MONO;
    const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    const int connected = pw_stream_connect(
        s.stream, PW_DIRECTION_INPUT, PW_ID_ANY,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                     PW_STREAM_FLAG_RT_PROCESS),
        params, 1);
    pw_thread_loop_unlock(s.loop);
    if (connected < 0) {
        s.failure = std::string("cannot record the sink's monitor: ") + std::strerror(-connected);
    }
}

PipeWireRecorder::~PipeWireRecorder() {
    stream_->close();
}

std::string PipeWireRecorder::failure() const {
    const std::lock_guard lock(stream_->mutex);
    return stream_->failure;
}

std::size_t PipeWireRecorder::size() const {
    return stream_->size;
}

SoundRecording PipeWireRecorder::stop() {
    stream_->close();
    const std::lock_guard lock(stream_->mutex);
    return std::move(stream_->recording);
}

} // namespace termdemo::test
