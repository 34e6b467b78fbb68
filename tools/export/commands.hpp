// The commands of termdemo-export, and how the program ends when one of them fails inside.
#pragma once

namespace termdemo {

// Runs the command that argv names and returns its exit status: 0, 1 after an I/O error,
// 2 after a usage error (which exits at once, as the help does).
[[nodiscard]] int run_command(int argc, char** argv);

// The program: runs the command as above, and ends an internal error the way termdemo does,
// with the report on standard error and exit status 101; the file not yet finished is
// removed first (and its writer killed), whether the error unwinds to here or ends in the
// terminate handler.
[[nodiscard]] int export_main(int argc, char** argv);

} // namespace termdemo
