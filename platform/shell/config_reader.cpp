/*
 * Turns a JSON window description into WindowSettings. read_window_settings walks the object's
 * members and finds each key's field through for_each_window_option. The read_value overload for
 * that field's type converts the value in place, going through read_object for small objects and
 * through the optional template for nullable fields. A value that passes its type check is then
 * held to window_ranges by check_window_range. The first failure stops the walk and comes back as
 * a ConfigError naming the key; fields whose keys are not written keep the record's defaults.
 */
#include "platform/shell/config_reader.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "platform/url/url.hpp"

namespace ulm::shell {

namespace {

using nlohmann::json;

// What is wrong with one value, said without the key (the caller puts the key in front).
using Fault = std::string;
using Read = std::expected<void, Fault>;

// type_name is the JSON library's name for the value's type, so a string where a boolean belongs
// gives "expected a boolean, found string".
Fault expected_kind(std::string_view kind, const json& value) {
    return "expected " + std::string(kind) + ", found " + value.type_name();
}

// One reader per type of option. All are declared first so that the templates below find the
// ones for plain types, which argument-dependent lookup would not.
Read read_value(const json& v, bool& out);
Read read_value(const json& v, double& out);
Read read_value(const json& v, std::uint8_t& out);
Read read_value(const json& v, std::uint32_t& out);
Read read_value(const json& v, std::string& out);
Read read_value(const json& v, std::vector<std::string>& out);
Read read_value(const json& v, std::filesystem::path& out);
Read read_value(const json& v, std::optional<url::Url>& out);
Read read_value(const json& v, ContentAddress& out);
Read read_value(const json& v, PreventOverflow& out);
Read read_value(const json& v, LogicalPosition& out);
Read read_value(const json& v, Color& out);
Read read_value(const json& v, WindowEffects& out);
Read read_value(const json& v, std::array<std::uint8_t, 16>& out);
template <class E>
    requires std::is_enum_v<E>
Read read_value(const json& v, E& out);
template <class T>
Read read_value(const json& v, std::optional<T>& out);

// Unsigned integers of a bounded range; a number with a fraction or a sign does not fit.
template <class N>
Read read_unsigned(const json& v, N& out) {
    // A number parsed with a fraction part, even 1.0, is stored as a float and fails here.
    if (!v.is_number_integer()) return std::unexpected(expected_kind("an unsigned integer", v));
    // A negative integer is stored signed, so is_number_unsigned turns it away; for uint8_t, 255
    // passes while 256 or -1 gives "the number 256 is out of range 0 to 255".
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::numeric_limits<N>::max()) {
        out = static_cast<N>(v.get<std::uint64_t>());
        return {};
    }
    return std::unexpected("the number " + v.dump() + " is out of range 0 to " +
                           std::to_string(std::numeric_limits<N>::max()));
}

Read read_value(const json& v, bool& out) {
    if (!v.is_boolean()) return std::unexpected(expected_kind("a boolean", v));
    out = v.get<bool>();
    return {};
}

Read read_value(const json& v, double& out) {
    if (!v.is_number()) return std::unexpected(expected_kind("a number", v));
    // get<double> also takes integer values, so 800 reads as 800.0.
    out = v.get<double>();
    return {};
}

Read read_value(const json& v, std::uint8_t& out) {
    return read_unsigned(v, out);
}
Read read_value(const json& v, std::uint32_t& out) {
    return read_unsigned(v, out);
}

Read read_value(const json& v, std::string& out) {
    if (!v.is_string()) return std::unexpected(expected_kind("a string", v));
    out = v.get<std::string>();
    return {};
}

Read read_value(const json& v, std::vector<std::string>& out) {
    if (!v.is_array()) return std::unexpected(expected_kind("an array of strings", v));
    // Items are collected in a local, so a bad item leaves out as it was; ["a", 1] gives "expected
    // an array of strings, found number".
    std::vector<std::string> items;
    for (const json& item : v) {
        if (!item.is_string()) return std::unexpected(expected_kind("an array of strings", item));
        items.push_back(item.get<std::string>());
    }
    out = std::move(items);
    return {};
}

Read read_value(const json& v, std::filesystem::path& out) {
    if (!v.is_string()) return std::unexpected(expected_kind("a path string", v));
    out = std::filesystem::path(v.get<std::string>());
    return {};
}

// This plain overload is preferred to the optional template, so a URL goes through
// parse_web_address; null clears it, and a string the parser refuses carries the parser's debug
// form.
Read read_value(const json& v, std::optional<url::Url>& out) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    if (!v.is_string()) return std::unexpected(expected_kind("a URL string", v));
    auto parsed = url::parse_web_address(v.get<std::string>());
    if (!parsed) return std::unexpected("not a URL (" + url::debug_form(parsed.error()) + ")");
    out = std::move(*parsed);
    return {};
}

