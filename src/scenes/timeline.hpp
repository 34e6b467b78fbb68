// The schedule of the seven scenes, the persistent state of all of them, and the
// compositor that draws one frame: the scene for t, then the white flash of a scene change.
#pragma once

#include "engine/buffer.hpp"
#include "music/score.hpp"
#include "scenes/finale.hpp"
#include "scenes/lorenz.hpp"
#include "scenes/plasma.hpp"
#include "scenes/snake_renderer.hpp"
#include "scenes/spike_ball.hpp"
#include "scenes/starfield.hpp"
#include "scenes/tunnel.hpp"

#include <array>
#include <cstdint>

namespace termdemo {

enum class SceneKind : std::uint32_t {
    Starfield = 0,
    Plasma = 1,
    Tunnel = 2,
    Lorenz = 3,
    SpikeBall = 4,
    Snake = 5,
    Finale = 6,
};
inline constexpr std::size_t SCENE_COUNT = 7;

struct ScheduleEntry {
    SceneKind scene;
    float end; // a scene starts where the previous one ends; the first at 0
};

inline constexpr std::array<ScheduleEntry, SCENE_COUNT> SCHEDULE = {{
    {SceneKind::Starfield, BEAT_32_TIME},
    {SceneKind::Plasma, BEAT_56_TIME},
    {SceneKind::Tunnel, BEAT_96_TIME},
    {SceneKind::Lorenz, BEAT_120_TIME},
    {SceneKind::SpikeBall, BEAT_144_TIME},
    {SceneKind::Snake, BEAT_192_TIME},
    {SceneKind::Finale, BEAT_216_TIME},
}};

// The start time of each scene, in schedule order; also the targets of the keys 1 to 7.
inline constexpr std::array<float, SCENE_COUNT> SCENE_STARTS = {
    0.0f, BEAT_32_TIME, BEAT_56_TIME, BEAT_96_TIME, BEAT_120_TIME, BEAT_144_TIME, BEAT_192_TIME};

inline constexpr float FLASH_LENGTH = 0.6f;

// The persistent state of every scene, built once before the first frame.
struct DemoState {
    LorenzState lorenz;
    SpikeBallState spike_ball;
    SnakeScene snake;
    StarfieldState starfield;
    FinaleState finale;
    PlasmaState plasma;
    TunnelState tunnel;
};

// The scene drawn at demo time t: the first whose end is above t; the Finale after the end.
[[nodiscard]] SceneKind scene_at(float t);

// The strength of the scene-change flash at t, in (0, 1]; 0 when no flash applies.
[[nodiscard]] float flash_strength(float t);

// Moves every colour channel of the buffer towards white by the strength f; blank cells become
// full blocks, so their fg colour fills them. Nothing happens when f is not above 0.
void lay_flash(CellBuffer& buffer, float f);

// Draws the frame for t into a buffer that the caller has cleared.
void draw_frame(DemoState& state, CellBuffer& buffer, const SyncValues& sync, float t);

// The demo's frame at t as a run shows it: clears the buffer, computes the sync values for t
// and draws the frame. The run, the frame export and the video all draw through it.
void draw_demo_frame(DemoState& state, CellBuffer& buffer, float t);

} // namespace termdemo
