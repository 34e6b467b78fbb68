// The functions the page's JavaScript calls in the WebAssembly module. Objects cross as
// pointers into the module's memory; each one made here is freed by its *_free.
#include "engine/frame_encoding.hpp"
#include "music/synth.hpp"
#include "scenes/frame_replay.hpp"
#include "scenes/timeline.hpp"
#include "web/page_player.hpp"

#include <cstdint>
#include <span>
#include <vector>

using namespace termdemo;

namespace {

struct CellReplay {
    FrameReplay frames;
    std::vector<unsigned char> records;
};

PagePlayer& player(void* handle) {
    return *static_cast<PagePlayer*>(handle);
}

} // namespace

extern "C" {

void* termdemo_player_new(std::uint32_t cols, std::uint32_t rows) {
    return new PagePlayer(cols, rows);
}

void termdemo_player_free(void* handle) {
    delete static_cast<PagePlayer*>(handle);
}

void termdemo_player_draw(void* handle, float t, std::uint32_t cols, std::uint32_t rows) {
    player(handle).draw(t, cols, rows);
}

// The picture's parts, as page_picture.hpp describes them.
const std::uint32_t* termdemo_player_halves(void* handle) {
    return player(handle).picture().halves().data();
}

const std::uint32_t* termdemo_player_patches(void* handle) {
    return player(handle).picture().patches().data();
}

std::uint32_t termdemo_player_patch_rows(void* handle) {
    return static_cast<std::uint32_t>(player(handle).picture().patch_rows());
}

// Four 32-bit words a mark: x, y, the glyph's code point (0 for a patch) and its fg 0xRRGGBB.
const Mark* termdemo_player_patch_cells(void* handle) {
    return player(handle).picture().patch_cells().data();
}

std::uint32_t termdemo_player_patch_count(void* handle) {
    return static_cast<std::uint32_t>(player(handle).picture().patch_cells().size());
}

const Mark* termdemo_player_letters(void* handle) {
    return player(handle).picture().letters().data();
}

std::uint32_t termdemo_player_letter_count(void* handle) {
    return static_cast<std::uint32_t>(player(handle).picture().letters().size());
}

// A replay of demo times from a fresh state, as termdemo-export frames replays them, that
// collects the frames' cell records.
void* termdemo_replay_new(std::uint32_t cols, std::uint32_t rows) {
    return new CellReplay{FrameReplay(cols, rows), {}};
}

void termdemo_replay_free(void* handle) {
    delete static_cast<CellReplay*>(handle);
}

void termdemo_replay_draw(void* handle, float t) {
    CellReplay& replay = *static_cast<CellReplay*>(handle);
    append_cell_records(replay.frames.draw(t), replay.records);
}

const unsigned char* termdemo_replay_records(void* handle) {
    return static_cast<CellReplay*>(handle)->records.data();
}

std::uint32_t termdemo_replay_size(void* handle) {
    return static_cast<std::uint32_t>(static_cast<CellReplay*>(handle)->records.size());
}

// Samples first to first + count - 1 of the track, in memory that termdemo_samples_free frees.
float* termdemo_samples_new(std::uint32_t first, std::uint32_t count) {
    auto* samples = new float[count];
    render_samples(first, std::span<float>(samples, count));
    return samples;
}

void termdemo_samples_free(float* samples) {
    delete[] samples;
}

std::uint32_t termdemo_track_length() {
    return TRACK_SAMPLES;
}

std::uint32_t termdemo_sample_rate() {
    return SAMPLE_RATE;
}

// The length of the track, where a run ends.
double termdemo_track_seconds() {
    return static_cast<double>(TRACK_SAMPLES) / SAMPLE_RATE;
}

// The start of scene i (0 to 6): where the key i + 1 lands.
float termdemo_scene_start(std::uint32_t i) {
    return i < SCENE_STARTS.size() ? SCENE_STARTS[i] : 0.0f;
}

std::uint32_t termdemo_scene_at(float t) {
    return static_cast<std::uint32_t>(scene_at(t));
}

} // extern "C"
