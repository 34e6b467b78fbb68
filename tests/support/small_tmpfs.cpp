/*
 * Runs a program under unshare through a shell script that mounts the tmpfs, prints a marker, runs
 * the program, prints a second marker and lists the folder. The result is split at the two
 * markers: the program's own output lies between them, and the listing follows the second. As root
 * only a mount namespace is asked for; otherwise -r adds a user namespace that maps the caller to
 * root.
 */
#include "support/small_tmpfs.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace termdemo::test {

namespace {

constexpr const char* UNSHARE = "/usr/bin/unshare";

// Marks where the program's standard output ends and the list of what is left begins.
constexpr std::string_view MOUNTED = "<tmpfs mounted>\n";
constexpr std::string_view LEFT = "<left in the tmpfs>\n";

// $1 the folder, $2 the size, the rest the program and its arguments.
constexpr const char* SCRIPT = R"(folder=$1 size=$2; shift 2
/bin/mount -t tmpfs -o "size=$size" tmpfs "$folder" || exit 125
printf '<tmpfs mounted>\n'
"$@"
status=$?
printf '<left in the tmpfs>\n'
ls -A "$folder"
exit $status
)";

} // namespace

SmallTmpfsRun run_on_small_tmpfs(const std::string& folder, const std::string& size,
                                 const std::string& program, const std::vector<std::string>& args) {
    const bool root = ::geteuid() == 0;
    std::vector<std::string> unshare_args = {
        root ? "-m" : "-rm", "/bin/sh", "-c", SCRIPT, "sh", folder, size, program};
    unshare_args.insert(unshare_args.end(), args.begin(), args.end());
    ProgramResult run = run_program(UNSHARE, unshare_args);

    SmallTmpfsRun outcome;
    // Without the first marker the mount or unshare itself failed, for instance through the
    // script's exit 125. As root that fails the test; as a normal user it is reported as not run.
    if (!run.out.starts_with(MOUNTED)) {
        while (run.err.ends_with('\n'))
            run.err.pop_back();
        const std::string reason = "no tmpfs could be mounted in a namespace of its own (" +
                                   std::string(UNSHARE) + " " + unshare_args.front() + ", status " +
                                   std::to_string(run.status) + "): " + run.err;
        if (root) {
            ADD_FAILURE() << reason;
        } else {
            outcome.not_run = reason + "; as a normal user that needs unprivileged user "
                                       "namespaces, which this system refuses";
        }
        return outcome;
    }
    const std::size_t left = run.out.find(LEFT);
    if (left == std::string::npos) {
        ADD_FAILURE() << "the tmpfs's listing is missing: " << run.out;
        return outcome;
    }
    outcome.left = run.out.substr(left + LEFT.size());
    // Strips the first marker and everything from the second on, leaving only what the program
    // printed.
    run.out = run.out.substr(MOUNTED.size(), left - MOUNTED.size());
    outcome.result = std::move(run);
    return outcome;
}

} // namespace termdemo::test
