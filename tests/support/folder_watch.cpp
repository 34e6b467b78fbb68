/*
 * Wraps an inotify descriptor that watches one folder for files created in it or moved into it.
 * next_created reads events in batches into a queue of names and hands them out one at a time,
 * waiting with poll for at most a limit. The descriptor is closed on destruction.
 */
#include "support/folder_watch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace termdemo::test {

// Failing to open or add the watch only records a test failure; next_created then finds nothing
// and returns empty at its limit.
FolderWatch::FolderWatch(const std::string& folder) : fd_(::inotify_init1(IN_CLOEXEC)) {
    if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
        ADD_FAILURE() << "cannot watch " << folder << ": " << std::strerror(errno);
    }
}

FolderWatch::~FolderWatch() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> FolderWatch::next_created(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Names already queued by an earlier read are returned without polling.
    while (created_.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Polled at least once, so that a limit of 0 still finds what has been created.
        pollfd readable{fd_, POLLIN, 0};
        // A remaining time that is already negative is clamped to 0, so poll returns at once
        // instead of blocking.
        const int wait_ms = static_cast<int>(std::max<long long>(left.count(), 0));
        if (::poll(&readable, 1, wait_ms) <= 0) {
            if (left.count() <= 0) return std::nullopt;
            continue;
        }
        // One read may carry several events, each a fixed header followed by its padded name.
        alignas(inotify_event) char events[4096];
        const ssize_t n = ::read(fd_, events, sizeof events);
        if (n <= 0) {
            if (left.count() <= 0) return std::nullopt;
            continue;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            // Events without a name are skipped.
            if (event->len > 0) created_.emplace_back(event->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    std::string name = std::move(created_.front());
    created_.pop_front();
    return name;
}

} // namespace termdemo::test
