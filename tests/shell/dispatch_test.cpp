/*
 * Tests dispatch_page_command, which answers a command sent by a page. A command must carry the
 * bridge's invoke key; with a wrong one it gets no answer and leaves one line on standard error.
 * With the right key, the command gate checks it against the grant table for its origin, and the
 * channel fetch command checks its channel id header. An oversized or unread payload is refused,
 * and what remains goes to the named plug-in or the application handler, else it is not found.
 * takes_payload reports ahead of time whether a command would reach a handler.
 */
#include "platform/shell/dispatch.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "context/catalogue.hpp"
#include "platform/runtime/internal.hpp"
#include "platform/shell/gate.hpp"

namespace ulm::shell {
namespace {

const Origin remote{Origin::Kind::Remote, "https://www.oveltrin.example"};
const Origin local{Origin::Kind::Local, "app://localhost"};

// Everything written to standard error while `run` runs, with the lines it handed to a writing
// thread.
std::string captured_stderr(const std::function<void()>& run) {
    // Flushes before redirecting so earlier output stays out of the capture. It drains the lines
    // handed to the writing thread, waiting up to ten seconds, while descriptor 2 still points at
    // the temporary file, so those lines are captured too.
    std::fflush(stderr);
    FILE* sink = std::tmpfile();
    const int saved = dup(STDERR_FILENO);
    dup2(fileno(sink), STDERR_FILENO);
    run();
    rt::internal::flush_bounded_lines(std::chrono::seconds(10), false);
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text;
    std::rewind(sink);
    for (int c; (c = std::fgetc(sink)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(sink);
    return text;
}

struct Case {
    const char* name;
    std::string_view command;
    Origin origin;
    std::optional<std::string_view> channel_id;
    PageAnswer::Kind kind;
    std::string_view text;
};

class DispatchTest : public ::testing::Test {
  protected:
    // The application's own gate: the whole catalogue and the empty grant table.
    CommandGate gate = new_command_gate(build_permission_catalogue(), make_grant_table());
    // A fresh key, no application handler and no plug-ins, so nothing can resolve; key keeps the
    // key's text for send.
    BridgeState state{InvokeKey::draw(), gate, nullptr, {}};
    std::string key{state.key.text()};

    // Sends the command with the fixture's key unless invoke_key overrides it, and an empty JSON
    // object as payload.
    PageAnswer send(std::string_view command, const Origin& origin,
                    std::optional<std::string_view> channel_id = std::nullopt,
                    std::optional<std::string_view> invoke_key = std::nullopt) {
        return dispatch_page_command(
            state,
            PageCommand{command, invoke_key ? invoke_key : std::optional<std::string_view>(key),
                        "main", "main", origin, channel_id, "{}"});
    }
};

// With no grants, every catalogue command is refused from both origins. An application command is
// refused remotely but passes locally, then finds no handler. The fetch command skips the gate,
// and its header must be a plain decimal from 0 to 4294967295 with no sign, letters or spaces; a
// valid id still finds no data. A name one byte off the fetch command goes to the gate, and PLUGIN
// in capitals from local is taken as an application command.
TEST_F(DispatchTest, GivesEachOutcomeWithTheEmptyGrantTable) {
    using K = PageAnswer::Kind;
    const std::string_view fetch = channel_fetch_command;
    const Case cases[] = {
        {"catalogue command, remote", "plugin:window|start_dragging", remote, std::nullopt,
         K::Reject, "Command plugin:window|start_dragging not allowed by ACL"},
        {"catalogue command, local", "plugin:app|toolkit_version", local, std::nullopt, K::Reject,
         "Command plugin:app|toolkit_version not allowed by ACL"},
        {"double click on a drag region", "plugin:window|internal_toggle_maximize", remote,
         std::nullopt, K::Reject,
         "Command plugin:window|internal_toggle_maximize not allowed by ACL"},
        {"plug-in name without a command", "plugin:window", remote, std::nullopt, K::Reject,
         "Command plugin:window not allowed by ACL"},
        {"application command, remote", "greet", remote, std::nullopt, K::Reject,
         "Command greet not allowed by ACL"},
        {"application command, local", "greet", local, std::nullopt, K::Reject,
         "Command greet not found"},
        {"channel fetch, remote", fetch, remote, "7", K::Reject, "data not found"},
        {"channel fetch, local", fetch, local, "0", K::Reject, "data not found"},
        {"channel fetch, largest channel", fetch, remote, "4294967295", K::Reject,
         "data not found"},
        {"channel fetch, no header", fetch, remote, std::nullopt, K::Reject,
         "missing channel id header"},
        {"channel fetch, empty header", fetch, remote, "", K::Reject, "missing channel id header"},
        {"channel fetch, not a number", fetch, remote, "seven", K::Reject,
         "missing channel id header"},
        {"channel fetch, negative", fetch, remote, "-1", K::Reject, "missing channel id header"},
        {"channel fetch, too large", fetch, remote, "4294967296", K::Reject,
         "missing channel id header"},
        {"channel fetch, trailing space", fetch, remote, "7 ", K::Reject,
         "missing channel id header"},
        {"one byte changed", "plugin:channel-transport|fetcH", remote, "7", K::Reject,
         "Command plugin:channel-transport|fetcH not allowed by ACL"},
        {"one byte longer", "plugin:channel-transport|fetch ", remote, "7", K::Reject,
         "Command plugin:channel-transport|fetch  not allowed by ACL"},
        {"one byte shorter", "plugin:channel-transport|fetc", remote, "7", K::Reject,
         "Command plugin:channel-transport|fetc not allowed by ACL"},
        {"prefix in capitals", "PLUGIN:channel-transport|fetch", local, "7", K::Reject,
         "Command PLUGIN:channel-transport|fetch not found"},
    };
    for (const Case& c : cases) {
        const PageAnswer answer = send(c.command, c.origin, c.channel_id);
        EXPECT_EQ(answer.kind, c.kind) << c.name;
        EXPECT_EQ(answer.body, c.text) << c.name;
    }
}

TEST_F(DispatchTest, EveryCatalogueCommandIsRefusedFromEveryOrigin) {
    std::size_t commands = 0;
    // The plug-in name is the group key after its first colon, and each allowed command becomes
    // plugin:name|command; the count pins the catalogue at 163 commands.
    for (const auto& [group_key, group] : gate.catalogue()) {
        const std::string_view group_name =
            std::string_view(group_key).substr(group_key.find(':') + 1);
        for (const auto& [rule_id, rule] : group.rules) {
            for (const std::string& command : rule.allowed_commands) {
                const std::string full = "plugin:" + std::string(group_name) + "|" + command;
                ++commands;
                for (const Origin& origin : {remote, local}) {
                    const PageAnswer answer = send(full, origin);
                    EXPECT_EQ(answer.kind, PageAnswer::Kind::Reject) << full;
                    EXPECT_EQ(answer.body, "Command " + full + " not allowed by ACL");
                }
            }
        }
    }
    EXPECT_EQ(commands, 163u);
}

TEST_F(DispatchTest, WrongKeyGetsNoAnswerAndOneLineWithoutTheKeyOrTheRequest) {
    std::string near = key;
    // Changes the right key's character at index 19, so this wrong key differs by a single byte.
    near[19] = near[19] == 'x' ? 'y' : 'x';
    const std::string_view command = "plugin:window|set_title";
    const std::optional<std::string_view> wrong_keys[] = {near, "", "not-a-key-at-all",
                                                          std::nullopt};
    for (const auto& wrong : wrong_keys) {
        // The initial answer is overwritten, so None with an empty body is what dispatch returned.
        PageAnswer answer{PageAnswer::Kind::Reject, "untouched"};
        const std::string err = captured_stderr([&] {
            answer = dispatch_page_command(
                state,
                PageCommand{command, wrong, "main", "main", remote, "7", R"({"title":"secret"})"});
        });
        EXPECT_EQ(answer.kind, PageAnswer::Kind::None);
        EXPECT_EQ(answer.body, "");
        ASSERT_FALSE(err.empty());
        // The only newline is the last character, so there is exactly one line, and it holds
        // neither key, the command name nor the payload.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
        EXPECT_EQ(err.find(key), std::string::npos);
        // An empty wrong key is not searched for, since finding an empty string always matches at
        // position 0.
        if (wrong && !wrong->empty()) {
            EXPECT_EQ(err.find(*wrong), std::string::npos);
        }
        EXPECT_EQ(err.find("set_title"), std::string::npos);
        EXPECT_EQ(err.find("secret"), std::string::npos);
    }
    // The right key writes nothing, also for a refused command.
    EXPECT_EQ(captured_stderr([&] { send(command, remote); }), "");
}

TEST_F(DispatchTest, CommandsThatPassGoToTheirHandler) {
    // A table that grants one plug-in command everywhere, and a handler for one application
    // command: what passes reaches the named handler, or is not found without one.
    GrantTable table = make_grant_table();
    // Wildcard grants for two plug-in commands. Only echo has a plug-in, so absent|run passes the
    // gate and is reported not found by its command part alone.
    table.allowed_grants.insert("plugin:echo|say", {Grant{{"*"}, {"*"}, {"*"}, std::nullopt}});
    table.allowed_grants.insert("plugin:absent|run", {Grant{{"*"}, {"*"}, {"*"}, std::nullopt}});
    const CommandGate granting = new_command_gate(build_permission_catalogue(), std::move(table));
    // The application handler answers ping and gives nullopt for anything else, which dispatch
    // reports as not found.
    auto app = [](const Invocation& call) -> std::optional<CommandResult> {
        if (call.command == "ping") return CommandResult("\"pong\"");
        return std::nullopt;
    };
    std::vector<Plugin> plugins;
    plugins.push_back({"echo", [](const Invocation& call) -> std::optional<CommandResult> {
                           if (call.command == "say")
                               return CommandResult(std::string(call.payload));
                           return std::nullopt;
                       }});
    BridgeState open{InvokeKey::draw(), granting, app, std::move(plugins)};
    const std::string open_key(open.key.text());
    auto ask = [&](std::string_view command, const Origin& origin) {
        return dispatch_page_command(open, PageCommand{command, open_key, "main", "main", origin,
                                                       std::nullopt, R"({"x":1})"});
    };
    EXPECT_EQ(ask("plugin:echo|say", remote).kind, PageAnswer::Kind::Resolve);
    EXPECT_EQ(ask("plugin:echo|say", remote).body, R"({"x":1})");
    EXPECT_EQ(ask("plugin:absent|run", remote).body, "Command run not found");
    EXPECT_EQ(ask("ping", local).body, "\"pong\"");
    EXPECT_EQ(ask("pong", local).body, "Command pong not found");
    // This table grants no application command remotely, so ping from a remote origin is refused
    // before its handler runs.
    EXPECT_EQ(ask("ping", remote).body, "Command ping not allowed by ACL");
}

TEST(DispatchPayload, OnlyACommandForAHandlerTakesItsPayloadAndItGetsItWholeOrNotAtAll) {
    // A table that grants one plug-in command everywhere; the handler counts its calls.
    GrantTable table = make_grant_table();
    table.allowed_grants.insert("plugin:echo|say", {Grant{{"*"}, {"*"}, {"*"}, std::nullopt}});
    const CommandGate granting = new_command_gate(build_permission_catalogue(), std::move(table));
    int calls = 0;
    std::vector<Plugin> plugins;
    plugins.push_back({"echo", [&](const Invocation& call) -> std::optional<CommandResult> {
                           ++calls;
                           return CommandResult(std::string(call.payload));
                       }});
    auto app = [&](const Invocation&) -> std::optional<CommandResult> {
        ++calls;
        return CommandResult("null");
    };
    BridgeState open{InvokeKey::draw(), granting, app, std::move(plugins)};
    const std::string right(open.key.text());
    // Exactly payload_limit bytes, delivered whole, must still reach the handler and come back as
    // its answer.
    const std::string cut(payload_limit, 'x');  // what a bridge that cut the payload would have

    using K = PageAnswer::Kind;
    using P = PayloadState;
    // takes is what takes_payload should report. It is true only for commands that would reach a
    // handler, namely a granted plug-in command or a local application command. It is false for
    // refused commands, the channel fetch and a wrong key.
    const struct {
        const char* name;
        std::string_view command;
        std::optional<std::string_view> key;
        Origin origin;
        bool takes;
        P state;
        K kind;
        std::string text;
        int calls;
    } cases[] = {
        {"granted, whole", "plugin:echo|say", right, remote, true, P::Whole, K::Resolve, cut, 1},
        {"granted, too large", "plugin:echo|say", right, remote, true, P::TooLarge, K::Reject,
         "Command plugin:echo|say payload is larger than 16777216 bytes", 0},
        {"granted, unread", "plugin:echo|say", right, remote, true, P::Unread, K::Reject,
         "Command plugin:echo|say payload was not read", 0},
        {"local application command, too large", "greet", right, local, true, P::TooLarge,
         K::Reject, "Command greet payload is larger than 16777216 bytes", 0},
        // The gate answers first: a refused command is refused whatever its payload.
        {"refused, too large", "plugin:window|set_title", right, remote, false, P::TooLarge,
         K::Reject, "Command plugin:window|set_title not allowed by ACL", 0},
        {"refused, unread", "greet", right, remote, false, P::Unread, K::Reject,
         "Command greet not allowed by ACL", 0},
        {"channel fetch, unread", channel_fetch_command, right, remote, false, P::Unread, K::Reject,
         "missing channel id header", 0},
        {"wrong key, too large", "plugin:echo|say", "wrong", remote, false, P::TooLarge, K::None,
         "", 0},
    };
    for (const auto& c : cases) {
        // Only the Whole state carries the cut bytes; the other states send an empty payload with
        // their state.
        const PageCommand command{c.command,
                                  c.key,
                                  "main",
                                  "main",
                                  c.origin,
                                  std::nullopt,
                                  c.state == P::Whole ? std::string_view(cut) : std::string_view(),
                                  c.state};
        EXPECT_EQ(takes_payload(open, command), c.takes) << c.name;
        calls = 0;
        const std::string err = captured_stderr([&] {
            const PageAnswer answer = dispatch_page_command(open, command);
            EXPECT_EQ(answer.kind, c.kind) << c.name;
            EXPECT_EQ(answer.body, c.text) << c.name;
        });
        // The handler runs only for the whole payload; a payload that is too large or unread is
        // refused before it.
        EXPECT_EQ(calls, c.calls) << c.name;
        // Standard error is written exactly when the answer kind is None, which here is only the
        // wrong key.
        EXPECT_EQ(err.empty(), c.kind != K::None) << c.name;
    }
}

}  // namespace
}  // namespace ulm::shell
