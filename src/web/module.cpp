// The functions the page's JavaScript calls in the WebAssembly module. Objects cross as
// pointers into the module's memory; each one made here is freed by its *_free.
#include "music/synth.hpp"
#include "scenes/timeline.hpp"
#include "web/cell_bytes.hpp"
#include "web/page_player.hpp"

#include <cstdint>
#include <span>

using termdemo::PagePlayer;

namespace {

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

void termdemo_player_draw_cells(void* handle, float t, std::uint32_t cols, std::uint32_t rows) {
    player(handle).draw_cells(t, cols, rows);
}

const unsigned char* termdemo_player_rgba(void* handle) {
    return player(handle).picture().rgba().data();
}

// Four 32-bit words a letter: x, y, the glyph's code point and its colour 0xRRGGBB.
const termdemo::Letter* termdemo_player_letters(void* handle) {
    return player(handle).picture().letters().data();
}

std::uint32_t termdemo_player_letter_count(void* handle) {
    return static_cast<std::uint32_t>(player(handle).picture().letters().size());
}

const unsigned char* termdemo_player_cells(void* handle) {
    return player(handle).cell_bytes().data();
}

std::uint32_t termdemo_player_cells_size(void* handle) {
    return static_cast<std::uint32_t>(player(handle).frame().cells().size() * termdemo::CELL_BYTES);
}

// Samples first to first + count - 1 of the track, in memory that termdemo_samples_free frees.
float* termdemo_samples_new(std::uint32_t first, std::uint32_t count) {
    auto* samples = new float[count];
    termdemo::render_samples(first, std::span<float>(samples, count));
    return samples;
}

void termdemo_samples_free(float* samples) {
    delete[] samples;
}

std::uint32_t termdemo_track_length() {
    return termdemo::TRACK_SAMPLES;
}

std::uint32_t termdemo_sample_rate() {
    return termdemo::SAMPLE_RATE;
}

// The length of the track, where a run ends.
double termdemo_track_seconds() {
    return static_cast<double>(termdemo::TRACK_SAMPLES) / termdemo::SAMPLE_RATE;
}

// The start of scene i (0 to 6): where the key i + 1 lands.
float termdemo_scene_start(std::uint32_t i) {
    return i < termdemo::SCENE_STARTS.size() ? termdemo::SCENE_STARTS[i] : 0.0f;
}

std::uint32_t termdemo_scene_at(float t) {
    return static_cast<std::uint32_t>(termdemo::scene_at(t));
}

} // extern "C"
