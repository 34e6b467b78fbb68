#include "tear_count/tear_count.hpp"

#include "tear_count/frame_ends.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <stdexcept>
#include <vterm.h>

namespace termdemo {

namespace {

// What a screenshot shows: each cell's two halves.
using Picture = std::vector<CellHalves>;

// What a frame puts in each cell. A half block, a full block and a space fill each half with
// one colour; any other glyph (the tunnel's shades and dot) is drawn by the terminal as a
// pattern or from a font, so where it is read, its colour lies somewhere between the cell's
// foreground and background (`halves` then holds the two, upper as foreground).
struct FramePicture {
    Picture halves;
    std::vector<bool> between;
};

struct Frame {
    std::uint64_t written_ns;
    FramePicture picture;
};

// libvterm's screen, fed the stream.
class Decoder {
  public:
    Decoder(std::size_t cols, std::size_t rows)
        : vterm_(vterm_new(static_cast<int>(rows), static_cast<int>(cols))), cols_(cols),
          rows_(rows) {
        if (vterm_ == nullptr) throw std::runtime_error("libvterm could not make a terminal");
        vterm_set_utf8(vterm_, 1);
        screen_ = vterm_obtain_screen(vterm_);
        vterm_screen_enable_altscreen(screen_, 1);
        vterm_screen_reset(screen_, 1);
    }
    ~Decoder() { vterm_free(vterm_); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    void feed(std::string_view bytes) {
        // libvterm decodes each write on its stack, four bytes for each byte written.
        constexpr std::size_t PIECE = 4096;
        for (std::size_t at = 0; at < bytes.size(); at += PIECE) {
            const std::string_view piece = bytes.substr(at, PIECE);
            vterm_input_write(vterm_, piece.data(), piece.size());
        }
    }

    FramePicture picture() const {
        FramePicture picture{Picture(cols_ * rows_), std::vector<bool>(cols_ * rows_)};
        for (std::size_t y = 0; y < rows_; ++y) {
            for (std::size_t x = 0; x < cols_; ++x) {
                VTermScreenCell shown{};
                vterm_screen_get_cell(screen_, {static_cast<int>(y), static_cast<int>(x)}, &shown);
                const char32_t glyph =
                    shown.chars[0] == 0 ? U' ' : static_cast<char32_t>(shown.chars[0]);
                const Cell cell{glyph, rgb(shown.fg), rgb(shown.bg)};
                const bool drawn_in_halves = glyph == UPPER_HALF_BLOCK ||
                                             glyph == LOWER_HALF_BLOCK || glyph == FULL_BLOCK ||
                                             glyph == U' ';
                const std::size_t i = y * cols_ + x;
                picture.halves[i] =
                    drawn_in_halves ? shown_halves(cell) : CellHalves{cell.fg, cell.bg};
                picture.between[i] = !drawn_in_halves;
            }
        }
        return picture;
    }

  private:
    Rgb rgb(VTermColor colour) const {
        vterm_screen_convert_color_to_rgb(screen_, &colour);
        return {colour.rgb.red, colour.rgb.green, colour.rgb.blue};
    }

    VTerm* vterm_;
    VTermScreen* screen_ = nullptr;
    std::size_t cols_;
    std::size_t rows_;
};

bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

// Whether `c` lies between `a` and `b`, give or take `tolerance`, in every channel.
bool between(Rgb c, Rgb a, Rgb b, int tolerance) {
    const auto within = [tolerance](int v, int x, int y) {
        return v >= std::min(x, y) - tolerance && v <= std::max(x, y) + tolerance;
    };
    return within(c.r, a.r, b.r) && within(c.g, a.g, b.g) && within(c.b, a.b, b.b);
}

bool cell_matches(const CellHalves& seen, const FramePicture& frame, std::size_t i, int tolerance) {
    const CellHalves& sent = frame.halves[i];
    if (frame.between[i]) {
        return between(seen.upper, sent.upper, sent.lower, tolerance) &&
               between(seen.lower, sent.upper, sent.lower, tolerance);
    }
    return near(seen.upper, sent.upper, tolerance) && near(seen.lower, sent.lower, tolerance);
}

bool row_matches(const Picture& shot, const FramePicture& frame, std::size_t row, std::size_t cols,
                 int tolerance) {
    for (std::size_t i = row * cols; i < (row + 1) * cols; ++i) {
        if (!cell_matches(shot[i], frame, i, tolerance)) return false;
    }
    return true;
}

void write_picture(const std::string& path, const Picture& picture, std::size_t cols,
                   std::size_t rows) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return;
    std::fprintf(file, "P6\n%zu %zu\n255\n", cols, 2 * rows);
    for (std::size_t py = 0; py < 2 * rows; ++py) {
        for (std::size_t x = 0; x < cols; ++x) {
            const CellHalves& halves = picture[py / 2 * cols + x];
            const Rgb c = py % 2 == 0 ? halves.upper : halves.lower;
            std::fwrite(&c, 3, 1, file);
        }
    }
    std::fclose(file);
}

// For each row: how many frames back the newest frame it matches was (0: the latest taken in
// full), or the largest channel difference from the nearest frame where it matches none.
void print_rows(const Picture& seen, const std::deque<Frame>& frames, std::size_t cols,
                std::size_t rows, int tolerance) {
    for (std::size_t y = 0; y < rows; ++y) {
        std::size_t back = 0;
        int closest = 256;
        bool found = false;
        for (auto f = frames.rbegin(); f != frames.rend() && !found; ++f, ++back) {
            found = row_matches(seen, f->picture, y, cols, tolerance);
            int worst = 0;
            for (std::size_t i = y * cols; i < (y + 1) * cols && !found; ++i) {
                if (f->picture.between[i]) continue;
                for (const auto& [a, b] : {std::pair{seen[i].upper, f->picture.halves[i].upper},
                                           std::pair{seen[i].lower, f->picture.halves[i].lower}}) {
                    worst = std::max(
                        {worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
                }
            }
            if (!found) closest = std::min(closest, worst);
        }
        if (found) {
            std::fprintf(stderr, " %zu", back - 1);
        } else {
            std::fprintf(stderr, " (%d)", closest);
        }
    }
    std::fprintf(stderr, "\n");
}

// The hold the shot was taken in, once the terminal has had 100 ms to draw what is held;
// null when none.
const Hold* hold_of(const Recording& recording, const Shot& shot) {
    constexpr std::uint64_t DRAWN_NS = 100'000'000;
    const auto hold =
        std::find_if(recording.holds.begin(), recording.holds.end(), [&](const Hold& held) {
            return shot.before_ns >= held.start_ns + DRAWN_NS && shot.after_ns <= held.end_ns;
        });
    return hold == recording.holds.end() ? nullptr : &*hold;
}

// The frames of a recording in order, each with the moment the terminal had taken its last
// byte: where the frames are unbracketed, a frame's end is only seen at the next frame's first
// move, perhaps in a piece written much later, so the ends are found first over the whole
// stream and each is timed by the piece that holds the frame's last byte.
class FrameSequence {
  public:
    explicit FrameSequence(const Recording& recording)
        : recording_(recording), decoder_(recording.cols, recording.rows) {
        FrameEnds frame_ends(recording.cols);
        std::vector<std::uint64_t> ends;
        std::vector<std::uint64_t> chunk_ends; // where each chunk ends in the stream
        std::uint64_t offset = 0;
        for (const Chunk& chunk : recording.chunks) {
            frame_ends.feed(chunk.bytes, ends);
            offset += chunk.bytes.size();
            chunk_ends.push_back(offset);
        }
        frame_ends.finish(ends);
        for (const std::uint64_t end : ends) {
            if (end == 0) continue;
            const auto holder = std::upper_bound(chunk_ends.begin(), chunk_ends.end(), end - 1);
            const auto index = static_cast<std::size_t>(holder - chunk_ends.begin());
            ends_.push_back({end, recording.chunks[index].written_ns});
        }
        // A frame is not taken before the one ahead of it.
        for (std::size_t i = 1; i < ends_.size(); ++i)
            ends_[i].written_ns = std::max(ends_[i].written_ns, ends_[i - 1].written_ns);
    }

    // The moment the next frame was taken in full; false when there is none.
    [[nodiscard]] bool next_taken(std::uint64_t& written_ns) const {
        if (next_ >= ends_.size()) return false;
        written_ns = ends_[next_].written_ns;
        return true;
    }

    // Decodes the stream up to the end of the next frame and returns what it shows.
    Frame next() {
        const End end = ends_[next_++];
        while (position_ < end.offset) {
            const std::string& bytes = recording_.chunks[chunk_].bytes;
            const std::size_t n =
                std::min<std::uint64_t>(bytes.size() - in_chunk_, end.offset - position_);
            decoder_.feed(std::string_view(bytes).substr(in_chunk_, n));
            in_chunk_ += n;
            position_ += n;
            if (in_chunk_ == bytes.size()) {
                ++chunk_;
                in_chunk_ = 0;
            }
        }
        return {end.written_ns, decoder_.picture()};
    }

  private:
    struct End {
        std::uint64_t offset;
        std::uint64_t written_ns;
    };
    const Recording& recording_;
    Decoder decoder_;
    std::vector<End> ends_;
    std::size_t next_ = 0;
    std::size_t chunk_ = 0;
    std::size_t in_chunk_ = 0;
    std::uint64_t position_ = 0;
};

// Every frame within a second of the shot, taken before it or after, that matches most of
// its rows: when it was taken in full, relative to the shot, and how many rows match.
void print_frames_near(const Recording& recording, const Shot& shot, int tolerance) {
    const std::size_t cols = recording.cols;
    const std::size_t rows = recording.rows;
    FrameSequence sequence(recording);
    std::uint64_t written_ns = 0;
    while (sequence.next_taken(written_ns)) {
        const Frame frame = sequence.next();
        const double ms =
            (static_cast<double>(written_ns) - static_cast<double>(shot.after_ns)) / 1e6;
        if (ms < -1000 || ms > 1000) continue;
        std::size_t matched = 0;
        for (std::size_t y = 0; y < rows; ++y)
            matched += row_matches(shot.cells, frame.picture, y, cols, tolerance) ? 1 : 0;
        if (matched * 4 >= rows * 3) {
            std::fprintf(stderr, "  frame taken %+.1f ms from the shot: %zu rows\n", ms, matched);
        }
    }
}

} // namespace

TearCount count_torn(const Recording& recording, const CountOptions& options) {
    const std::size_t cols = recording.cols;
    const std::size_t rows = recording.rows;
    FrameSequence sequence(recording);
    std::deque<Frame> frames; // the latest `window` frames taken in full
    TearCount count;

    // Decodes the stream up to the frames the terminal had taken in full by `until_ns`.
    const auto decode_until = [&](std::uint64_t until_ns) {
        std::uint64_t written_ns = 0;
        while (sequence.next_taken(written_ns) && written_ns <= until_ns) {
            frames.push_back(sequence.next());
            ++count.frames;
            if (frames.size() > options.window) frames.pop_front();
        }
    };

    std::vector<Shot> shots = recording.shots;
    std::sort(shots.begin(), shots.end(),
              [](const Shot& a, const Shot& b) { return a.after_ns < b.after_ns; });
    for (std::size_t s = 0; s < shots.size(); ++s) {
        const Shot& shot = shots[s];
        decode_until(shot.after_ns);
        if (frames.empty()) continue;
        const Picture& seen = shot.cells;
        const Frame* whole = nullptr;
        const Frame* nearest = nullptr;
        std::size_t nearest_rows = 0;
        std::vector<bool> row_of_some_frame(rows, false);
        for (auto f = frames.rbegin(); f != frames.rend(); ++f) {
            std::size_t matched = 0;
            for (std::size_t y = 0; y < rows; ++y) {
                if (row_matches(seen, f->picture, y, cols, options.tolerance)) {
                    ++matched;
                    row_of_some_frame[y] = true;
                }
            }
            if (matched > nearest_rows || nearest == nullptr) {
                nearest = &*f;
                nearest_rows = matched;
            }
            if (matched == rows) {
                whole = &*f;
                break;
            }
        }
        const bool torn = whole == nullptr;
        ++count.shots;
        count.torn += torn ? 1 : 0;
        if (torn && std::find(row_of_some_frame.begin(), row_of_some_frame.end(), false) !=
                        row_of_some_frame.end()) {
            ++count.torn_with_a_row_of_no_frame;
        }
        if (const Hold* hold = hold_of(recording, shot); hold != nullptr && hold->torn) {
            ++count.held_shots;
            count.held_torn += torn ? 1 : 0;
        } else if (hold != nullptr) {
            ++count.paused_shots;
            count.paused_torn += torn ? 1 : 0;
        } else {
            ++count.free_shots;
            count.free_torn += torn ? 1 : 0;
        }
        if (!options.dump_prefix.empty() && s == options.dump_shot) {
            write_picture(options.dump_prefix + "-shot.ppm", seen, cols, rows);
            write_picture(options.dump_prefix + "-frame.ppm", nearest->picture.halves, cols, rows);
            std::fprintf(stderr, "shot %zu: nearest frame matches %zu of %zu rows\n", s,
                         nearest_rows, rows);
            print_rows(seen, frames, cols, rows, options.tolerance);
            print_frames_near(recording, shot, options.tolerance);
        }
    }
    return count;
}

} // namespace termdemo
