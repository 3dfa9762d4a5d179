#include "platform/shell/startup_scripts.hpp"

#include <cstring>
#include <string_view>
#include <variant>

#include "platform/shell/dispatch.hpp"
#include "platform/shell/embedded_scripts.hpp"

namespace ulm::shell {

namespace {

// Puts `value` in place of the one occurrence of `mark`.
std::string fill_in(std::string_view source, std::string_view mark, std::string_view value) {
    const auto at = source.find(mark);
    std::string out;
    out.reserve(source.size() - mark.size() + value.size());
    out.append(source.substr(0, at));
    out.append(value);
    out.append(source.substr(at + mark.size()));
    return out;
}

std::string_view pattern_json(const PagePattern& pattern) {
    return std::holds_alternative<PlainPattern>(pattern) ? R"({"pattern":"brownfield"})"
                                                         : R"({"pattern":"isolation"})";
}

}  // namespace

ScriptText::~ScriptText() {
    explicit_bzero(text_.data(), text_.size());
}

std::vector<ScriptText> compose_startup_scripts(const InvokeKey& key,
                                                const SecurityPolicy& policy) {
    std::vector<ScriptText> out;
    out.reserve(4);
    // The key goes in last, so that no copy of the text holds it but the one kept.
    out.emplace_back(
        fill_in(fill_in(scripts::bridge, "__PAYLOAD_LIMIT__", std::to_string(payload_limit)),
                "__INVOKE_KEY__", key.text()));
    out.emplace_back(
        fill_in(scripts::page_pattern, "__PAGE_PATTERN__", pattern_json(policy.pattern)));
    out.emplace_back(std::string(scripts::drag_region));
    if (policy.prototypeFreeze) out.emplace_back(std::string(scripts::freeze_prototype));
    return out;
}

}  // namespace ulm::shell
