// Runs a program to its end with its standard output and standard error captured apart.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace termdemo::test {

struct ProgramResult {
    std::string out;
    std::string err;
    int status = -1; // the exit status, or 128 + the signal that ended the program
};

// Runs `path` with `args` (not counting the program name). Standard input is /dev/null;
// standard output goes to `stdout_path` instead of being captured when one is given.
ProgramResult run_program(const std::string& path, const std::vector<std::string>& args,
                          const char* stdout_path = nullptr);

// Whether the program refused its arguments: status 2, nothing on standard output, and one
// line on standard error that starts with `prefix`.
::testing::AssertionResult is_usage_error(const ProgramResult& result, std::string_view prefix);

} // namespace termdemo::test
