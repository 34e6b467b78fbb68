// Writing bytes and reporting errors the way every command of termdemo-export does.
#pragma once

#include <span>
#include <string>
#include <system_error>

namespace termdemo {

// Writes the bytes to `fd`; the error, if any.
[[nodiscard]] std::error_code write_bytes(int fd, std::span<const unsigned char> bytes);

// Writes "termdemo-export: error: {message}" and a line feed to standard error.
void report_error(const std::string& message);

} // namespace termdemo
