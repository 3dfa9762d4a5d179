/*
 * Renders a SystemError as its debug text, with the code in decimal and the message that
 * strerror_r gives for it.
 */
#include "platform/runtime/system_error.hpp"

#include <cstring>

#include "platform/runtime/internal.hpp"

namespace ulm::rt {

std::string debug_form(const SystemError& e) {
    char buffer[256];
    const char* message = strerror_r(e.code, buffer, sizeof buffer);
    char digits[24];
    std::string out = "SystemError { code: ";
    // The sign is written apart and the magnitude widened to long long, so code -5 shows as "-5".
    if (e.code < 0) out += '-';
    out += internal::format_decimal(
        static_cast<unsigned long long>(e.code < 0 ? -static_cast<long long>(e.code) : e.code),
        digits);
    out += ", message: \"";
    out += message;
    out += "\" }";
    return out;
}

}  // namespace ulm::rt
