// parse_web_address over the web-platform-tests URL inputs that need no base URL. One
// iteration parses one input, so the time per iteration is the time per URL.
#include <benchmark/benchmark.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/url/url.hpp"

namespace {

const std::vector<std::string>& wpt_inputs() {
    static const std::vector<std::string> inputs = [] {
        std::vector<std::string> out;
        std::ifstream file(ULM_URL_TEST_DATA);
        if (!file) return out;
        for (const auto& c : nlohmann::json::parse(file)) {
            if (c.is_object() && c.contains("base") && c["base"].is_null()) {
                out.push_back(c["input"].get<std::string>());
            }
        }
        return out;
    }();
    return inputs;
}

void BM_ParseWptNoBase(benchmark::State& state) {
    const auto& inputs = wpt_inputs();
    if (inputs.empty()) {
        state.SkipWithError("URL test data not found at " ULM_URL_TEST_DATA);
        return;
    }
    std::size_t i = 0;
    for (auto _ : state) {
        auto url = ulm::url::parse_web_address(inputs[i]);
        benchmark::DoNotOptimize(url);
        if (++i == inputs.size()) i = 0;
    }
    state.counters["inputs"] = static_cast<double>(inputs.size());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseWptNoBase);

void BM_ParseSiteAddress(benchmark::State& state) {
    for (auto _ : state) {
        auto url = ulm::url::parse_web_address("https://www.oveltrin.example/ulmareth/");
        benchmark::DoNotOptimize(url);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseSiteAddress);

}  // namespace

BENCHMARK_MAIN();