Read read_value(const json& v, ContentAddress& out) {
    if (!v.is_string()) return std::unexpected(expected_kind("a string", v));
    // content_address_from_text never fails, so every string is accepted here.
    out = content_address_from_text(v.get<std::string>());
    return {};
}

// The members of a small JSON object, each read into its field; an unknown member refuses the
// object, a missing one leaves its field as it is unless it is required.
struct Member {
    std::string_view name;
    bool required;
    // Made by member() as a capture-free lambda that casts field back to the type it was made
    // from, so read and field must come from the same call.
    Read (*read)(const json&, void*);
    // Points into the caller's local record, which must outlive the read_object call.
    void* field;
};

template <class T>
Member member(std::string_view name, T& field, bool required = true) {
    // The lambda captures nothing, so it converts to a plain function pointer; T is fixed inside
    // it, which makes the void* round trip return the original type.
    return {name, required,
            [](const json& v, void* f) { return read_value(v, *static_cast<T*>(f)); }, &field};
}

Read read_object(const json& v, std::initializer_list<Member> members) {
    if (!v.is_object()) return std::unexpected(expected_kind("an object", v));
    // Members are read in the object's own order and written straight into their fields; every
    // caller reads into a local and copies it out only on success, so a later failure discards
    // earlier writes.
    for (const auto& [name, value] : v.items()) {
        auto m = std::find_if(members.begin(), members.end(),
                              [&](const Member& x) { return x.name == name; });
        if (m == members.end()) return std::unexpected("unknown member `" + name + "`");
        if (auto r = m->read(value, m->field); !r) {
            return std::unexpected("member `" + name + "`: " + r.error());
        }
    }
    // Required members are checked only after every present one is read, so a wrong value is
    // reported before a missing one.
    for (const Member& m : members) {
        if (m.required && !v.contains(m.name)) {
            return std::unexpected("missing member `" + std::string(m.name) + "`");
        }
    }
    return {};
}

Read read_value(const json& v, PreventOverflow& out) {
    if (v.is_boolean()) {
        out = v.get<bool>();
        return {};
    }
    // true or false is taken as it is; an object needs both width and height.
    if (!v.is_object()) return std::unexpected(expected_kind("a boolean or an object", v));
    OverflowMargin margin{};
    if (auto r = read_object(v, {member("width", margin.width), member("height", margin.height)});
        !r) {
        return r;
    }
    out = margin;
    return {};
}

Read read_value(const json& v, LogicalPosition& out) {
    LogicalPosition p{};
    // Both coordinates are required: {"x": 1} gives "missing member `y`".
    if (auto r = read_object(v, {member("x", p.x), member("y", p.y)}); !r) return r;
    out = p;
    return {};
}

// A colour is written as [red, green, blue, alpha], 8 bits each.
Read read_value(const json& v, Color& out) {
    // An array of the wrong length gets the fixed text; anything that is not an array gets the
    // type message.
    if (!v.is_array() || v.size() != 4) {
        return std::unexpected(v.is_array() ? "expected four numbers [red, green, blue, alpha]"
                                            : expected_kind("an array", v));
    }
    std::array<std::uint8_t, 4> c{};
    for (std::size_t i = 0; i < 4; ++i) {
        // Each channel goes through the uint8_t reader, so 256, -1 or 0.5 fails with that reader's
        // text and out stays unchanged.
        if (auto r = read_value(v[i], c[i]); !r) return r;
    }
    out = Color{c[0], c[1], c[2], c[3]};
    return {};
}

Read read_value(const json& v, WindowEffects& out) {
    WindowEffects e;
    // Every member is optional here, so {} gives a default-constructed WindowEffects.
    if (auto r =
            read_object(v, {member("effects", e.effects, false), member("state", e.state, false),
                            member("radius", e.radius, false), member("color", e.color, false)});
        !r) {
        return r;
    }
    out = std::move(e);
    return {};
}

Read read_value(const json& v, std::array<std::uint8_t, 16>& out) {
    if (!v.is_array() || v.size() != 16) {
        return std::unexpected(v.is_array() ? "expected 16 bytes" : expected_kind("an array", v));
    }
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < 16; ++i) {
        // Same shape as the colour reader, with sixteen entries of one byte each.
        if (auto r = read_value(v[i], bytes[i]); !r) return r;
    }
    out = bytes;
    return {};
}

template <class E>
    requires std::is_enum_v<E>
Read read_value(const json& v, E& out) {
    const auto& names = OptionValueNames<E>::names;
    // For Theme this builds "light", "dark" (quoted, comma-separated), listed in both error texts.
    std::string choices;
    for (const auto& [name, value] : names) {
        choices += (choices.empty() ? "\"" : ", \"") + std::string(name) + "\"";
    }
    if (!v.is_string()) return std::unexpected(expected_kind("one of " + choices, v));
    std::string text = v.get<std::string>();
    for (const auto& [name, value] : names) {
        // The match is exact and case-sensitive: "Dark" is refused for Theme.
        if (name == text) {
            out = value;
            return {};
        }
    }
    return std::unexpected("\"" + text + "\" is not one of " + choices);
}

