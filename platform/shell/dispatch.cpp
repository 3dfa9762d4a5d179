#include "platform/shell/dispatch.hpp"

#include <charconv>

#include "platform/runtime/bounded_line.hpp"

namespace ulm::shell {

namespace {

constexpr std::string_view plugin_prefix = "plugin:";

// A page decides how many requests without the key it sends: the line goes out on a thread of
// its own, so a full standard error never holds up the main thread, and after the first 256 at
// most four a second (the rest counted), so a page cannot flood the log.
void note_wrong_key() {
    static rt::BoundedLine line("a page command with a wrong invoke key was dropped",
                                rt::LineBudget::Limits{256, std::chrono::milliseconds(250)});
    line.write();
}

PageAnswer reject(std::string text) {
    return {PageAnswer::Kind::Reject, std::move(text)};
}

PageAnswer not_found(std::string_view name) {
    return reject("Command " + std::string(name) + " not found");
}

PageAnswer from_result(CommandResult result) {
    if (result) return {PageAnswer::Kind::Resolve, std::move(*result)};
    return reject(std::move(result.error()));
}

// A channel number is a decimal unsigned 32-bit number and nothing else.
std::optional<std::uint32_t> parse_channel_id(std::optional<std::string_view> header) {
    if (!header || header->empty()) return std::nullopt;
    std::uint32_t id = 0;
    const char* end = header->data() + header->size();
    const auto [stop, error] = std::from_chars(header->data(), end, id);
    if (error != std::errc{} || stop != end) return std::nullopt;
    return id;
}

PageAnswer fetch_channel(BridgeState& state, std::optional<std::string_view> header) {
    const std::optional<std::uint32_t> id = parse_channel_id(header);
    if (!id) return reject("missing channel id header");
    const auto found = state.channel_data.find(*id);
    if (found == state.channel_data.end()) return reject("data not found");
    PageAnswer answer{PageAnswer::Kind::Resolve, std::move(found->second)};
    state.channel_data.erase(found);
    return answer;
}

PageAnswer handle(BridgeState& state, const PageCommand& command) {
    Invocation invocation{command.command, command.payload, command.window_label,
                          command.webview_label};
    if (!command.command.starts_with(plugin_prefix)) {
        if (state.app_handler) {
            if (auto result = state.app_handler(invocation)) return from_result(std::move(*result));
        }
        return not_found(command.command);
    }
    const std::string_view rest = command.command.substr(plugin_prefix.size());
    const auto bar = rest.find('|');
    if (bar == std::string_view::npos) return not_found(command.command);
    const std::string_view plugin = rest.substr(0, bar);
    invocation.command = rest.substr(bar + 1);
    for (const Plugin& candidate : state.plugins) {
        if (candidate.name != plugin || !candidate.handler) continue;
        if (auto result = candidate.handler(invocation)) return from_result(std::move(*result));
    }
    return not_found(invocation.command);
}

// Where a command goes: nowhere (a wrong key), back with the gate's refusal, to the channel
// fetch (which takes no payload), or to a handler.
enum class Route { Drop, Refuse, Fetch, Handle };

Route route(const BridgeState& state, const PageCommand& command) {
    if (!command.invoke_key || !state.key.matches(*command.invoke_key)) return Route::Drop;

    bool granted;
    bool checks_app_commands;
    {
        const auto lock = state.gate.lock();
        granted = state.gate
                      .resolve_access(command.command, command.window_label, command.webview_label,
                                      command.origin)
                      .has_value();
        checks_app_commands = state.gate.checks_app_commands();
    }

    const bool app_command = !command.command.starts_with(plugin_prefix);
    if (app_command && command.origin.kind == Origin::Kind::Local && !checks_app_commands) {
        return Route::Handle;
    }
    if (command.command == channel_fetch_command) return Route::Fetch;
    return granted ? Route::Handle : Route::Refuse;
}

}  // namespace

std::string payload_too_large(std::string_view command) {
    return "Command " + std::string(command) + " payload is larger than " +
           std::to_string(payload_limit) + " bytes";
}

bool takes_payload(const BridgeState& state, const PageCommand& command) {
    return route(state, command) == Route::Handle;
}

PageAnswer dispatch_page_command(BridgeState& state, const PageCommand& command) {
    switch (route(state, command)) {
        case Route::Drop:
            // Neither the key nor anything of the request goes into the line: both are the page's.
            note_wrong_key();
            return {PageAnswer::Kind::None, {}};
        case Route::Refuse:
            return reject("Command " + std::string(command.command) + " not allowed by ACL");
        case Route::Fetch:
            return fetch_channel(state, command.channel_id);
        case Route::Handle:
            break;
    }
    if (command.payload_state == PayloadState::Whole) return handle(state, command);
    if (command.payload_state == PayloadState::TooLarge) {
        return reject(payload_too_large(command.command));
    }
    // Only a bridge that asked takes_payload before the gate changed its mind gets here; a
    // handler never runs without its payload.
    return reject("Command " + std::string(command.command) + " payload was not read");
}

}  // namespace ulm::shell
