// The pieces a private sound server is made of: a temporary folder that goes away with it,
// and daemons started with their own environment, each logging to a file, stopped in turn.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace termdemo::test {

// A fresh folder under the temporary directory, removed with everything in it.
class TempRoot {
  public:
    explicit TempRoot(const std::string& prefix);
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// A daemon with standard output and error in `log`; SIGTERM (then SIGKILL) on destruction.
class ServerProcess {
  public:
    ServerProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  std::string log);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Why it could not be started; empty when it was.
    [[nodiscard]] const std::string& failure() const { return failure_; }
    // Whether it is still running (false once it has exited).
    [[nodiscard]] bool running();
    // The daemon's log so far.
    [[nodiscard]] std::string log() const;
    [[nodiscard]] const std::string& log_path() const { return log_; }
    // The daemon's process, for a test that stops it.
    [[nodiscard]] pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    std::string log_;
    std::string failure_;
};

// This process's environment, with the variables named in `ours` ("NAME=value") and those in
// `dropped` taken out, then `ours` added.
[[nodiscard]] std::vector<std::string> server_environment(const std::vector<std::string>& ours,
                                                          const std::vector<std::string>& dropped);

[[nodiscard]] std::string read_text(const std::string& path);

} // namespace termdemo::test
