// Any text as a window description: the reader gives WindowSettings or an error and never
// crashes. Beyond that it must keep its two rules: text that is no JSON object, or an object
// with a key that names no window option, is refused; and every option that the description
// does not write keeps the reader's default.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/shell/config_reader.hpp"

namespace {

[[noreturn]] void fail(const char* what, std::string_view key, std::string_view input) {
    std::fprintf(stderr, "%s: `%.*s`\ninput: %.*s\n", what, static_cast<int>(key.size()),
                 key.data(), static_cast<int>(input.size()), input.data());
    std::abort();
}

bool is_option(std::string_view key) {
    bool found = false;
    ulm::shell::for_each_window_option(
        [&](std::string_view option, auto) { found = found || option == key; });
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto settings = ulm::shell::read_window_settings(input);

    const auto description = nlohmann::json::parse(input, nullptr, /*allow_exceptions=*/false);
    if (description.is_discarded() || !description.is_object()) {
        if (settings) fail("accepted a description that is no JSON object", "", input);
        if (settings.error().message.empty()) fail("an error without a message", "", input);
        return 0;
    }
    for (const auto& [key, value] : description.items()) {
        if (!is_option(key) && settings) fail("accepted an unknown option", key, input);
    }
    if (!settings) {
        if (settings.error().message.empty()) fail("an error without a message", "", input);
        return 0;
    }

    static const ulm::WindowSettings defaults{};
    ulm::shell::for_each_window_option([&](std::string_view key, auto field) {
        if (!description.contains(key) && !((*settings).*field == defaults.*field)) {
            fail("an option that was not written lost its default", key, input);
        }
    });
    return 0;
}
