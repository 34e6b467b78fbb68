// A file written under a temporary name beside its final one and renamed when complete, so
// that a failed or interrupted export leaves nothing behind.
//
// While it exists, SIGTERM, SIGINT, SIGHUP and SIGQUIT first kill the process that writes
// the file (when one is watched) and remove the file, then end the program as usual.
#pragma once

#include <array>
#include <csignal>

#include <string>
#include <sys/types.h>
#include <system_error>

namespace termdemo {

// The signals that end the process from outside: an export ends with its files removed.
inline constexpr std::array<int, 4> TERMINATION_SIGNALS = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

class UnfinishedFile {
  public:
    // Creates the temporary file beside `path`; throws std::system_error naming `path` when
    // it cannot.
    explicit UnfinishedFile(const std::string& path);
    // Removes the temporary file unless it was committed.
    ~UnfinishedFile();
    UnfinishedFile(const UnfinishedFile&) = delete;
    UnfinishedFile& operator=(const UnfinishedFile&) = delete;

    [[nodiscard]] const std::string& temporary_path() const { return temporary_; }

    // The process writing the file: killed and reaped before the file goes on a signal.
    void watch(pid_t writer) noexcept;
    void forget_writer() noexcept;

    // Gives the file its final name.
    [[nodiscard]] std::error_code commit();

  private:
    std::string path_;
    std::string temporary_;
    bool committed_ = false;
};

// Kills the watched writer and removes the file not yet committed, as a termination signal
// does; the export's panic hook, for an internal error that cannot unwind. Async-signal-safe.
void abandon_unfinished_file() noexcept;

} // namespace termdemo
