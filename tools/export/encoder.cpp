#include "export/encoder.hpp"

#include "core/write_all.hpp"
#include "export/unfinished_file.hpp"
#include "platform/signals_held.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace termdemo {

namespace {

static_assert(std::endian::native == std::endian::little, "samples go out as f32le");

// The H.264 quality: at CRF 16 the plasma's pixels differ from the lossless export by 1.4 levels
// on average and at most 9 (CRF 10: 1.3 and 5; CRF 20: 1.5 and 13), so its slow gradients keep
// their steps and show no banding; preset veryfast records the whole demo in 1.1 to 1.5 times
// its running time on two busy cores (tools/measure-video.sh).
constexpr const char* H264_CRF = "16";
constexpr const char* H264_PRESET = "veryfast";
constexpr std::size_t LOG_LINES_SHOWN = 12;

[[noreturn]] void throw_system_error(const char* what) {
    throw std::system_error(errno, std::system_category(), what);
}

void close_fd(int& fd) noexcept {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// In the child: the pipes and the log become ffmpeg's standard streams and its fd 3, then
// ffmpeg runs. Every source is first moved above the targets, so that none is overwritten
// before it has been moved.
[[noreturn]] void exec_encoder(char* const* argv, pid_t parent, int video, int audio, int log) {
    // ffmpeg dies with us, even of SIGKILL.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    ::setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    std::signal(SIGPIPE, SIG_DFL);
    const int high_video = ::fcntl(video, F_DUPFD_CLOEXEC, 10);
    const int high_audio = ::fcntl(audio, F_DUPFD_CLOEXEC, 10);
    const int high_log = ::fcntl(log, F_DUPFD_CLOEXEC, 10);
    ::dup2(high_video, STDIN_FILENO);
    ::dup2(high_log, STDOUT_FILENO);
    ::dup2(high_log, STDERR_FILENO);
    ::dup2(high_audio, 3);
    ::execv(argv[0], argv);
    ::_exit(127);
}

// The arguments ffmpeg is started with.
std::vector<std::string> encoder_arguments(const EncoderSettings& s) {
    std::vector<std::string> args = {
        s.program, "-hide_banner", "-nostdin", "-nostats", "-loglevel", "error",
        // the picture on standard input, the sound on fd 3
        "-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size",
        std::to_string(s.width) + "x" + std::to_string(s.height), "-framerate",
        std::to_string(s.fps), "-i", "pipe:0", "-f", "f32le", "-ar", "44100", "-ac", "1", "-i",
        "pipe:3", "-map", "0:v:0", "-map", "1:a:0"};
    if (s.lossless) {
        // Every pixel in planar RGB, every sample as a float.
        args.insert(args.end(), {"-c:v", "ffv1", "-level", "3", "-pix_fmt", "gbrp", "-c:a",
                                 "pcm_f32le", "-f", "matroska"});
    } else {
        // BT.709, as players take HD video to be; the index at the front for streaming.
        const char* const to_yuv = "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p";
        args.insert(args.end(), {"-vf", to_yuv});
        args.insert(args.end(), {"-c:v", "libx264", "-preset", H264_PRESET, "-crf", H264_CRF});
        args.insert(args.end(),
                    {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"});
        args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k"});
        args.insert(args.end(), {"-movflags", "+faststart", "-f", "mp4"});
    }
    args.insert(args.end(), {"-y", s.output});
    return args;
}

} // namespace

std::optional<std::string> find_ffmpeg() {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const std::size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        const std::string candidate = (dir.empty() ? "." : std::string(dir)) + "/ffmpeg";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) return std::nullopt;
        dirs.remove_prefix(colon + 1);
    }
}

Encoder::Encoder(const EncoderSettings& settings, std::span<const float> samples) {
    int video_pipe[2];
    int audio_pipe[2];
    if (::pipe2(video_pipe, O_CLOEXEC) != 0) throw_system_error("pipe");
    video_ = video_pipe[1];
    if (::pipe2(audio_pipe, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(video_pipe[0]);
        close_fd(video_);
        throw std::system_error(error, std::system_category(), "pipe");
    }
    audio_ = audio_pipe[1];
    log_ = ::memfd_create("ffmpeg-log", MFD_CLOEXEC);
    const std::vector<std::string> args = encoder_arguments(settings);
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    if (log_ >= 0) pid_ = ::fork();
    if (pid_ == 0) exec_encoder(argv.data(), parent, video_pipe[0], audio_pipe[0], log_);
    const int error = errno;
    ::close(video_pipe[0]);
    ::close(audio_pipe[0]);
    if (pid_ < 0) {
        stop();
        throw std::system_error(error, std::system_category(), "starting ffmpeg");
    }
    try {
        // The sound thread leaves the termination signals to the main thread.
        const SignalsHeld held(TERMINATION_SIGNALS);
        audio_thread_ = std::thread([this, samples] { write_samples(samples); });
    } catch (...) {
        stop();
        throw;
    }
}

Encoder::~Encoder() {
    stop();
}

void Encoder::write_samples(std::span<const float> samples) noexcept {
    const std::string_view bytes(reinterpret_cast<const char*>(samples.data()),
                                 samples.size_bytes());
    sound_error_ = write_all(audio_, bytes); // read after the thread is joined
    close_fd(audio_);
}

std::error_code Encoder::write_frame(std::span<const unsigned char> rgb) {
    const std::string_view bytes(reinterpret_cast<const char*>(rgb.data()), rgb.size());
    if (const int error = write_all(video_, bytes)) {
        if (picture_error_ == 0) picture_error_ = error;
        return {error, std::system_category()};
    }
    return {};
}

void Encoder::stop() noexcept {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    close_fd(video_);
    if (audio_thread_.joinable()) audio_thread_.join();
    close_fd(audio_);
    if (pid_ > 0) {
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    close_fd(log_);
}

std::optional<std::string> Encoder::finish(const std::function<void()>& before_reap) {
    close_fd(video_);
    if (audio_thread_.joinable()) audio_thread_.join();
    siginfo_t ended{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
    before_reap();
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(pid_, &status, 0);
    } while (done < 0 && errno == EINTR);
    pid_ = -1;
    std::optional<std::string> failure;
    if (done < 0) {
        failure = std::string("waiting for ffmpeg: ") + std::strerror(errno);
    } else if (WIFSIGNALED(status)) {
        failure = "ffmpeg was killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
                  ::strsignal(WTERMSIG(status)) + ")";
    } else if (WEXITSTATUS(status) != 0) {
        failure = "ffmpeg failed with exit status " + std::to_string(WEXITSTATUS(status));
    }
    if (failure) {
        const std::string lines = last_lines();
        if (!lines.empty()) *failure += "; ffmpeg's last lines:\n" + lines;
    } else if (picture_error_ != 0) {
        // ffmpeg ended well, but without all of the picture or the sound.
        failure = std::string("writing the picture to ffmpeg: ") + std::strerror(picture_error_);
    } else if (sound_error_ != 0) {
        failure = std::string("writing the sound to ffmpeg: ") + std::strerror(sound_error_);
    }
    close_fd(log_);
    return failure;
}

std::string Encoder::last_lines() const {
    std::string text;
    char chunk[4096];
    ssize_t n;
    for (off_t at = 0; (n = ::pread(log_, chunk, sizeof chunk, at)) > 0; at += n)
        text.append(chunk, static_cast<std::size_t>(n));
    std::vector<std::string_view> lines;
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        if (end > 0) lines.push_back(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    std::string shown;
    const std::size_t first = lines.size() > LOG_LINES_SHOWN ? lines.size() - LOG_LINES_SHOWN : 0;
    for (std::size_t i = first; i < lines.size(); ++i)
        shown += (i == first ? "  " : "\n  ") + std::string(lines[i]);
    return shown;
}

} // namespace termdemo
