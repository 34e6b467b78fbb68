#include "math_check/atan2_cases.hpp"

#include "core/bits.hpp"
#include "music/score.hpp"
#include "scenes/timeline.hpp"
#include "scenes/tunnel.hpp"

#include <cmath>
#include <limits>
#include <memory>

namespace termdemo {

namespace {

struct Size {
    std::size_t width;
    std::size_t height; // in cells: two pixel rows each
};

constexpr Size SIZES[] = {{80, 24}, {84, 20}, {161, 47}, {200, 60}, {400, 120}};

// The frame times of the tunnel's part of a run: at 60, 50 and 30 frames a second from the
// start of the run, and from the scene's own start (where the keys jump to).
std::vector<float> tunnel_frame_times() {
    const float start = SCENE_STARTS[static_cast<std::size_t>(SceneKind::Tunnel)];
    const float end = SCHEDULE[static_cast<std::size_t>(SceneKind::Tunnel)].end;
    std::vector<float> times;
    for (const float rate : {60.0f, 50.0f, 30.0f}) {
        for (std::int64_t k = 0;; ++k) {
            const float t = static_cast<float>(k) / rate;
            if (t >= end) break;
            if (t >= start) times.push_back(t);
        }
        for (std::int64_t k = 0;; ++k) {
            const float t = start + static_cast<float>(k) / rate;
            if (t >= end) break;
            times.push_back(t);
        }
    }
    return times;
}

// Every (y - cy, x - cx) of every pixel of every tunnel frame at one size: the pairs the tunnel
// may pass to atan2 (it skips the darkest pixels).
Atan2Set tunnel_pairs(Size size, const std::vector<float>& times) {
    const std::size_t rows = 2 * size.height;
    auto axes = std::make_shared<std::vector<TunnelAxis>>();
    for (const float t : times)
        axes->push_back(tunnel_axis(size.width, rows, sync_values(t).pulse, t));
    const std::uint64_t per_frame = size.width * rows;
    const std::size_t width = size.width;
    return {"tunnel " + std::to_string(size.width) + "x" + std::to_string(size.height),
            per_frame * axes->size(), [axes, per_frame, width](std::uint64_t i) {
                const TunnelAxis& a = (*axes)[i / per_frame];
                const std::uint64_t pixel = i % per_frame;
                return Pair{static_cast<float>(pixel / width) - a.cy,
                            static_cast<float>(pixel % width) - a.cx};
            }};
}

// splitmix64: a different, well-spread 64-bit value for each index.
std::uint64_t mix(std::uint64_t i) {
    std::uint64_t z = i * 0x9E3779B97F4A7C15ULL + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Floats where atan2's branches change: zeros, infinities, NaNs, the smallest and largest
// magnitudes, 1 and atan's breakpoints, and their neighbours.
std::vector<float> special_values() {
    const float base[] = {0.0f,
                          std::numeric_limits<float>::denorm_min(),
                          std::numeric_limits<float>::min(),
                          std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(),
                          0x1p-60f,
                          0x1p-29f,
                          0x1p25f,
                          0x1p60f,
                          7.0f / 16.0f,
                          11.0f / 16.0f,
                          19.0f / 16.0f,
                          39.0f / 16.0f,
                          0.5f,
                          1.0f,
                          1.5f,
                          2.0f,
                          3.1415927f,
                          100.0f};
    std::vector<float> values;
    for (const float b : base) {
        for (const float v : {b, std::nextafter(b, 0.0f), std::nextafter(b, 1e38f)}) {
            values.push_back(v);
            values.push_back(-v);
        }
    }
    return values;
}

} // namespace

std::vector<Atan2Set> atan2_sets() {
    std::vector<Atan2Set> sets;
    const std::vector<float> times = tunnel_frame_times();
    for (const Size size : SIZES)
        sets.push_back(tunnel_pairs(size, times));

    sets.push_back({"random bits", std::uint64_t{1} << 28, [](std::uint64_t i) {
                        const std::uint64_t r = mix(i);
                        return Pair{float_from_bits(static_cast<std::uint32_t>(r >> 32)),
                                    float_from_bits(static_cast<std::uint32_t>(r))};
                    }});
    // Screen-like coordinates: both within a few thousand of zero, on a fine grid.
    sets.push_back({"random near", std::uint64_t{1} << 27, [](std::uint64_t i) {
                        const std::uint64_t r = mix(i ^ 0x5555);
                        const auto coordinate = [](std::uint32_t bits) {
                            return static_cast<float>(static_cast<std::int32_t>(bits) >> 12) /
                                   256.0f;
                        };
                        return Pair{coordinate(static_cast<std::uint32_t>(r >> 32)),
                                    coordinate(static_cast<std::uint32_t>(r))};
                    }});
    auto specials = std::make_shared<std::vector<float>>(special_values());
    sets.push_back({"specials", specials->size() * specials->size(), [specials](std::uint64_t i) {
                        const std::size_t n = specials->size();
                        return Pair{(*specials)[i / n], (*specials)[i % n]};
                    }});
    return sets;
}

} // namespace termdemo
