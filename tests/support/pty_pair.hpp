// A pseudo-terminal of the test's own, 84 x 20 cells: the code under test uses the slave
// side as its terminal, and the test acts as the terminal through the master side.
#pragma once

#include <gtest/gtest.h>

namespace termdemo::test {

class PtyPair : public testing::Test {
  protected:
    // Fails the test when no pseudo-terminal can be opened.
    void SetUp() override;
    // Closes both sides (the master only if the test has not closed it already: -1).
    void TearDown() override;

    int master_ = -1;
    int slave_ = -1;
};

} // namespace termdemo::test
