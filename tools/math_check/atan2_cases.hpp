// The argument pairs atan2 is checked on: every pair the tunnel evaluates in a whole run at
// several screen sizes, a random set and every pair of special values.
#pragma once

#include "math_check/sweep.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace termdemo {

struct Atan2Set {
    std::string name;
    std::uint64_t count;
    std::function<Pair(std::uint64_t)> pair;
};

[[nodiscard]] std::vector<Atan2Set> atan2_sets();

} // namespace termdemo
