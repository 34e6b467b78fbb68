/*
 * Gives each test a fresh 84 x 20 pseudo-terminal, opened in SetUp and closed in TearDown.
 */
#include "support/pty_pair.hpp"

#include <cerrno>
#include <cstring>
#include <pty.h>
#include <unistd.h>

namespace termdemo::test {

void PtyPair::SetUp() {
    winsize size{};
    size.ws_col = 84;
    size.ws_row = 20;
    // A failed openpty is a fatal failure in SetUp, so the test body is skipped.
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, &size), 0)
        << "openpty: " << std::strerror(errno);
}

void PtyPair::TearDown() {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
}

} // namespace termdemo::test
