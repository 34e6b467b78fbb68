// What the make front installs: the targets that build, run, install or package the programs
// ask apt for what building them needs and nothing a test or a sound server needs; the test
// targets ask for the rest.
#include "support/run_program.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace termdemo::test {
namespace {

// Packages only the tests, the benchmarks or the measuring tools need. Installing a sound
// server on a desktop can replace the desktop's own.
const std::vector<std::string> TEST_ONLY_PACKAGES = {
    "libgtest-dev",        "libbenchmark-dev", "libvterm-dev", "libpulse-dev",
    "libpipewire-0.3-dev", "ffmpeg",           "groff-base",   "pulseaudio",
    "pulseaudio-utils",    "pipewire",         "wireplumber",  "pipewire-pulse",
    "libasound2-plugins",  "dbus-daemon"};

// The commands `make TARGET` would run, without running them.
std::string planned(const std::string& target) {
    const ProgramResult result =
        run_program("/usr/bin/make", {"-n", "-C", TERMDEMO_SOURCE_DIR, target,
                                      "BUILD_DIR=" TERMDEMO_BUILD_DIR "/make-plan"});
    EXPECT_EQ(result.status, 0) << result.err;
    return " " + result.out + " ";
}

bool names(const std::string& plan, const std::string& package) {
    for (const char* before : {" ", "\n"}) {
        for (const char* after : {" ", "\n"}) {
            if (plan.find(before + package + after) != std::string::npos) return true;
        }
    }
    return false;
}

TEST(MakeTargets, TheProgramTargetsInstallNoTestPackage) {
    for (const char* target : {"build", "run", "install", "package"}) {
        const std::string plan = planned(target);
        EXPECT_TRUE(names(plan, "libasound2-dev")) << target << ":\n" << plan;
        for (const std::string& package : TEST_ONLY_PACKAGES) {
            EXPECT_FALSE(names(plan, package)) << target << " installs " << package << ":\n"
                                               << plan;
        }
    }
}

TEST(MakeTargets, TheTestTargetsInstallTheTestPackages) {
    for (const char* target : {"test", "bench"}) {
        const std::string plan = planned(target);
        for (const std::string& package : TEST_ONLY_PACKAGES) {
            EXPECT_TRUE(names(plan, package)) << target << " lacks " << package << ":\n" << plan;
        }
    }
}

// The real terminals that the tearing measure runs the demo in are for that measure alone.
TEST(MakeTargets, OnlyTheTearingMeasureInstallsTheTerminals) {
    const std::vector<std::string> terminals = {"kitty", "xterm", "xvfb"};
    for (const char* target : {"build", "test", "bench", "package"}) {
        const std::string plan = planned(target);
        for (const std::string& package : terminals)
            EXPECT_FALSE(names(plan, package)) << target << " installs " << package;
    }
    const std::string plan = planned("measure-tearing");
    for (const std::string& package : terminals)
        EXPECT_TRUE(names(plan, package)) << "measure-tearing lacks " << package << ":\n" << plan;
}

} // namespace
} // namespace termdemo::test
