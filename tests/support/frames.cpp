#include "support/frames.hpp"

namespace termdemo::test {

::testing::AssertionResult same_frame(const CellBuffer& actual, const CellBuffer& expected) {
    if (actual.width() != expected.width() || actual.height() != expected.height()) {
        return ::testing::AssertionFailure()
               << "size " << actual.width() << "x" << actual.height() << ", expected "
               << expected.width() << "x" << expected.height();
    }
    std::size_t differing = 0;
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    for (std::size_t i = 0; i < actual.cells().size(); ++i) {
        if (actual.cells()[i] == expected.cells()[i]) continue;
        if (++differing <= 3) {
            failure << "cell (" << i % actual.width() << ", " << i / actual.width()
                    << ") differs; ";
        }
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    return failure << differing << " of " << actual.cells().size() << " cells differ ("
                   << actual.width() << "x" << actual.height() << ")";
}

} // namespace termdemo::test
