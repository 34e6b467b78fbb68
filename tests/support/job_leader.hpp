// A session leader that runs a program as a shell runs a foreground job, for the
// pseudo-terminal harness.
#pragma once

#include <functional>

namespace termdemo::test {

// In the harness's child, which leads the session of the terminal on its standard input:
// starts `child_main` in a process group of its own as the terminal's foreground group,
// writes its process id to `report`, and waits for it as a shell waits for a foreground
// job. When the job stops, the leader takes the terminal back, and on SIGUSR1 (a shell's fg)
// hands it over again and continues the job. Ends as the job ended.
[[noreturn]] void lead_job(const std::function<void()>& child_main, int report);

} // namespace termdemo::test
