/*
 * Byte writing and error reporting shared by the export commands.
 */
#include "export/io.hpp"

#include "core/write_all.hpp"

#include <cstdio>
#include <string_view>

namespace termdemo {

std::error_code write_bytes(int fd, std::span<const unsigned char> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // write_all reports failure as a nonzero errno value, which is wrapped here in the system
    // category.
    if (const int error = write_all(fd, text)) return {error, std::system_category()};
    return {};
}

void report_error(const std::string& message) {
    std::fprintf(stderr, "termdemo-export: error: %s\n", message.c_str());
}

} // namespace termdemo
