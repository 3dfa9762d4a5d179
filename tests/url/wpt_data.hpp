// Reading the web-platform-tests URL data (tests/url/wpt) for the conformance test and the
// benchmark.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/url/detail.hpp"

namespace ulm::url::wpt {

namespace reading {

inline bool is_surrogate_escape(std::string_view text, std::size_t at, unsigned low,
                                unsigned high) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return false;
    unsigned value = 0;
    for (char c : text.substr(at + 2, 4)) {
        const int digit = url::detail::hex_value(c);
        if (digit < 0) return false;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value >= low && value <= high;
}

// Some inputs hold lone surrogates ("\ud900"), which JSON allows and UTF-8 cannot hold. The
// URL constructor of the web-platform-tests takes a USVString, which reads each as U+FFFD, so
// the escapes are read the same way here.
inline std::string lone_surrogates_replaced(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '\\') {
            out += text[i++];
            continue;
        }
        if (is_surrogate_escape(text, i, 0xD800, 0xDBFF) &&
            is_surrogate_escape(text, i + 6, 0xDC00, 0xDFFF)) {
            out.append(text.substr(i, 12));
            i += 12;
        } else if (is_surrogate_escape(text, i, 0xD800, 0xDFFF)) {
            out += "\\uFFFD";
            i += 6;
        } else {
            out.append(text.substr(i, 2));  // any other escape, "\\" included
            i += 2;
        }
    }
    return out;
}

}  // namespace reading

// The file's JSON; nullopt when it cannot be read.
inline std::optional<nlohmann::json> read_wpt_json(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return nlohmann::json::parse(reading::lone_surrogates_replaced(text));
}

}  // namespace ulm::url::wpt
