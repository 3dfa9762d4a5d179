// The one read-only record that describes the whole application to the shell.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/shell/assets.hpp"
#include "platform/shell/gate.hpp"
#include "platform/shell/package.hpp"
#include "platform/shell/settings.hpp"
#include "platform/shell/window_icon.hpp"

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

}  // namespace ulm
