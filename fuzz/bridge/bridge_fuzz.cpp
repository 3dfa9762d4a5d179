// A raw request on the bridge, as a page can shape it: any command header, a missing, wrong or
// nearly right invoke key, any Origin and Channel-Id header, any window label and payload. The
// shell decodes the command's name from its header, classes the origin and dispatches the
// command with the application's own gate (the whole catalogue, the empty grant table).
// Whatever comes in, the outcome must be one of the four that the empty table allows, no
// plug-in handler may ever run, and standard error gets the one fixed line for a wrong key (or,
// once the line's bound is reached, nothing but a count of the lines left out) and nothing else.
// The decoding itself must give back any name that was encoded byte by byte.
//
// Input: the last byte holds the flags (FuzzedDataProvider takes integers from the end); the
// texts come from the front, each ended by a backslash and one more byte.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "context/catalogue.hpp"
#include "platform/runtime/internal.hpp"
#include "platform/shell/asset_origin.hpp"
#include "platform/shell/dispatch.hpp"
#include "platform/shell/origin.hpp"
#include "platform/url/percent.hpp"

namespace {

using ulm::shell::PageAnswer;

// The schemes the GTK backend registers: its local asset origin and the bridge itself.
constexpr std::array<std::string_view, 2> registered_schemes{ulm::shell::asset_scheme,
                                                             "ulm-bridge"};
constexpr std::string_view wrong_key_line = "a page command with a wrong invoke key was dropped\n";

int saved_stderr = -1;
int capture_read = -1;
int capture_write = -1;
int app_handler_calls = 0;

[[noreturn]] void fail(const char* what, std::string_view command, std::string_view got) {
    dprintf(saved_stderr, "%s\ncommand: %.*s\ngot: %.*s\n", what, static_cast<int>(command.size()),
            command.data(), static_cast<int>(got.size()), got.data());
    std::abort();
}

ulm::shell::BridgeState& bridge() {
    static const ulm::shell::CommandGate gate =
        ulm::shell::new_command_gate(ulm::build_permission_catalogue(), ulm::make_grant_table());
    static ulm::shell::BridgeState state = [] {
        // A plug-in handler that runs would be work done on the host for a page: never allowed.
        auto never =
            [](const ulm::shell::Invocation& call) -> std::optional<ulm::shell::CommandResult> {
            fail("a plug-in handler ran", call.command, call.payload);
        };
        std::vector<ulm::shell::Plugin> plugins;
        for (const char* name : {"window", "webview", "app", "event", "path", "channel-transport"})
            plugins.push_back({name, never});
        return ulm::shell::BridgeState{
            ulm::shell::InvokeKey::draw(), gate,
            [](const ulm::shell::Invocation&) -> std::optional<ulm::shell::CommandResult> {
                ++app_handler_calls;
                return std::nullopt;
            },
            std::move(plugins)};
    }();
    return state;
}

// A decimal unsigned 32-bit number and nothing else; leading zeros are allowed.
bool names_a_channel(const std::optional<std::string>& header) {
    if (!header || header->empty()) return false;
    std::uint64_t value = 0;
    for (const char c : *header) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > 0xffffffffu) return false;
    }
    return true;
}

