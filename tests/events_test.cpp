// The event source on a pseudo-terminal of the test's own: keys typed on the master side,
// size changes, and a terminal that goes away.
#include "platform/events.hpp"

#include "support/pty_pair.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <poll.h>
#include <string_view>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace termdemo {
namespace {

// Fixture on a pseudo-terminal pair: the test writes on master_ as a user would type, and the
// event source reads slave_, which SetUp puts into raw mode so bytes arrive unechoed and unedited.
class TerminalEventsTest : public test::PtyPair {
  protected:
    void SetUp() override {
        // Runs first because the settings below are read from and written to slave_.
        PtyPair::SetUp();
        termios raw{};
        ::tcgetattr(slave_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave_, TCSANOW, &raw);
    }

    // Returns only once the slave side holds every typed byte, polling in 10 ms steps for up to 10
    // s, so the next read does not race the pty.
    void type(std::string_view bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        // The bytes reach the slave side a moment later: wait until it holds them all.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int held = 0;
        // Also stops if FIONREAD fails, leaving the assertion below to report it.
        while (::ioctl(slave_, FIONREAD, &held) == 0 && held < static_cast<int>(bytes.size()) &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd readable{slave_, POLLIN, 0};
            ::poll(&readable, 1, 10);
        }
        ASSERT_GE(held, static_cast<int>(bytes.size())) << "the typed bytes never arrived";
    }

    // The next event; fails the test on an error.
    std::optional<Event> next(TerminalEvents& events) {
        // On an error the failure is recorded and nullopt returned, so the test goes on to its
        // later checks.
        IoResult<std::optional<Event>> polled = events.next();
        EXPECT_TRUE(polled.ok()) << polled.error().message();
        return polled.ok() ? polled.value() : std::nullopt;
    }

    // A missing or non-key event gives a default Key after the failure, so the caller's comparison
    // fails instead of std::get throwing.
    static Key key_of(const std::optional<Event>& event) {
        if (!event || !std::holds_alternative<Key>(*event)) {
            ADD_FAILURE() << "no key event";
            return {};
        }
        return std::get<Key>(*event);
    }
};

TEST_F(TerminalEventsTest, KeysComeOneAtATimeThenNothing) {
    TerminalEvents events({slave_, slave_});
    EXPECT_EQ(next(events), std::nullopt);
    // Two plain characters then a cursor-up sequence, which must come out as a single Other key.
    type("q1\x1b[A");
    EXPECT_EQ(key_of(next(events)), (Key{KeyCode::Char, U'q'}));
    EXPECT_EQ(key_of(next(events)), (Key{KeyCode::Char, U'1'}));
    EXPECT_EQ(key_of(next(events)), (Key{KeyCode::Other}));
    EXPECT_EQ(next(events), std::nullopt);
}

TEST_F(TerminalEventsTest, ALoneEscWaitsForOneMorePoll) {
    TerminalEvents events({slave_, slave_});
    type("\x1b");
    EXPECT_EQ(next(events), std::nullopt) << "this frame: the ESC may start a sequence";
    EXPECT_EQ(key_of(next(events)), (Key{KeyCode::Esc})) << "next frame: nothing continued it";
    EXPECT_EQ(next(events), std::nullopt);
}

TEST_F(TerminalEventsTest, AnEscContinuedByTheNextPollIsASequence) {
    TerminalEvents events({slave_, slave_});
    type("\x1b");
    EXPECT_EQ(next(events), std::nullopt);
    // The rest of the sequence arrives only after the poll that held the ESC back.
    type("[B");
    EXPECT_EQ(key_of(next(events)), (Key{KeyCode::Other}));
    EXPECT_EQ(next(events), std::nullopt);
}

TEST_F(TerminalEventsTest, WindowChangeBecomesAResizeWithTheNewSize) {
    TerminalEvents events({slave_, slave_});
    winsize size{};
    size.ws_col = 120;
    size.ws_row = 33;
    // The size is set from the master side before the signal is raised in this process, so the
    // resize event must carry 120 x 33.
    ASSERT_EQ(::ioctl(master_, TIOCSWINSZ, &size), 0);
    ::raise(SIGWINCH);
    const std::optional<Event> event = next(events);
    ASSERT_TRUE(event && std::holds_alternative<Resize>(*event));
    EXPECT_EQ(std::get<Resize>(*event).size, (TerminalSize{120, 33}));
    EXPECT_EQ(next(events), std::nullopt);
}

TEST_F(TerminalEventsTest, ATerminalThatHungUpIsAnError) {
    TerminalEvents events({slave_, slave_});
    ::close(master_);
    master_ = -1;
    EXPECT_EQ(events.next().error(), std::make_error_code(std::errc::io_error));
}

} // namespace
} // namespace termdemo
