// The shell's configuration reader: a JSON description of a window -> WindowSettings.
//
// The description is one JSON object whose members are window options under their configuration
// keys ("alwaysOnTop"). An option that is not written keeps the reader's default (the member
// initialisers of WindowSettings); an optional option may also be written as null. A key that the
// reader does not know, or a value of the wrong type, refuses the whole description.
#pragma once

#include <array>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "platform/shell/settings.hpp"

namespace ulm::shell {

struct ConfigError {
    std::string message;  // e.g. "window option `width`: expected a number, found string"
    bool operator==(const ConfigError&) const = default;
};

std::string debug_form(const ConfigError& error);

std::expected<WindowSettings, ConfigError> read_window_settings(const nlohmann::json& description);

// The same, from JSON text; text that is no JSON is refused as well.
std::expected<WindowSettings, ConfigError> read_window_settings(std::string_view json_text);

// The variant of a window's content address written as a text: a URL whose scheme is exactly
// "https" or "http" is an external site, a URL of any other scheme a custom protocol, and a text
// that does not parse as a URL is a path naming an app page.
ContentAddress content_address_from_text(std::string_view text);

// Calls f(key, member pointer) for each of the 61 window options, in the record's order. The
// configuration key is the name of the record's field.
template <class F>
constexpr void for_each_window_option(F&& f) {
    f("label", &WindowSettings::label);
    f("create", &WindowSettings::create);
    f("url", &WindowSettings::url);
    f("userAgent", &WindowSettings::userAgent);
    f("dragDropEnabled", &WindowSettings::dragDropEnabled);
    f("center", &WindowSettings::center);
    f("x", &WindowSettings::x);
    f("y", &WindowSettings::y);
    f("width", &WindowSettings::width);
    f("height", &WindowSettings::height);
    f("minWidth", &WindowSettings::minWidth);
    f("minHeight", &WindowSettings::minHeight);
    f("maxWidth", &WindowSettings::maxWidth);
    f("maxHeight", &WindowSettings::maxHeight);
    f("preventOverflow", &WindowSettings::preventOverflow);
    f("resizable", &WindowSettings::resizable);
    f("maximizable", &WindowSettings::maximizable);
    f("minimizable", &WindowSettings::minimizable);
    f("closable", &WindowSettings::closable);
    f("title", &WindowSettings::title);
    f("fullscreen", &WindowSettings::fullscreen);
    f("focus", &WindowSettings::focus);
    f("focusable", &WindowSettings::focusable);
    f("transparent", &WindowSettings::transparent);
    f("maximized", &WindowSettings::maximized);
    f("visible", &WindowSettings::visible);
    f("decorations", &WindowSettings::decorations);
    f("alwaysOnBottom", &WindowSettings::alwaysOnBottom);
    f("alwaysOnTop", &WindowSettings::alwaysOnTop);
    f("visibleOnAllWorkspaces", &WindowSettings::visibleOnAllWorkspaces);
    f("contentProtected", &WindowSettings::contentProtected);
    f("skipTaskbar", &WindowSettings::skipTaskbar);
    f("windowClassname", &WindowSettings::windowClassname);
    f("theme", &WindowSettings::theme);
    f("titleBarStyle", &WindowSettings::titleBarStyle);
    f("trafficLightPosition", &WindowSettings::trafficLightPosition);
    f("hiddenTitle", &WindowSettings::hiddenTitle);
    f("acceptFirstMouse", &WindowSettings::acceptFirstMouse);
    f("tabbingIdentifier", &WindowSettings::tabbingIdentifier);
    f("additionalBrowserArgs", &WindowSettings::additionalBrowserArgs);
    f("shadow", &WindowSettings::shadow);
    f("windowEffects", &WindowSettings::windowEffects);
    f("incognito", &WindowSettings::incognito);
    f("parent", &WindowSettings::parent);
    f("proxyUrl", &WindowSettings::proxyUrl);
    f("zoomHotkeysEnabled", &WindowSettings::zoomHotkeysEnabled);
    f("browserExtensionsEnabled", &WindowSettings::browserExtensionsEnabled);
    f("useHttpsScheme", &WindowSettings::useHttpsScheme);
    f("devtools", &WindowSettings::devtools);
    f("backgroundColor", &WindowSettings::backgroundColor);
    f("backgroundThrottling", &WindowSettings::backgroundThrottling);
    f("javascriptDisabled", &WindowSettings::javascriptDisabled);
    f("allowLinkPreview", &WindowSettings::allowLinkPreview);
    f("disableInputAccessoryView", &WindowSettings::disableInputAccessoryView);
    f("dataDirectory", &WindowSettings::dataDirectory);
    f("dataStoreIdentifier", &WindowSettings::dataStoreIdentifier);
    f("scrollBarStyle", &WindowSettings::scrollBarStyle);
    f("activityName", &WindowSettings::activityName);
    f("createdByActivityName", &WindowSettings::createdByActivityName);
    f("requestedBySceneIdentifier", &WindowSettings::requestedBySceneIdentifier);
    f("generalAutofillEnabled", &WindowSettings::generalAutofillEnabled);
}

// The names under which the configuration writes the values of each enumeration.
template <class E>
struct OptionValueNames;
template <>
struct OptionValueNames<Theme> {
    static constexpr std::array<std::pair<std::string_view, Theme>, 2> names{
        {{"light", Theme::Light}, {"dark", Theme::Dark}}};
};
template <>
struct OptionValueNames<TitleBarStyle> {
    static constexpr std::array<std::pair<std::string_view, TitleBarStyle>, 3> names{
        {{"visible", TitleBarStyle::Visible},
         {"transparent", TitleBarStyle::Transparent},
         {"overlay", TitleBarStyle::Overlay}}};
};
template <>
struct OptionValueNames<BackgroundThrottling> {
    static constexpr std::array<std::pair<std::string_view, BackgroundThrottling>, 3> names{
        {{"disabled", BackgroundThrottling::Disabled},
         {"suspend", BackgroundThrottling::Suspend},
         {"throttle", BackgroundThrottling::Throttle}}};
};
template <>
struct OptionValueNames<ScrollBarStyle> {
    static constexpr std::array<std::pair<std::string_view, ScrollBarStyle>, 2> names{
        {{"default", ScrollBarStyle::Default}, {"fluentOverlay", ScrollBarStyle::FluentOverlay}}};
};

template <class E>
constexpr std::string_view option_value_name(E value) {
    for (const auto& [name, v] : OptionValueNames<E>::names) {
        if (v == value) return name;
    }
    return {};
}

}  // namespace ulm::shell
