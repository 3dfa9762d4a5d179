// The one read-only record that describes the whole application to the shell.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "context/assets.hpp"
#include "context/package.hpp"
#include "context/settings.hpp"
#include "platform/shell/gate.hpp"

namespace ulm {

struct ApplicationContext {
    AppSettings settings;
    PackageIdentity package_identity;
    std::optional<std::vector<std::uint8_t>> app_icon;  // absent
    std::optional<WindowIcon> default_window_icon;      // present: 16 by 16
    shell::CommandGate command_gate;
    AssetProvider asset_provider;
    std::optional<std::span<const std::string_view>> plugin_page_scripts;  // absent
};

// Builds the whole context in one straight pass and writes it into `place` (uninitialised
// storage for one ApplicationContext) at the very end. Takes over `assets`.
// Returns the context in the place; a failed step raises a fatal error or ends the process.
ApplicationContext& build_application_context(ApplicationContext* place, AssetTable assets);

}  // namespace ulm
