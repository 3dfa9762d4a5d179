#include "platform/shell/startup_scripts.hpp"

#include <cstring>
#include <string_view>
#include <variant>

#include "platform/runtime/process.hpp"
#include "platform/shell/dispatch.hpp"
#include "platform/shell/embedded_scripts.hpp"

namespace ulm::shell {

namespace {

std::string_view pattern_json(const PagePattern& pattern) {
    return std::holds_alternative<PlainPattern>(pattern) ? R"({"pattern":"brownfield"})"
                                                         : R"({"pattern":"isolation"})";
}

}  // namespace

std::string fill_in_mark(std::string_view source, std::string_view mark, std::string_view value) {
    const auto at = source.find(mark);
    if (at == std::string_view::npos || source.find(mark, at + 1) != std::string_view::npos) {
        // The scripts are the shell's own, embedded when it is built: a script without its mark
        // would go to every page without this run's key or pattern, which no page can be told.
        std::string line = "a start-up script does not hold the mark ";
        line += mark;
        line += " exactly once, aborting\n";
        static_cast<void>(rt::write_stderr(line));
        rt::fail_fast();
    }
    std::string out;
    out.reserve(source.size() - mark.size() + value.size());
    out.append(source.substr(0, at));
    out.append(value);
    out.append(source.substr(at + mark.size()));
    return out;
}

ScriptText::~ScriptText() {
    explicit_bzero(text_.data(), text_.size());
}

std::vector<ScriptText> compose_startup_scripts(const InvokeKey& key,
                                                const SecurityPolicy& policy) {
    std::vector<ScriptText> out;
    out.reserve(4);
    // The key goes in last, so that no copy of the text holds it but the one kept.
    out.emplace_back(fill_in_mark(
        fill_in_mark(scripts::bridge, "__PAYLOAD_LIMIT__", std::to_string(payload_limit)),
        "__INVOKE_KEY__", key.text()));
    out.emplace_back(
        fill_in_mark(scripts::page_pattern, "__PAGE_PATTERN__", pattern_json(policy.pattern)));
    out.emplace_back(std::string(scripts::drag_region));
    if (policy.prototypeFreeze) out.emplace_back(std::string(scripts::freeze_prototype));
    return out;
}

}  // namespace ulm::shell
