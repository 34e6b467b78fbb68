// Variables ("NAME=value") set in this process for a scope, as a private sound server's
// clients need them, ALSA reading its configuration afresh on entry and on exit.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace termdemo::test {

class ScopedEnvironment {
  public:
    explicit ScopedEnvironment(const std::vector<std::string>& entries);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace termdemo::test
