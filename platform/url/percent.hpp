// Percent-decoding as the URL Standard defines it, for the parser's hosts and for anyone who
// reads percent-encoded text from a page (request paths, header values).
#pragma once

#include <string>
#include <string_view>

namespace ulm::url {

// Every "%XX" (two hex digits, either case) becomes its byte, an encoded NUL included; a "%"
// that is not followed by two hex digits stays as it is, as browsers leave it.
std::string percent_decode(std::string_view text);

}  // namespace ulm::url
