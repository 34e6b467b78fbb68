// Stalls made on purpose, reproducibly: a group of processes frozen for a while through the
// cgroup v1 freezer, as a busy machine or a virtual machine's host stalls them.
//
//   FrozenGroup group;                      // fails with a reason where there is no freezer
//   group.add(demo_pid);                    // the demo alone: a stall of its own process
//   group.add_this_process();               // with the server and the recorder: the machine
//   group.freeze_for(60ms);
//
// The freezing and thawing is done by a child process outside the group, so that a group
// that holds this process is thawed all the same.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>

namespace termdemo::test {

class FrozenGroup {
  public:
    FrozenGroup();
    // Thaws the group, moves its processes back to the root group and removes it.
    ~FrozenGroup();
    FrozenGroup(const FrozenGroup&) = delete;
    FrozenGroup& operator=(const FrozenGroup&) = delete;

    // Why there is no group to freeze (no cgroup v1 freezer, or no permission to make one);
    // empty when there is.
    [[nodiscard]] const std::string& failure() const { return failure_; }

    // Adds a process (all its threads) to the group.
    [[nodiscard]] bool add(pid_t pid);
    [[nodiscard]] bool add_this_process();

    // Freezes every process of the group for `duration`, then thaws them, and returns when
    // they run again. Returns how long they were frozen.
    std::chrono::nanoseconds freeze_for(std::chrono::nanoseconds duration);

  private:
    std::string path_;
    std::string failure_;
};

} // namespace termdemo::test
