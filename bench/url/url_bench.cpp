// parse_web_address over the web-platform-tests URL data. One iteration parses one input, so
// the time per iteration is the time per URL.
//   BM_ParseWptNoBase    the urltestdata.json inputs that need no base URL (mostly ASCII hosts)
//   BM_ParseIdnaHosts    "https://" + input + "/x" for the toascii.json and IdnaTestV2.json
//                        inputs (mostly non-ASCII hosts, through UTS #46)
//   BM_ParseSiteAddress  the address the window shows
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/url/url.hpp"
#include "tests/url/wpt_data.hpp"

namespace {

// The cases of one data file; none when it cannot be read.
nlohmann::json read_cases(const char* name) {
    auto cases = ulm::url::wpt::read_wpt_json(std::string(ULM_URL_TEST_DATA) + "/" + name);
    return cases ? *cases : nlohmann::json::array();
}

const std::vector<std::string>& no_base_inputs() {
    static const std::vector<std::string> inputs = [] {
        std::vector<std::string> out;
        for (const auto& c : read_cases("urltestdata.json")) {
            if (c.is_object() && c.contains("base") && c["base"].is_null()) {
                out.push_back(c["input"].get<std::string>());
            }
        }
        return out;
    }();
    return inputs;
}

const std::vector<std::string>& idna_inputs() {
    static const std::vector<std::string> inputs = [] {
        std::vector<std::string> out;
        for (const char* name : {"toascii.json", "IdnaTestV2.json"}) {
            for (const auto& c : read_cases(name)) {
                if (c.is_object()) out.push_back("https://" + c["input"].get<std::string>() + "/x");
            }
        }
        return out;
    }();
    return inputs;
}

void parse_each(benchmark::State& state, const std::vector<std::string>& inputs) {
    if (inputs.empty()) {
        state.SkipWithError("URL test data not found in " ULM_URL_TEST_DATA);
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

void BM_ParseWptNoBase(benchmark::State& state) {
    parse_each(state, no_base_inputs());
}
BENCHMARK(BM_ParseWptNoBase);

void BM_ParseIdnaHosts(benchmark::State& state) {
    parse_each(state, idna_inputs());
}
BENCHMARK(BM_ParseIdnaHosts);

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
