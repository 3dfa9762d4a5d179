// The scripts that the shell puts into every document of a web view before any page script runs.
#pragma once

#include <string>
#include <vector>

#include "platform/shell/invoke_key.hpp"
#include "platform/shell/settings.hpp"

namespace ulm::shell {

// A script text that may hold the invoke key; its storage is wiped when it goes.
class ScriptText {
  public:
    explicit ScriptText(std::string text) : text_(std::move(text)) {}
    ScriptText(ScriptText&& other) noexcept : text_(std::move(other.text_)) {}
    ScriptText(const ScriptText&) = delete;
    ScriptText& operator=(const ScriptText&) = delete;
    ~ScriptText();
    const std::string& text() const { return text_; }

  private:
    std::string text_;
};

// In order: the bridge with this run's key, the announcement of the page pattern, the
// drag-region script, and the prototype freeze only when the policy asks for it.
std::vector<ScriptText> compose_startup_scripts(const InvokeKey& key, const SecurityPolicy& policy);

}  // namespace ulm::shell
