/*
 * Maps each way a run ends to its closing line; Finished, and any value outside the enumeration,
 * get the empty view.
 */
#include "app/run_outcome.hpp"

namespace termdemo {

std::string_view exit_message(ExitReason reason) {
    switch (reason) {
    case ExitReason::Finished:
        return {};
    case ExitReason::Interrupted:
        return "interrupted \u2014 terminal restored.";
    case ExitReason::TooSmall:
        return "terminal became too small mid-run \u2014 exited cleanly.";
    }
    return {};
}

} // namespace termdemo
