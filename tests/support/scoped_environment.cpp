/*
 * Sets each entry in the process environment, remembering the earlier value or its absence, and
 * the destructor restores them. Both ends drop ALSA's cached global configuration, so the next
 * ALSA call rereads it under the variables then in force.
 */
#include "support/scoped_environment.hpp"

#include <alsa/asoundlib.h>

#include <cstdlib>

namespace termdemo::test {

ScopedEnvironment::ScopedEnvironment(const std::vector<std::string>& entries) {
    for (const std::string& entry : entries) {
        // The name is everything before the first '='; the value is everything after it.
        const std::string name = entry.substr(0, entry.find('='));
        const char* before = std::getenv(name.c_str());
        saved_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
        ::setenv(name.c_str(), entry.substr(name.size() + 1).c_str(), 1);
    }
    snd_config_update_free_global();
}

ScopedEnvironment::~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    snd_config_update_free_global();
}

} // namespace termdemo::test
