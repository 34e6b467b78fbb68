/*
 * Writes a program's output, or a recorded stream, to this terminal, recording each piece with the
 * moment it was written while Screenshots captures the window on its own thread. relay() runs the
 * program in a pseudo-terminal, polls its output and types the scene key and then the quit key on
 * timers; replay() feeds recorded chunks at their recorded pace, optionally cutting chosen frames
 * and holding the stream there. Both hand their bytes to a Passer, which splits writes at the
 * frame ends FrameEnds finds and logs each piece to the RecordingWriter.
 */
#include "tear_count/relay.hpp"

#include "core/write_all.hpp"
#include "tear_count/frame_ends.hpp"
#include "tear_count/recording.hpp"
#include "tear_count/screenshots.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace termdemo {

namespace {

using std::chrono::milliseconds;

// This terminal in raw mode for the tool's lifetime, as the demo would have it.
class RawTerminal {
  public:
    // When standard input is not a terminal, tcgetattr fails, active_ stays false and the
    // destructor restores nothing.
    RawTerminal() {
        if (::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        termios raw = saved_;
        ::cfmakeraw(&raw);
        active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    ~RawTerminal() {
        if (active_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

  private:
    termios saved_{};
    bool active_ = false;
};

winsize terminal_size() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
        throw std::runtime_error("the tool must run in a terminal");
    }
    return size;
}

// Passes bytes on to this terminal and records them. Each piece written ends at the latest
// where a frame ends, so that a frame is timed as taken once its own last byte is, not once
// bytes of the next frame that came in the same read are.
class Passer {
  public:
    Passer(RecordingWriter& writer, std::size_t cols) : writer_(writer), frames_(cols) {}

    // ends_ holds offsets in the whole stream passed so far, which is why each is measured against
    // offset_. Example: offset_ 100, 50 new bytes, ends {100, 120, 150}: 100 is skipped, pieces of
    // 20 and 30 bytes go out, and the last call gets an empty view and writes nothing. Every piece
    // carries the same paced_ns but its own write time.
    void pass(std::uint64_t paced_ns, std::string_view bytes) {
        ends_.clear();
        frames_.feed(bytes, ends_);
        for (const std::uint64_t end : ends_) {
            if (end <= offset_) continue; // it lay at the end of what went out before
            const auto part = static_cast<std::size_t>(end - offset_);
            write_piece(paced_ns, bytes.substr(0, part));
            bytes.remove_prefix(part);
        }
        write_piece(paced_ns, bytes);
    }

  private:
    void write_piece(std::uint64_t paced_ns, std::string_view piece) {
        if (piece.empty()) return;
        if (write_all(STDOUT_FILENO, piece) != 0) {
            throw std::runtime_error("the terminal went away");
        }
        // The write time is read only after write_all returns, so it marks when the terminal had
        // taken the piece.
        writer_.chunk({paced_ns, monotonic_ns(), std::string(piece)});
        offset_ += piece.size();
    }

    RecordingWriter& writer_;
    FrameEnds frames_;
    std::vector<std::uint64_t> ends_;
    std::uint64_t offset_ = 0;
};

// The chunks with every bracket of synchronized output taken out, each chunk keeping the
// rest of its bytes (a bracket split across two chunks included).
std::vector<Chunk> without_brackets(const std::vector<Chunk>& chunks) {
    // Joining the chunks lets find() see a bracket that straddles two chunks; the mask is indexed
    // by stream offset so each chunk can then be rebuilt byte by byte.
    std::string stream;
    for (const Chunk& chunk : chunks)
        stream += chunk.bytes;
    std::vector<bool> removed(stream.size(), false);
    for (const std::string_view bracket : {"\x1b[?2026h", "\x1b[?2026l"}) {
        for (std::size_t at = stream.find(bracket); at != std::string::npos;
             at = stream.find(bracket, at + bracket.size())) {
            std::fill_n(removed.begin() + static_cast<std::ptrdiff_t>(at), bracket.size(), true);
        }
    }
    std::vector<Chunk> kept;
    std::size_t offset = 0;
    for (const Chunk& chunk : chunks) {
        Chunk rest{chunk.paced_ns, chunk.written_ns, {}};
        for (std::size_t i = 0; i < chunk.bytes.size(); ++i, ++offset) {
            if (!removed[offset]) rest.bytes += chunk.bytes[i];
        }
        // A chunk left empty is still kept, so every chunk keeps its times and the replay's pacing
        // is unchanged.
        kept.push_back(std::move(rest));
    }
    return kept;
}

void type_key(int master, char key) {
    // A failed write is ignored, so the key is lost when the pseudo-terminal is gone.
    static_cast<void>(write_all(master, {&key, 1}));
}

} // namespace

int relay(const RelayPlan& plan) {
    try {
        winsize size = terminal_size();
        RecordingWriter writer(plan.recording, size.ws_col, size.ws_row);
        Screenshots screenshots(writer, STDOUT_FILENO, size.ws_col, size.ws_row);
        // Raw mode is entered last, so on any exit, exceptions included, it is restored before
        // Screenshots and the writer are destroyed.
        const RawTerminal raw;

        int master = -1;
        const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
        if (child < 0) throw std::runtime_error("no pseudo-terminal for the program");
        // In the child, error output is discarded; execv does no PATH search, so the first
        // argument must be a path, and 127 is the exit status when exec fails.
        if (child == 0) {
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, STDERR_FILENO);
            std::vector<char*> argv;
            for (const std::string& argument : plan.program)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }

        Passer passer(writer, size.ws_col);
        std::vector<char> buffer(1 << 16);
        bool started = false;
        auto key_at = std::chrono::steady_clock::time_point::max();
        auto quit_at = key_at;
        // The 10 ms poll timeout bounds how late the key, the screenshots and the quit come when
        // the program writes nothing.
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            // Order: first output, the scene key 1 s later, shots from 500 ms after the key, and
            // plan.length after the key the shots stop and 'q' is typed; each deadline is reset to
            // max so it fires once.
            if (started && now >= key_at) {
                type_key(master, plan.scene_key);
                screenshots.start({milliseconds(500), plan.shot_every, plan.shots});
                quit_at = now + plan.length;
                key_at = std::chrono::steady_clock::time_point::max();
            }
            if (now >= quit_at) {
                screenshots.stop();
                type_key(master, 'q');
                quit_at = std::chrono::steady_clock::time_point::max();
            }
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) continue;
            const ssize_t n = ::read(master, buffer.data(), buffer.size());
            if (n <= 0) break; // the program has ended and closed its terminal
            const std::uint64_t read_ns = monotonic_ns();
            if (!started) {
                started = true;
                key_at = std::chrono::steady_clock::now() + milliseconds(1000);
            }
            passer.pass(read_ns, {buffer.data(), static_cast<std::size_t>(n)});
        }
        screenshots.stop();
        ::close(master);
        int status = 0;
        ::waitpid(child, &status, 0);
        std::fprintf(stderr, "%zu screenshots\n", screenshots.taken());
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "termdemo-tear-count: %s\n", error.what());
        return 1;
    }
}

