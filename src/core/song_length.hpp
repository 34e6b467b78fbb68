// How long the song lasts: 216 beats at 140 beats per minute, 216 x 60 / 140 =
// 92.571428571... s. Each part of the program holds that length in its own unit, and the
// values differ on purpose:
//
//   TRACK_SECONDS  92.5714285714 s   the length itself, as near as a double comes;
//   TRACK_SAMPLES  4,082,400         the track's samples at 44,100 Hz (exactly that length);
//   BEAT_216_TIME  92.57142639... s  the binary32 nearest to it: the scenes' and the score's
//                                    time, in which the last scene's ending is placed;
//   DEMO_LENGTH    92.571426392 s    BEAT_216_TIME to the nanosecond: the run ends once the
//                                    clock reaches it, so the picture's time and the run's
//                                    end agree (demo_time(DEMO_LENGTH) == BEAT_216_TIME).
//
// The run therefore ends about 2.2 us before the track's last sample has played.
#pragma once

#include <chrono>
#include <cstddef>

namespace termdemo {

inline constexpr double TRACK_SECONDS = 92.571428571428571;

inline constexpr std::size_t TRACK_SAMPLES = 4082400;

inline constexpr float BEAT_216_TIME = 92.57143f; // 92.57142639160156

inline constexpr std::chrono::nanoseconds DEMO_LENGTH =
    std::chrono::seconds(92) + std::chrono::nanoseconds(571426392);

} // namespace termdemo
