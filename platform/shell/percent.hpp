// Percent-decoding for what pages send the shell: request paths and header values.
#pragma once

#include <string>
#include <string_view>

namespace ulm::shell {

// Every "%XX" becomes its byte, an encoded NUL included; a "%" that is not followed by two hex
// digits stays as it is, as browsers leave it.
std::string percent_decode(std::string_view text);

}  // namespace ulm::shell
