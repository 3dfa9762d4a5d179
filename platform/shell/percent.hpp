// The shell decodes what pages send it (request paths, header values) with the URL library's
// percent-decoding; this name keeps the shell's callers short.
#pragma once

#include "platform/url/percent.hpp"

namespace ulm::shell {

using url::percent_decode;

}  // namespace ulm::shell
