/*
 * Picks the scene for demo time t from SCHEDULE, draws it into the buffer, then whitens the whole
 * buffer by the scene-change flash. draw_demo_frame is the entry point: it clears the buffer,
 * computes the sync values and calls draw_frame, which lays the flash last so that it covers the
 * scene.
 */
#include "scenes/timeline.hpp"

#include "core/numeric.hpp"

namespace termdemo {

namespace {

// Only the chosen scene's draw runs, so only that scene's state in DemoState advances this frame.
void draw_scene(SceneKind scene, DemoState& state, CellBuffer& buffer, const SyncValues& sync,
                float t) {
    // clang-format off
    switch (scene) {
    case SceneKind::Starfield: draw(state.starfield, buffer, sync, t); break;
    case SceneKind::Plasma: draw(state.plasma, buffer, sync, t); break;
    case SceneKind::Tunnel: draw(state.tunnel, buffer, sync, t); break;
    case SceneKind::Lorenz: draw(state.lorenz, buffer, sync, t); break;
    case SceneKind::SpikeBall: draw(state.spike_ball, buffer, sync, t); break;
    case SceneKind::Snake: draw(state.snake, buffer, sync, t); break;
    case SceneKind::Finale: draw(state.finale, buffer, sync, t); break;
    }
    // clang-format on
}

} // namespace

// Scans in schedule order. At t equal to BEAT_32_TIME, t is not below the Starfield's end, so the
// result is Plasma. A negative t gives the Starfield.
SceneKind scene_at(float t) {
    for (const ScheduleEntry& entry : SCHEDULE) {
        if (t < entry.end) return entry.scene;
    }
    return SceneKind::Finale;
}

float flash_strength(float t) {
    // Every scene start but the first flashes.
    for (std::size_t i = 1; i < SCENE_STARTS.size(); ++i) {
        const float e = t - SCENE_STARTS[i];
        if (e >= 0.0f && e < FLASH_LENGTH) {
            // e is the time since scene i started. The fade falls linearly from 1 at e = 0 to 0 at
            // FLASH_LENGTH, and squaring it makes the flash drop fast: at e = 0.3 the fade is 0.5
            // and the strength 0.25.
            const float fade = e / -FLASH_LENGTH + 1.0f;
            return min_f(fade * fade, 1.0f);
        }
    }
    return 0.0f;
}

void lay_flash(CellBuffer& buffer, float f) {
    // The negated test also returns on NaN.
    if (!(f > 0.0f)) return;
    const auto towards_white = [f](std::uint8_t c) {
        const float v = static_cast<float>(c);
        return byte(v + (255.0f - v) * f);
    };
    for (std::size_t y = 0; y < buffer.height(); ++y) {
        for (std::size_t x = 0; x < buffer.width(); ++x) {
            Cell& cell = *buffer.cell_mut(x, y);
            if (cell.glyph == U' ') cell.glyph = FULL_BLOCK;
            for (Rgb* colour : {&cell.fg, &cell.bg}) {
                colour->r = towards_white(colour->r);
                colour->g = towards_white(colour->g);
                colour->b = towards_white(colour->b);
            }
        }
    }
}

void draw_frame(DemoState& state, CellBuffer& buffer, const SyncValues& sync, float t) {
    draw_scene(scene_at(t), state, buffer, sync, t);
    lay_flash(buffer, flash_strength(t));
}

void draw_demo_frame(DemoState& state, CellBuffer& buffer, float t) {
    buffer.clear();
    draw_frame(state, buffer, sync_values(t), t);
}

} // namespace termdemo
