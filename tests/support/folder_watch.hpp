// Watches a folder for new files with inotify, so a test can act the moment a program
// creates one (a file that may exist only briefly) instead of polling for it.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>

namespace termdemo::test {

class FolderWatch {
  public:
    // Starts watching `folder`; fails the calling test when it cannot.
    explicit FolderWatch(const std::string& folder);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // The name of the next file created in the folder since the watch began; nothing when
    // none is created within `limit` (a limit that only catches a program that never makes
    // one).
    [[nodiscard]] std::optional<std::string> next_created(std::chrono::milliseconds limit);

  private:
    int fd_ = -1;
    std::deque<std::string> created_; // read from the watch, not yet asked for
};

} // namespace termdemo::test