// Every byte as %XX, the way no page needs to but any page may.
std::string encode_every_byte(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

// A count of wrong-key lines left out: "… and <digits> more: <the line>".
bool is_count_line(std::string_view text) {
    constexpr std::string_view head = "\u2026 and ";
    const std::string_view tail = " more: a page command with a wrong invoke key was dropped";
    if (!text.starts_with(head) || !text.ends_with(tail)) return false;
    text = text.substr(head.size(), text.size() - head.size() - tail.size());
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// What standard error got apart from the counts of lines left out, which the writing thread
// writes when the line's bound allows, during whichever input that is.
std::string without_counts(std::string_view text) {
    std::string kept;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (end == std::string_view::npos || !is_count_line(line)) {
            kept += text.substr(0, end == std::string_view::npos ? end : end + 1);
        }
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return kept;
}

std::string drain_capture() {
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = read(capture_read, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Standard error is swapped for a pipe around each dispatch, so that what the shell writes
    // there can be checked; the sanitizers keep reporting to the real one.
    saved_stderr = dup(STDERR_FILENO);
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(saved_stderr)));
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) std::abort();
    capture_read = ends[0];
    capture_write = ends[1];
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::uint8_t flags = input.ConsumeIntegral<std::uint8_t>();
    ulm::shell::BridgeState& state = bridge();

    // The key: this run's own, none, this run's with one byte changed, or any text.
    const int key_kind = flags & 3;
    std::optional<std::string> key;
    if (key_kind == 0) key = std::string(state.key.text());
    if (key_kind == 2) {
        key = std::string(state.key.text());
        const std::size_t at = input.ConsumeIntegralInRange<std::size_t>(0, key->size() - 1);
        (*key)[at] = static_cast<char>((*key)[at] ^ input.ConsumeIntegralInRange<int>(1, 255));
    }
    if (key_kind == 3) key = input.ConsumeRandomLengthString(64);

    std::optional<std::string> origin_header;
    if (flags & 4) origin_header = input.ConsumeRandomLengthString(128);
    std::optional<std::string> channel_header;
    if (flags & 8) channel_header = input.ConsumeRandomLengthString(24);
    const std::string window = flags & 16 ? input.ConsumeRandomLengthString(16) : "main";
    // The command header as the page wrote it; the bridge script percent-encodes the name.
    std::string header = input.ConsumeRandomLengthString(512);
    if (flags & 32) header = "plugin%3Achannel-transport%7Cfetch" + header;
    const std::string payload = input.ConsumeRemainingBytesAsString();
    const std::string command = flags & 64 ? std::string() : ulm::url::percent_decode(header);
    if (ulm::url::percent_decode(encode_every_byte(command)) != command)
        fail("a name encoded byte by byte does not decode to itself", command, "");

    const ulm::shell::Origin origin =
        ulm::shell::classify_origin(origin_header, registered_schemes);
    if (origin.kind == ulm::shell::Origin::Kind::Local) {
        const std::string_view text = *origin_header;
        if (!text.starts_with("app://") && !text.starts_with("ulm-bridge://"))
            fail("a local origin outside the shell's own schemes", command, text);
    }

    const int calls_before = app_handler_calls;
    fflush(stderr);
    dup2(capture_write, STDERR_FILENO);
    const PageAnswer answer = ulm::shell::dispatch_page_command(
        state,
        ulm::shell::PageCommand{command, key, window, window, origin, channel_header, payload});
    ulm::rt::internal::flush_bounded_lines(std::chrono::seconds(10), false);
    dup2(saved_stderr, STDERR_FILENO);
    const std::string written = without_counts(drain_capture());
    const int calls = app_handler_calls - calls_before;

    if (key_kind != 0) {
        if (answer.kind != PageAnswer::Kind::None || !answer.body.empty())
            fail("a request with a wrong key got an answer", command, answer.body);
        if (!written.empty() && written != wrong_key_line)
            fail("the wrong-key line is not the fixed one", command, written);
        if (calls != 0) fail("the application handler ran for a wrong key", command, "");
        return 0;
    }
    if (!written.empty())
        fail("standard error written for a request with the key", command, written);
    if (!state.channel_data.empty()) fail("channel data appeared", command, "");

    std::string expected;
    int expected_calls = 0;
    if (command == ulm::shell::channel_fetch_command) {
        expected = names_a_channel(channel_header) ? "data not found" : "missing channel id header";
    } else if (origin.kind == ulm::shell::Origin::Kind::Local && !command.starts_with("plugin:")) {
        expected = "Command " + command + " not found";
        expected_calls = 1;
    } else {
        expected = "Command " + command + " not allowed by ACL";
    }
    if (answer.kind != PageAnswer::Kind::Reject || answer.body != expected)
        fail("an outcome the empty grant table does not allow", command, answer.body);
    if (calls != expected_calls) fail("the application handler ran where it must not", command, "");
    return 0;
}