int replay(const ReplayPlan& plan) {
    try {
        const Recording source = read_recording(plan.source);
        const winsize size = terminal_size();
        if (size.ws_col != source.cols || size.ws_row != source.rows) {
            throw std::runtime_error("the terminal's size differs from the recording's");
        }
        RecordingWriter writer(plan.recording, source.cols, source.rows);
        Screenshots screenshots(writer, STDOUT_FILENO, source.cols, source.rows);
        const RawTerminal raw;

        // Where the torn frames are cut, in the whole stream. Torn frames are written without
        // the brackets of synchronized output, as a renderer without them would.
        // A frame held whole is held just after its end.
        std::vector<std::uint64_t> cuts;
        std::vector<Chunk> chunks = source.chunks;
        const bool tearing = plan.tear_every > 0;
        if (tearing || plan.pause_every > 0) {
            // Brackets are removed before the frame ends are found, so the cuts are offsets in the
            // stream as it will be written.
            if (tearing) chunks = without_brackets(chunks);
            FrameEnds frames(source.cols);
            std::vector<std::uint64_t> ends;
            std::string stream;
            for (const Chunk& chunk : chunks) {
                frames.feed(chunk.bytes, ends);
                stream += chunk.bytes;
            }
            frames.finish(ends);
            const std::size_t every = tearing ? plan.tear_every : plan.pause_every;
            // With every 3, the frames from ends[2] to ends[3], from ends[5] to ends[6], and so on
            // are chosen; a pause cuts at the frame's end, a tear at tearing_cut's offset from the
            // frame's start.
            for (std::size_t k = every; k < ends.size(); k += every) {
                const std::uint64_t start = ends[k - 1];
                const std::string_view frame(stream.data() + start, ends[k] - start);
                cuts.push_back(tearing ? start + tearing_cut(frame) : ends[k]);
            }
        }

        // The scene's key was typed 1 s into the recording.
        Passer passer(writer, source.cols);
        screenshots.start({milliseconds(1500), plan.shot_every, plan.shots});
        const std::uint64_t first_paced = chunks.empty() ? 0 : chunks[0].paced_ns;
        const std::uint64_t started = monotonic_ns();
        std::uint64_t offset = 0;
        std::size_t next_cut = 0;
        std::uint64_t held_ns = 0; // the stream's pace goes on after a hold
        for (const Chunk& chunk : chunks) {
            // Example: a chunk paced 2.0 s after the first, following holds totalling 0.4 s, is
            // due 2.4 s after the replay began; a late chunk is written at once.
            const std::uint64_t due = started + held_ns + (chunk.paced_ns - first_paced);
            const std::uint64_t now = monotonic_ns();
            if (due > now) std::this_thread::sleep_for(std::chrono::nanoseconds(due - now));
            std::string_view bytes = chunk.bytes;
            // A cut exactly at the chunk's end is taken here, leaving nothing to pass afterwards;
            // several cuts may fall in one chunk.
            while (next_cut < cuts.size() && cuts[next_cut] <= offset + bytes.size()) {
                const std::size_t part = static_cast<std::size_t>(cuts[next_cut] - offset);
                passer.pass(chunk.paced_ns, bytes.substr(0, part));
                // The hold's length is measured around the sleep, and that measured length delays
                // every later chunk; the torn flag tells a tear from a pause.
                Hold hold{monotonic_ns(), 0, tearing};
                std::this_thread::sleep_for(plan.hold);
                hold.end_ns = monotonic_ns();
                writer.hold(hold);
                held_ns += hold.end_ns - hold.start_ns;
                bytes.remove_prefix(part);
                offset += part;
                ++next_cut;
            }
            passer.pass(chunk.paced_ns, bytes);
            offset += bytes.size();
        }
        screenshots.stop();
        std::fprintf(stderr, "%zu screenshots\n", screenshots.taken());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "termdemo-tear-count: %s\n", error.what());
        return 1;
    }
}

} // namespace termdemo
