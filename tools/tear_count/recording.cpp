/*
 * Writes and reads the binary recording format. The writer puts the magic line and the screen size
 * first, then appends tagged chunk, shot and hold records, each under one mutex so records from
 * different threads are not interleaved. read_recording checks the magic line, then reads tagged
 * records until end of file, throwing on a truncated record or an unknown tag. Fields are copied
 * as raw memory bytes, so a file can be read back only where the byte order and the Rgb layout are
 * the same.
 */
#include "tear_count/recording.hpp"

#include <cstring>
#include <ctime>
#include <stdexcept>

namespace termdemo {

namespace {

// sizeof MAGIC counts the terminating null, which is never written; hence the - 1 wherever it is
// used.
constexpr char MAGIC[] = "termdemo-tear 1\n";

template <typename T>
void put(std::FILE* file, const T& value) {
    // Writes the value's bytes as they lie in memory, in host byte order.
    std::fwrite(&value, sizeof value, 1, file);
}

template <typename T>
T take(std::FILE* file) {
    T value{};
    // A short read means the file ended inside a record. A clean end between records is caught by
    // the fgetc loop in read_recording instead.
    if (std::fread(&value, sizeof value, 1, file) != 1) {
        throw std::runtime_error("the recording ends in the middle of a record");
    }
    return value;
}

} // namespace

std::uint64_t monotonic_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Example: 3 s and 250 ns give 3,000,000,250. CLOCK_MONOTONIC does not jump when the wall
    // clock is set.
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(now.tv_nsec);
}

RecordingWriter::RecordingWriter(const std::string& path, std::uint16_t cols, std::uint16_t rows)
    : file_(std::fopen(path.c_str(), "wb")) {
    if (file_ == nullptr) throw std::runtime_error("cannot write " + path);
    std::fwrite(MAGIC, 1, sizeof MAGIC - 1, file_);
    put(file_, cols);
    put(file_, rows);
}

RecordingWriter::~RecordingWriter() {
    std::fclose(file_);
}

void RecordingWriter::chunk(const Chunk& chunk) {
    // Holding the lock keeps a tag and all of its fields together when the relay and the
    // screenshot thread write at the same time.
    const std::lock_guard lock(mutex_);
    std::fputc('C', file_);
    put(file_, chunk.paced_ns);
    put(file_, chunk.written_ns);
    // The length goes before the bytes so the reader can size its buffer.
    put(file_, static_cast<std::uint32_t>(chunk.bytes.size()));
    std::fwrite(chunk.bytes.data(), 1, chunk.bytes.size(), file_);
}

void RecordingWriter::shot(const Shot& shot) {
    const std::lock_guard lock(mutex_);
    std::fputc('S', file_);
    put(file_, shot.before_ns);
    put(file_, shot.after_ns);
    // A shot carries no cell count: the reader takes cols × rows from the header, so shot.cells
    // must hold exactly that many.
    for (const CellHalves& halves : shot.cells) {
        for (const Rgb c : {halves.upper, halves.lower})
            put(file_, c);
    }
}

void RecordingWriter::hold(const Hold& hold) {
    const std::lock_guard lock(mutex_);
    // Both kinds share one layout; only the tag tells a torn hold ('H') from a pause ('P').
    std::fputc(hold.torn ? 'H' : 'P', file_);
    put(file_, hold.start_ns);
    put(file_, hold.end_ns);
}

Recording read_recording(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw std::runtime_error("cannot read " + path);
    Recording recording;
    try {
        char magic[sizeof MAGIC - 1];
        if (std::fread(magic, 1, sizeof magic, file) != sizeof magic ||
            std::memcmp(magic, MAGIC, sizeof magic) != 0) {
            throw std::runtime_error(path + " is not a recording of termdemo-tear-count");
        }
        recording.cols = take<std::uint16_t>(file);
        recording.rows = take<std::uint16_t>(file);
        // Widened to size_t before multiplying; 80 × 24 gives 1920 cells, so 3840 colours per
        // shot.
        const std::size_t cells = std::size_t{recording.cols} * recording.rows;
        // EOF from fgetc between records is the normal end of the file; inside a record, take
        // throws instead.
        for (int tag = std::fgetc(file); tag != EOF; tag = std::fgetc(file)) {
            if (tag == 'C') {
                Chunk chunk;
                chunk.paced_ns = take<std::uint64_t>(file);
                chunk.written_ns = take<std::uint64_t>(file);
                // Resized first so that fread fills the string in place.
                chunk.bytes.resize(take<std::uint32_t>(file));
                if (std::fread(chunk.bytes.data(), 1, chunk.bytes.size(), file) !=
                    chunk.bytes.size()) {
                    throw std::runtime_error("the recording ends in the middle of a chunk");
                }
                recording.chunks.push_back(std::move(chunk));
            } else if (tag == 'S') {
                Shot shot;
                shot.before_ns = take<std::uint64_t>(file);
                shot.after_ns = take<std::uint64_t>(file);
                shot.cells.resize(cells);
                for (CellHalves& halves : shot.cells) {
                    halves.upper = take<Rgb>(file);
                    halves.lower = take<Rgb>(file);
                }
                recording.shots.push_back(std::move(shot));
            } else if (tag == 'H' || tag == 'P') {
                Hold hold;
                hold.torn = tag == 'H';
                hold.start_ns = take<std::uint64_t>(file);
                hold.end_ns = take<std::uint64_t>(file);
                recording.holds.push_back(hold);
            } else {
                throw std::runtime_error(path + " holds a record of an unknown kind");
            }
        }
    } catch (...) {
        // The file is closed before any error from the reads is passed on, and after the loop on
        // success.
        std::fclose(file);
        throw;
    }
    std::fclose(file);
    return recording;
}

} // namespace termdemo
