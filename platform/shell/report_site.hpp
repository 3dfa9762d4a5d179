// The place a fatal error of the shell reports: the source file below the project's root, so
// that a report reads the same whatever folder the program was built in.
#pragma once

#include <source_location>
#include <string_view>

#include "platform/runtime/fatal.hpp"

namespace ulm::shell {

inline rt::Location report_site(std::source_location here = std::source_location::current()) {
    std::string_view file = here.file_name();
    if (const auto at = file.rfind("platform/shell/"); at != std::string_view::npos) {
        file.remove_prefix(at);
    }
    return {file, here.line(), here.column()};
}

}  // namespace ulm::shell
