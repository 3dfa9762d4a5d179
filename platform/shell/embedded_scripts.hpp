// The start-up scripts, embedded from platform/shell/scripts/*.js at build time.
#pragma once

#include <string_view>

namespace ulm::shell::scripts {

extern const std::string_view bridge;            // bridge.js: holds the __INVOKE_KEY__ mark
extern const std::string_view page_pattern;      // page_pattern.js: holds the __PAGE_PATTERN__ mark
extern const std::string_view drag_region;       // drag_region.js
extern const std::string_view freeze_prototype;  // freeze_prototype.js

}  // namespace ulm::shell::scripts
