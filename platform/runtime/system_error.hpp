// An error number the system gave back, with the debug form that fatal-error messages show.
#pragma once

#include <string>

namespace ulm::rt {

// An errno value, e.g. `SystemError { code: 11, message: "Resource temporarily unavailable" }`.
struct SystemError {
    int code;
    bool operator==(const SystemError&) const = default;
};

std::string debug_form(const SystemError& e);

}  // namespace ulm::rt
