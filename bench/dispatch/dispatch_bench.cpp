// What a page costs the host per command it sends, through dispatch_page_command in process with
// the application's own gate (the whole catalogue, the empty grant table): a refusal, the
// reserved channel fetch, and a request with a wrong key. One iteration is one command, so
// items_per_second is commands handled per second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "context/catalogue.hpp"
#include "platform/shell/dispatch.hpp"

namespace {

using ulm::shell::BridgeState;
using ulm::shell::PageCommand;

struct Bridge {
    ulm::shell::CommandGate gate =
        ulm::shell::new_command_gate(ulm::build_permission_catalogue(), ulm::make_grant_table());
    BridgeState state{ulm::shell::InvokeKey::draw(), gate, nullptr, {}};
    std::string key{state.key.text()};
    ulm::shell::Origin origin{ulm::shell::Origin::Kind::Remote, "https://www.oveltrin.example"};

    PageCommand command(std::string_view name, std::string_view with_key,
                        std::optional<std::string_view> channel = std::nullopt) const {
        return PageCommand{name, with_key, "main", "main", origin, channel, "{}"};
    }
};

// Every command of the catalogue by its full name, as a page would send it.
std::vector<std::string> catalogue_commands(const ulm::shell::CommandGate& gate) {
    std::vector<std::string> names;
    for (const auto& [group_key, group] : gate.catalogue()) {
        const auto colon = group_key.find(':');
        if (colon == std::string::npos) continue;
        for (const auto& [rule_id, rule] : group.rules) {
            for (const std::string& command : rule.allowed_commands)
                names.push_back("plugin:" + group_key.substr(colon + 1) + "|" + command);
        }
    }
    return names;
}

void refuse_catalogue_command(benchmark::State& state) {
    Bridge bridge;
    const std::vector<std::string> names = catalogue_commands(bridge.gate);
    std::size_t i = 0;
    for (auto _ : state) {
        auto answer = dispatch_page_command(bridge.state, bridge.command(names[i], bridge.key));
        benchmark::DoNotOptimize(answer);
        if (++i == names.size()) i = 0;
    }
    state.counters["commands"] = static_cast<double>(names.size());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(refuse_catalogue_command);

void fetch_channel(benchmark::State& state) {
    Bridge bridge;
    for (auto _ : state) {
        auto answer = dispatch_page_command(
            bridge.state, bridge.command(ulm::shell::channel_fetch_command, bridge.key, "7"));
        benchmark::DoNotOptimize(answer);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(fetch_channel);

void drop_wrong_key(benchmark::State& state) {
    Bridge bridge;
    std::string wrong = bridge.key;
    wrong[0] = wrong[0] == 'x' ? 'y' : 'x';
    // Every drop counts its line and hands it to the writing thread; past the line's first 256 it
    // is only counted. Standard error goes to /dev/null, so no terminal's cost is in the figure.
    const int saved = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, STDERR_FILENO);
    for (auto _ : state) {
        auto answer = dispatch_page_command(bridge.state,
                                            bridge.command("plugin:window|start_dragging", wrong));
        benchmark::DoNotOptimize(answer);
    }
    dup2(saved, STDERR_FILENO);
    close(null);
    close(saved);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(drop_wrong_key);

}  // namespace
