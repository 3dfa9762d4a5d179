// The costs the shell pays per request: serving the placeholder page from the asset table, and
// asking the gate about a page command; and building the catalogue with its gate.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

#include "context/build_in_place.hpp"
#include "context/builder.hpp"
#include "context/catalogue.hpp"
#include "context/packed_assets.hpp"
#include "platform/shell/gate.hpp"

namespace {

void look_up_page(benchmark::State& state) {
    const auto provider = ulm::box_asset_table(ulm::packed_asset_table());
    for (auto _ : state) {
        auto page = provider.look_up("/index.html");
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(look_up_page);

void look_up_absent_key(benchmark::State& state) {
    const auto provider = ulm::box_asset_table(ulm::packed_asset_table());
    for (auto _ : state) {
        auto page = provider.look_up("/index.htm");
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(look_up_absent_key);

void resolve_access(benchmark::State& state) {
    const auto gate =
        ulm::shell::new_command_gate(ulm::build_permission_catalogue(), ulm::make_grant_table());
    const ulm::shell::Origin origin{ulm::shell::Origin::Kind::Remote,
                                    "https://www.oveltrin.example"};
    for (auto _ : state) {
        auto held = gate.lock();
        auto grants = gate.resolve_access("plugin:window|start_dragging", "main", "main", origin);
        benchmark::DoNotOptimize(grants);
    }
}
BENCHMARK(resolve_access);

void build_catalogue_and_gate(benchmark::State& state) {
    for (auto _ : state) {
        auto gate = ulm::shell::new_command_gate(ulm::build_permission_catalogue(),
                                                 ulm::make_grant_table());
        benchmark::DoNotOptimize(gate);
        // The program never releases its gate; releasing it is left out of the figure.
        state.PauseTiming();
        { auto released = std::move(gate); }
        state.ResumeTiming();
    }
}
BENCHMARK(build_catalogue_and_gate);

void build_application_context(benchmark::State& state) {
    for (auto _ : state) {
        std::optional<ulm::ContextInPlace> built;
        built.emplace(ulm::packed_asset_table());
        benchmark::DoNotOptimize(&built->context());
        // The shell keeps the context until the process ends; releasing it is left out.
        state.PauseTiming();
        built.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(build_application_context);

}  // namespace
