// Test builds only: lets the end-to-end tests see, from the host's side, every command that
// reaches the bridge and the answer it got. The program is linked with
// --wrap=<dispatch_page_command>, so the shell's call lands here and goes on to the real one.
// One JSON line per command goes to the file named by ULMARETH_E2E_DISPATCH_LOG; the invoke key
// is not written.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/shell/dispatch.hpp"

using ulm::shell::BridgeState;
using ulm::shell::Origin;
using ulm::shell::PageAnswer;
using ulm::shell::PageCommand;

extern "C" PageAnswer
__real__ZN3ulm5shell21dispatch_page_commandERNS0_11BridgeStateERKNS0_11PageCommandE(
    BridgeState& state, const PageCommand& command);

namespace {

std::string json_text(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

const char* kind_name(PageAnswer::Kind kind) {
    switch (kind) {
        case PageAnswer::Kind::None:
            return "none";
        case PageAnswer::Kind::Resolve:
            return "resolve";
        case PageAnswer::Kind::Reject:
            return "reject";
    }
    return "?";
}

}  // namespace

extern "C" PageAnswer
__wrap__ZN3ulm5shell21dispatch_page_commandERNS0_11BridgeStateERKNS0_11PageCommandE(
    BridgeState& state, const PageCommand& command) {
    PageAnswer answer =
        __real__ZN3ulm5shell21dispatch_page_commandERNS0_11BridgeStateERKNS0_11PageCommandE(
            state, command);
    static FILE* log = [] {
        const char* path = std::getenv("ULMARETH_E2E_DISPATCH_LOG");
        return path != nullptr ? std::fopen(path, "a") : nullptr;
    }();
    if (log != nullptr) {
        const std::string line =
            "{\"command\":" + json_text(command.command) +
            ",\"window\":" + json_text(command.window_label) +
            ",\"origin\":" + json_text(command.origin.text) + ",\"origin_kind\":\"" +
            (command.origin.kind == Origin::Kind::Local ? "local" : "remote") + "\",\"answer\":\"" +
            kind_name(answer.kind) + "\",\"text\":" + json_text(answer.body) + "}\n";
        std::fputs(line.c_str(), log);
        std::fflush(log);
    }
    return answer;
}
