// The device thread's one way to sleep: until the device has room, a request from the main
// thread wakes it, or a time limit passes.
#pragma once

#include <alsa/asoundlib.h>

#include <chrono>
#include <poll.h>
#include <vector>

namespace termdemo {

class RoomWait {
  public:
    // `wake_fd`: the main thread's wake-up (an eventfd). `buffer_time`: how much sound the
    // device holds; a wait never lasts more than a quarter of it.
    RoomWait(int wake_fd, std::chrono::nanoseconds buffer_time);

    // Waits for room in `pcm`, a wake-up or the limit, whichever comes first.
    void wait(snd_pcm_t* pcm);

  private:
    int wake_fd_;
    int limit_ms_;
    std::vector<pollfd> descriptors_; // the device's, and the wake-up
};

} // namespace termdemo
