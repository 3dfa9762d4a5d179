// Building this application's context.
#pragma once

#include "platform/shell/application_context.hpp"
#include "platform/shell/assets.hpp"

namespace ulm {

// Builds the whole context in one straight pass and writes it into `place` (uninitialised
// storage for one ApplicationContext) at the very end. Takes over `assets`.
// Returns the context in the place; a failed step raises a fatal error or ends the process.
ApplicationContext& build_application_context(ApplicationContext* place, AssetTable assets);

}  // namespace ulm
