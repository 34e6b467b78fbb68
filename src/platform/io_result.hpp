// A value, or the I/O error that kept it from being made.
//
// Expected failures of the run (the terminal size query, the terminal set-up, reading
// events, writing a frame) travel as these up to the entry point, which reports them.
#pragma once

#include "core/panic.hpp"

#include <cerrno>
#include <system_error>
#include <utility>
#include <variant>

namespace termdemo {

template <typename T>
class IoResult {
  public:
    IoResult(T value) : content_(std::move(value)) {}
    IoResult(std::error_code error) : content_(error) {}

    [[nodiscard]] bool ok() const { return content_.index() == 0; }

    [[nodiscard]] T& value() {
        if (!ok()) panic("value taken from a failed I/O result");
        return *std::get_if<0>(&content_);
    }
    [[nodiscard]] const T& value() const {
        if (!ok()) panic("value taken from a failed I/O result");
        return *std::get_if<0>(&content_);
    }

    // The error; empty when the result holds a value.
    [[nodiscard]] std::error_code error() const {
        const std::error_code* error = std::get_if<1>(&content_);
        return error != nullptr ? *error : std::error_code{};
    }

  private:
    std::variant<T, std::error_code> content_;
};

// The calling thread's errno as an error value.
[[nodiscard]] inline std::error_code last_system_error() {
    return {errno, std::system_category()};
}

} // namespace termdemo
