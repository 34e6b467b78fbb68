// Runs a program with a small tmpfs mounted on a folder, to see how it meets a full disk.
//
// The tmpfs lives in a mount namespace of the program's own (unshare -m), so nothing is left
// mounted afterwards and no other process sees it. A normal user gets the mount namespace
// inside a user namespace of its own (unshare -rm), where the kernel allows one.
#pragma once

#include "support/run_program.hpp"

#include <optional>
#include <string>
#include <vector>

namespace termdemo::test {

struct SmallTmpfsRun {
    // The program's output and exit status, or the reason it could not run.
    std::optional<ProgramResult> result;
    std::string left;    // the names left in the tmpfs after the program, one a line
    std::string not_run; // why no tmpfs could be mounted, when the kernel refuses a
                         // normal user the namespaces
};

// Mounts a tmpfs of `size` (such as "256k") on `folder`, runs `program` with `args` there,
// and lists what the tmpfs then holds. Fails the calling test when root cannot mount it.
[[nodiscard]] SmallTmpfsRun run_on_small_tmpfs(const std::string& folder, const std::string& size,
                                               const std::string& program,
                                               const std::vector<std::string>& args);

} // namespace termdemo::test