template <class T>
Read read_value(const json& v, std::optional<T>& out) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    // The inner value is read into a value-initialised T first, so a failed read leaves out
    // unchanged.
    T value{};
    if (auto r = read_value(v, value); !r) return r;
    out = std::move(value);
    return {};
}

// Reads one option into its field; false when no option has this key.
std::optional<Read> read_option(std::string_view key, const json& value, WindowSettings& settings) {
    std::optional<Read> result;
    // for_each_window_option calls the lambda for every option even after a match; the !result
    // test keeps only the first matching key. The member pointer's type selects the read_value
    // overload, so each field type needs one to compile.
    for_each_window_option([&](std::string_view option, auto field) {
        if (!result && option == key) result = read_value(value, settings.*field);
    });
    return result;
}

// The size, the size limits and the place of a window, in logical pixels, as far as a window can
// have them: the toolkit takes each one as an int, and the X11 protocol carries sizes and
// positions in 16 bits. Anything else (a negative size, 1e308, NaN) is no window's, and
// converting it to an int is not even defined.
struct WindowRange {
    std::string_view key;
    double low;
    double high;
};
// Bounds are inclusive: width 0 is refused while minWidth 0 is allowed.
constexpr std::array<WindowRange, 8> window_ranges{{
    {"width", 1, 32767},
    {"height", 1, 32767},
    {"x", -32768, 32767},
    {"y", -32768, 32767},
    {"minWidth", 0, 32767},
    {"minHeight", 0, 32767},
    {"maxWidth", 1, 32767},
    {"maxHeight", 1, 32767},
}};

// A number of an option that window_ranges bounds lies in its range (null clears an optional
// one, which is always possible).
Read check_window_range(std::string_view key, const json& value) {
    for (const WindowRange& range : window_ranges) {
        // Only listed keys are checked, and only when the value is a number; null clearing an
        // optional field, and non-numbers already refused by their reader, fall through.
        if (range.key != key || !value.is_number()) continue;
        const double number = value.get<double>();
        // NaN compares false with both bounds, so it always fails here.
        if (number >= range.low && number <= range.high) return {};
        // The library dumps NaN as null, so it is spelled out; width 40000 gives "the number 40000
        // is out of range 1.0 to 32767.0", the bounds being doubles.
        const std::string shown = std::isnan(number) ? std::string("NaN") : value.dump();
        return std::unexpected("the number " + shown + " is out of range " +
                               json(range.low).dump() + " to " + json(range.high).dump());
    }
    return {};
}

constexpr int count_window_options() {
    int n = 0;
    for_each_window_option([&](std::string_view, auto) { ++n; });
    return n;
}
// Counted at compile time: adding or dropping a key in for_each_window_option breaks the build
// until this 61 changes with it.
static_assert(count_window_options() == 61, "every window option has its key");

}  // namespace

std::string debug_form(const ConfigError& error) {
    return "ConfigError(\"" + error.message + "\")";
}

ContentAddress content_address_from_text(std::string_view text) {
    auto parsed = url::parse_web_address(text);
    // The whole text, unparsed, becomes the app page's path.
    if (!parsed) return AppPage{std::string(text)};
    if (parsed->scheme() == "https" || parsed->scheme() == "http") {
        return ExternalSite{std::move(*parsed)};
    }
    return CustomProtocol{std::move(*parsed)};
}

std::expected<WindowSettings, ConfigError> read_window_settings(const nlohmann::json& description) {
    if (!description.is_object()) {
        return std::unexpected(ConfigError{"a window description must be a JSON object, found " +
                                           std::string(description.type_name())});
    }
    WindowSettings settings;
    for (const auto& [key, value] : description.items()) {
        // nullopt means no option has this key, which is a different error from a value that
        // failed.
        std::optional<Read> r = read_option(key, value, settings);
        if (!r) return std::unexpected(ConfigError{"unknown window option `" + key + "`"});
        // The range check runs only after the type read succeeded, so a string width reports its
        // type, not a range; the field is already written, but the settings are dropped on any
        // error.
        if (*r) *r = check_window_range(key, value);
        if (!*r) {
            return std::unexpected(ConfigError{"window option `" + key + "`: " + r->error()});
        }
    }
    return settings;
}

std::expected<WindowSettings, ConfigError> read_window_settings(std::string_view json_text) {
    // With exceptions off, bad text yields a discarded value instead of a throw.
    json description = json::parse(json_text, nullptr, /*allow_exceptions=*/false);
    if (description.is_discarded()) {
        return std::unexpected(ConfigError{"the window description is not valid JSON"});
    }
    return read_window_settings(description);
}

}  // namespace ulm::shell
