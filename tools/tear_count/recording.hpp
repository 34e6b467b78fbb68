// What a measuring run keeps: the bytes written to the terminal with the moment each piece
// had been taken by it, the screenshots with the moments they were taken, and the spans in
// which a deliberately torn frame, or a whole one, was held on the screen.
//
// The file is host-endian binary: "termdemo-tear 1\n", the columns and rows (two u16), then
// records, each a tag byte and its fields:
//   'C' chunk: paced_ns (u64), written_ns (u64), length (u32), the bytes
//   'S' shot:  before_ns (u64), after_ns (u64), cols x rows x 2 colours (r g b): each cell's
//              upper half, then its lower half, row by row
//   'H' hold:  start_ns (u64), end_ns (u64): a torn frame held on the screen
//   'P' pause: start_ns (u64), end_ns (u64): the stream paused after a whole frame
// Times are CLOCK_MONOTONIC nanoseconds. A chunk's paced_ns is when it left the demo (a
// replay paces itself by these); written_ns is when the terminal had taken all of it.
#pragma once

#include "engine/buffer.hpp"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace termdemo {

struct Chunk {
    std::uint64_t paced_ns = 0;
    std::uint64_t written_ns = 0;
    std::string bytes;
};

// The colours a screenshot shows in each cell's two halves.
struct Shot {
    std::uint64_t before_ns = 0;
    std::uint64_t after_ns = 0;
    std::vector<CellHalves> cells; // row by row
};

struct Hold {
    std::uint64_t start_ns = 0;
    std::uint64_t end_ns = 0;
    bool torn = true; // else a whole frame
};

struct Recording {
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
    std::vector<Chunk> chunks;
    std::vector<Shot> shots;
    std::vector<Hold> holds;
};

// Appends records to a file as they come, from any thread.
class RecordingWriter {
  public:
    // Throws std::runtime_error when the file cannot be made.
    RecordingWriter(const std::string& path, std::uint16_t cols, std::uint16_t rows);
    ~RecordingWriter();
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;

    void chunk(const Chunk& chunk);
    void shot(const Shot& shot);
    void hold(const Hold& hold);

  private:
    std::mutex mutex_;
    std::FILE* file_;
};

// Throws std::runtime_error when the file cannot be read or is not a recording.
[[nodiscard]] Recording read_recording(const std::string& path);

[[nodiscard]] std::uint64_t monotonic_ns();

} // namespace termdemo
