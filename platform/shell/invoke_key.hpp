// This run's invoke key: the secret that the start-up scripts give every document and that every
// page command must carry. It lives in memory only; nothing prints, logs or stores it.
#pragma once

#include <array>
#include <string_view>

namespace ulm::shell {

class InvokeKey {
  public:
    static constexpr std::size_t length = 20;  // 16 random bytes in Z85

    // Draws 16 bytes from getrandom(2). A system without a random source is a fatal error.
    static InvokeKey draw();

    InvokeKey(const InvokeKey&) = default;
    InvokeKey& operator=(const InvokeKey&) = default;
    ~InvokeKey();

    // Compares in time that does not depend on where the texts differ, so that a page cannot
    // find the key one character at a time by timing its requests.
    bool matches(std::string_view candidate) const;

    // The key's text, for the one place that needs it: the bridge script.
    std::string_view text() const { return {text_.data(), text_.size()}; }

  private:
    explicit InvokeKey(const std::array<char, length>& text) : text_(text) {}
    std::array<char, length> text_;
};

}  // namespace ulm::shell
