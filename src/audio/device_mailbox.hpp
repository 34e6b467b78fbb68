// What the main thread and the device thread say to each other. The main thread only posts
// requests and reads answers here, never calls the sound library, and never waits for an
// answer without a deadline; the device thread never holds the lock while it calls the library.
#pragma once

#include "platform/demo_clock.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace termdemo {

struct DeviceMailbox {
    explicit DeviceMailbox(const DemoClock& picture_clock);
    ~DeviceMailbox();
    DeviceMailbox(const DeviceMailbox&) = delete;
    DeviceMailbox& operator=(const DeviceMailbox&) = delete;

    // Tells the device thread, asleep in `requested` or waiting for room in the device, that a
    // request is waiting. Call with the lock held or not.
    void wake() noexcept;

    enum class Opening : std::uint8_t { pending, open, failed };

    // Wakes the device thread's wait for room in the device (an event counter it polls).
    const int wake_fd;

    std::mutex mutex;
    std::condition_variable requested; // the device thread waits here when it has nothing to do
    std::condition_variable answered;  // the main thread waits here, always with a deadline

    // Everything below is under `mutex`.

    // The picture's clock, which the sound follows; null once the main thread has let go of
    // it (the run is ending and the clock may not outlive the thread).
    const DemoClock* clock;

    // Requests, from the main thread.
    std::optional<std::chrono::nanoseconds> seek_target; // the latest seek not yet taken
    std::uint64_t seeks_posted = 0;
    bool finishing = false; // play out what is left, then answer `finished`
    bool stopping = false;  // stop at once and end the thread
    bool abandoned = false; // the main thread stopped waiting for the open: never play

    // Answers, from the device thread.
    Opening opening = Opening::pending;
    std::string open_error;                  // when the open failed: the library's text
    std::uint64_t seeks_taken = 0;           // how many of the posted seeks are done with
    std::optional<std::string> seek_refusal; // the error of the last seek done, if it failed
    // The first seek of the run that was refused, and why.
    std::uint64_t first_refused_seek = 0;
    std::string first_refusal;
    bool finished = false;
    bool exited = false; // the thread is about to return: joining it cannot block
    std::optional<std::string> stream_error; // the first error on the running stream
    std::uint64_t stream_errors = 0;         // how many the stream has met
};

} // namespace termdemo
