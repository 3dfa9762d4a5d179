// The host side of the bridge: every command a page sends goes through dispatch_page_command,
// which checks the invoke key, asks the command gate and hands what passes to its handler.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/shell/gate.hpp"
#include "platform/shell/invoke_key.hpp"

namespace ulm::shell {

// The bridge: the custom scheme the bridge script sends every command to, and the request
// header that carries the invoke key. The scheme and header names are C strings: the engine and
// its header look-up take them as they are.
inline constexpr char bridge_scheme[] = "ulm-bridge";
inline constexpr char invoke_key_header[] = "Bridge-Key";
// The header that carries the command's full name, percent-encoded. Not the request's path: the
// engine would resolve a name such as "." or ".." as a dot segment before the shell saw it.
inline constexpr char command_header[] = "Bridge-Command";

// The reserved command that fetches queued channel data, and the request header that names the
// channel. It passes the gate whatever the gate says.
inline constexpr std::string_view channel_fetch_command = "plugin:channel-transport|fetch";
inline constexpr char channel_id_header[] = "Channel-Id";

// The most payload the bridge takes with one command. A command sent with more is refused with
// an error that says so; no handler ever sees a payload cut short.
inline constexpr std::size_t payload_limit = std::size_t{16} * 1024 * 1024;

// How much of a command's payload the bridge has: all of it; none, because it has not read the
// body (it reads none for a command that goes to no handler); or the first bytes of one larger
// than payload_limit.
enum class PayloadState { Whole, Unread, TooLarge };

// One command as the bridge received it. `command`, `invoke_key`, `channel_id` and `payload`
// are what the page wrote; the labels and the origin are what the engine knows of the sender.
struct PageCommand {
    std::string_view command;  // the full name as the page sent it
    std::optional<std::string_view> invoke_key;
    std::string_view window_label;
    std::string_view webview_label;
    Origin origin;
    std::optional<std::string_view> channel_id;
    std::string_view payload;  // JSON, when payload_state is Whole
    PayloadState payload_state = PayloadState::Whole;
};

// What a handler sees of a command that passed the gate.
struct Invocation {
    std::string_view command;  // the application command's name, or the plug-in's command
    std::string_view payload;
    std::string_view window_label;
    std::string_view webview_label;
};

// A handler answers with JSON text or an error text, or gives nothing when it does not know
// the command.
using CommandResult = std::expected<std::string, std::string>;
using CommandHandler = std::function<std::optional<CommandResult>(const Invocation&)>;

struct Plugin {
    std::string name;  // the part between "plugin:" and "|"
    CommandHandler handler;
};

// What the page's pending call gets.
struct PageAnswer {
    enum class Kind { None, Resolve, Reject } kind;
    std::string body;  // JSON for Resolve, the error text for Reject, empty for None
};

// Everything dispatch_page_command works with; one per shell run.
struct BridgeState {
    // The key is copied, never moved: its copies wipe their text when they go.
    BridgeState(const InvokeKey& key, const CommandGate& gate, CommandHandler app_handler,
                std::vector<Plugin> plugins)
        : key(key), gate(gate), app_handler(std::move(app_handler)), plugins(std::move(plugins)) {}

    InvokeKey key;
    const CommandGate& gate;  // asked under its own lock
    CommandHandler app_handler;
    std::vector<Plugin> plugins;
    // Data that running commands queue for the page to fetch by channel number.
    std::unordered_map<std::uint32_t, std::string> channel_data;
};

// Whether dispatch_page_command would hand this command to a handler, which is the one case in
// which it needs the payload: the key is right and the gate lets the command pass. The bridge
// asks this before it reads a body, so that a dropped or refused command costs no read.
bool takes_payload(const BridgeState& state, const PageCommand& command);

PageAnswer dispatch_page_command(BridgeState& state, const PageCommand& command);

// The error a command gets when its payload is larger than payload_limit (the bridge script
// gives the same text when it refuses to send such a payload).
std::string payload_too_large(std::string_view command);

}  // namespace ulm::shell
