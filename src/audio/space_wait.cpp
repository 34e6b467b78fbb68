/*
 * Blocks the device thread on an ALSA PCM's poll descriptors plus the main thread's eventfd, or on
 * the eventfd alone, and reduces what poll reports to one Outcome. The descriptor array is kept
 * between calls and refilled on each wait: the PCM's descriptors first, then the wake-up last, so
 * its slot is always back(). Wake-ups are drained whenever the eventfd is readable, so one posted
 * request does not also end later waits.
 */
#include "audio/space_wait.hpp"

#include <cerrno>
#include <cstdint>
#include <unistd.h>

namespace termdemo {

SpaceWait::SpaceWait(int wake_fd, std::chrono::milliseconds limit)
    : wake_fd_(wake_fd), limit_ms_(static_cast<int>(limit.count())) {}

namespace {

// Takes the wake-ups the main thread has posted (an eventfd counter), so the next poll waits.
void take_wake_ups(int wake_fd) {
    // Reading an eventfd's eight-byte counter resets it to zero however many posts were made; the
    // count itself is not used.
    std::uint64_t wakes = 0;
    [[maybe_unused]] const ssize_t read = ::read(wake_fd, &wakes, sizeof wakes);
}

} // namespace

SpaceWait::Outcome SpaceWait::sleep(std::chrono::milliseconds duration) {
    pollfd wake{wake_fd_, POLLIN, 0};
    // A timeout (0) and a poll error (-1) both give nothing; only a readable wake-up gives woken.
    if (::poll(&wake, 1, static_cast<int>(duration.count())) <= 0) return Outcome::nothing;
    take_wake_ups(wake_fd_);
    return Outcome::woken;
}

SpaceWait::Outcome SpaceWait::wait(snd_pcm_t* pcm) {
    const int count = snd_pcm_poll_descriptors_count(pcm);
    if (count <= 0) return Outcome::attention;
    const auto pcm_count = static_cast<unsigned>(count);
    // One slot beyond the PCM's for the wake-up; resize keeps the vector's capacity, so steady
    // waits do not allocate.
    descriptors_.resize(pcm_count + 1);
    if (snd_pcm_poll_descriptors(pcm, descriptors_.data(), pcm_count) != count) {
        return Outcome::attention;
    }
    descriptors_.back() = pollfd{wake_fd_, POLLIN, 0};
    const int ready = ::poll(descriptors_.data(), descriptors_.size(), limit_ms_);
    // A signal interrupting poll is reported as woken, so the caller looks for requests; other
    // poll errors need attention.
    if (ready < 0) return errno == EINTR ? Outcome::woken : Outcome::attention;

    if ((descriptors_.back().revents & POLLIN) != 0) take_wake_ups(wake_fd_);
    // Always asked, even when poll() timed out: the plugin may have events to consume.
    unsigned short revents = 0;
    if (snd_pcm_poll_descriptors_revents(pcm, descriptors_.data(), pcm_count, &revents) < 0) {
        return Outcome::attention;
    }
    // Errors outrank space, and space outranks the wake-up.
    if ((revents & (POLLERR | POLLNVAL)) != 0) return Outcome::attention;
    if ((revents & POLLOUT) != 0) return Outcome::space;
    if ((descriptors_.back().revents & POLLIN) != 0) return Outcome::woken;
    return Outcome::nothing;
}

} // namespace termdemo
