/*
 * Renders the demo to a video by piping raw RGB frames and a slice of the track to an ffmpeg
 * encoder writing into an UnfinishedFile. run_video finds ffmpeg, creates the temporary file, runs
 * encode and commits only on success. Every failure path returns 1, and the file's destructor then
 * removes the temporary. encode registers the encoder's process with the file, so that a
 * termination signal kills it before unlinking, and passes finish a callback that unregisters it.
 */
#include "export/video.hpp"

#include "engine/buffer.hpp"
#include "export/encoder.hpp"
#include "export/glyphs.hpp"
#include "export/io.hpp"
#include "export/picture.hpp"
#include "export/progress.hpp"
#include "export/unfinished_file.hpp"
#include "music/synth.hpp"
#include "scenes/frame_replay.hpp"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <system_error>

namespace termdemo {

namespace {

// The track's samples from round(from x 44100) to round(to x 44100).
std::span<const float> track_slice(const Track& track, const VideoRequest& request) {
    const auto sample = [&track](double seconds) {
        const double index = std::round(seconds * SAMPLE_RATE);
        // Clamping keeps indices within the track, so a range past its end yields an empty slice
        // instead of an out-of-range subspan.
        return static_cast<std::size_t>(std::clamp(index, 0.0, static_cast<double>(track.size())));
    };
    const std::size_t first = sample(request.from);
    // max keeps last at or after first, so a `to` before `from` gives zero samples.
    const std::size_t last = std::max(first, sample(request.to));
    return std::span<const float>(track).subspan(first, last - first);
}

EncoderSettings encoder_settings(const VideoRequest& request, std::string program,
                                 std::string output) {
    return {std::move(program),
            std::move(output),
            request.width * CELL_PIXEL_WIDTH,
            request.height * CELL_PIXEL_HEIGHT,
            request.fps,
            request.format == VideoFormat::lossless_mkv};
}

// Draws every frame and sends it to the encoder; what failed, if anything did.
std::optional<std::string> encode(const VideoRequest& request, const std::string& program,
                                  UnfinishedFile& file) {
    const SharedTrack track = render_track();
    GlyphAtlas glyphs;
    FrameReplay replay(request.width, request.height);
    VideoPicture picture(request.width, request.height);
    const std::size_t total = video_frame_count(request);

    Encoder encoder(encoder_settings(request, program, file.temporary_path()),
                    track_slice(*track, request));
    file.watch(encoder.pid());
    {
        // The inner scope destroys progress, ending its line, before finish can produce a message
        // to report.
        Progress progress(total);
        for (std::size_t n = 0; n < total; ++n) {
            const float t = video_frame_time(request, n);
            picture.draw(replay.draw(t), glyphs);
            if (encoder.write_frame(picture.rgb())) break; // ffmpeg stopped: finish says why
            progress.update(n + 1);
        }
    }
    return encoder.finish([&file] { file.forget_writer(); });
}

} // namespace

std::size_t video_frame_count(const VideoRequest& request) {
    std::size_t n = 0;
    // This uses the same expression as video_frame_time, so the count matches the times actually
    // drawn. For example, from 0, to 1 and fps 30 gives 30 frames, the last at 29/30.
    while (request.from + static_cast<double>(n) / request.fps < request.to)
        ++n;
    return n;
}

float video_frame_time(const VideoRequest& request, std::size_t n) {
    return static_cast<float>(request.from + static_cast<double>(n) / request.fps);
}

int run_video(const VideoRequest& request) {
    const std::optional<std::string> program = find_ffmpeg();
    if (!program) {
        report_error("video needs the ffmpeg program (Debian package ffmpeg)");
        return 1;
    }
    // A write to an ended ffmpeg fails with EPIPE instead of ending the program.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        UnfinishedFile file(request.path);
        if (const std::optional<std::string> failure = encode(request, *program, file)) {
            report_error(*failure);
            return 1;
        }
        if (const std::error_code error = file.commit()) {
            report_error(request.path + ": " + error.message());
            return 1;
        }
    } catch (const std::system_error& error) {
        report_error(std::string(error.what()));
        return 1;
    } catch (const std::runtime_error& error) {
        report_error(std::string("video needs a monospace font (Debian package "
                                 "fonts-dejavu-core): ") +
                     error.what());
        return 1;
    }
    return 0;
}

} // namespace termdemo
