// The shell's command gate: made from the permission catalogue and the grant table, it decides
// every command a page sends.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "context/catalogue.hpp"

namespace ulm::shell {

// The sending document's origin as the shell classes it.
struct Origin {
    enum class Kind { Local, Remote } kind;
    std::string text;  // serialised origin, e.g. "https://www.oveltrin.example"
};

struct ScopeStore {
    std::map<std::uint64_t, Scope> command_scopes;
    OrderedMap<Scope> global_scopes;
    std::map<std::uint64_t, std::vector<nlohmann::json>> command_caches;
    std::vector<nlohmann::json> global_cache;
};

class CommandGate {
public:
    // The grants that allow `command` for this window, web view and origin; nothing means no access.
    std::optional<std::vector<const Grant*>> resolve_access(std::string_view command,
                                                            std::string_view window,
                                                            std::string_view webview,
                                                            const Origin& origin) const;
    bool checks_app_commands() const { return checks_app_commands_; }
    const PermissionCatalogue& catalogue() const { return catalogue_; }

private:
    friend CommandGate new_command_gate(PermissionCatalogue catalogue, GrantTable table);
    PermissionCatalogue catalogue_;
    OrderedMap<std::vector<Grant>> allowed_grants_;
    OrderedMap<std::vector<Grant>> denied_grants_;
    ScopeStore scopes_;
    bool checks_app_commands_ = false;
};

CommandGate new_command_gate(PermissionCatalogue catalogue, GrantTable table);

}  // namespace ulm::shell
