// Writes, as JSON, what the end-to-end tests compare the window with: every command of the
// permission catalogue by its full name, and the default window icon's pixels, both taken from
// the application context that the program itself builds.
#include <cstdio>
#include <new>
#include <string>

#include "context/application_context.hpp"
#include "context/packed_assets.hpp"

int main() {
    alignas(ulm::ApplicationContext) std::byte storage[sizeof(ulm::ApplicationContext)];
    ulm::ApplicationContext& context = ulm::build_application_context(
        reinterpret_cast<ulm::ApplicationContext*>(storage), ulm::packed_asset_table());
    std::string out = "{\"commands\":[";
    bool first = true;
    for (const auto& [group_key, group] : context.command_gate.catalogue()) {
        const auto colon = group_key.find(':');
        if (colon == std::string::npos) continue;  // the root group has no commands of its own
        for (const auto& [rule_id, rule] : group.rules) {
            for (const std::string& command : rule.allowed_commands) {
                out += first ? "\"" : ",\"";
                out += "plugin:" + group_key.substr(colon + 1) + "|" + command + "\"";
                first = false;
            }
        }
    }
    out += "],\"icon\":";
    if (const auto& icon = context.default_window_icon) {
        out += "{\"width\":" + std::to_string(icon->width) + ",\"height\":" + std::to_string(icon->height) +
               ",\"rgba\":[";
        for (std::size_t i = 0; i < icon->rgba.size(); ++i) {
            out += (i ? "," : "") + std::to_string(icon->rgba[i]);
        }
        out += "]}";
    } else {
        out += "null";
    }
    out += "}\n";
    std::fputs(out.c_str(), stdout);
    context.~ApplicationContext();
    return 0;
}
