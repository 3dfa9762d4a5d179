/*
 * Builds the default ShellBuilder: a newly drawn invoke key, an app handler that answers no
 * command, and a setup step that always succeeds.
 */
#include "platform/shell/shell.hpp"

namespace ulm::shell {

ShellBuilder shell_builder_default() {
    return ShellBuilder{
        InvokeKey::draw(),
        [](const Invocation&) -> std::optional<CommandResult> { return std::nullopt; },
        {},
        [](ShellApplication&) -> std::expected<void, std::string> { return {}; },
    };
}

std::string debug_form(const RunError& error) {
    switch (error.kind) {
        case RunError::Kind::ToolkitInit:
            return "ToolkitInit(\"" + error.detail + "\")";
    }
    return "RunError";
}

}  // namespace ulm::shell
