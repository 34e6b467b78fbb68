/*
 * Ends a run whose exception escapes: exit_status_of catches it at the entry point and returns
 * 101, while terminate_after_restore handles one that reaches std::terminate and exits at once. An
 * InternalError is never reported again here, since panic already wrote its report.
 */
#include "platform/internal_error.hpp"

#include "core/panic.hpp"

#include <exception>
#include <unistd.h>

namespace termdemo {

int exit_status_of(const std::function<int()>& body) {
    try {
        return body();
    } catch (const InternalError&) {
        // panic restored the terminal and wrote the report before it threw.
    } catch (const std::exception& error) {
        report_internal_error(error.what());
    } catch (...) {
        report_internal_error("unknown exception");
    }
    return INTERNAL_ERROR_STATUS;
}

void terminate_after_restore() noexcept {
    run_panic_hook();
    // Rethrowing the in-flight exception is the only way to learn its type; with none in flight,
    // terminate was called directly.
    if (const std::exception_ptr in_flight = std::current_exception()) {
        try {
            std::rethrow_exception(in_flight);
        } catch (const InternalError&) {
            // already reported
        } catch (const std::exception& error) {
            report_internal_error(error.what());
        } catch (...) {
            report_internal_error("unknown exception");
        }
    } else {
        report_internal_error("terminate called without an active exception");
    }
    ::_exit(INTERNAL_ERROR_STATUS);
}

} // namespace termdemo
