// The device thread's one way to sleep: until the device's buffer has space for a period
// (ALSA's avail reaches avail_min), the stream needs attention (an xrun, a suspend, an error),
// a request from the main thread wakes it, or a time limit passes.
//
// ALSA's poll protocol is followed to the letter: the PCM's descriptors are polled and what
// they say is always translated by snd_pcm_poll_descriptors_revents(). A plugin's descriptor
// (a sound server's stream) is not the device itself, and only that call turns its events into
// the stream's own, consuming what the plugin needs consumed.
#pragma once

#include <alsa/asoundlib.h>

#include <chrono>
#include <poll.h>
#include <vector>

namespace termdemo {

class SpaceWait {
  public:
    enum class Outcome {
        space,     // the buffer has space for a write
        attention, // POLLERR: an xrun, a suspend or a failed stream; a write says which
        woken,     // the main thread has a request
        nothing,   // the limit passed, or the plugin's descriptor woke for its own sake
    };

    // `wake_fd`: the main thread's wake-up (an eventfd). `limit`: the longest wait.
    SpaceWait(int wake_fd, std::chrono::milliseconds limit);

    // Waits on `pcm` and the wake-up, whichever comes first.
    Outcome wait(snd_pcm_t* pcm);
    // Waits for the wake-up alone, `duration` at most: while the buffer has space the thread
    // does not want to fill.
    Outcome sleep(std::chrono::milliseconds duration);

  private:
    int wake_fd_;
    int limit_ms_;
    std::vector<pollfd> descriptors_; // the PCM's, then the wake-up
};

} // namespace termdemo
