// The shell's configuration reader: JSON description of a window -> WindowSettings.
#include "platform/shell/config_reader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <variant>

#include "platform/url/url.hpp"

namespace {

using testing::HasSubstr;
using ulm::AppPage;
using ulm::ContentAddress;
using ulm::CustomProtocol;
using ulm::ExternalSite;
using ulm::WindowSettings;
using ulm::shell::read_window_settings;

// Reads text that must be accepted. On failure it records a non-fatal failure showing the text and
// the reader's message. gtest evaluates the streamed message only when the check fails, so error()
// is reached only when there is no value.
WindowSettings read_ok(std::string_view text) {
    auto settings = read_window_settings(text);
    EXPECT_TRUE(settings.has_value()) << text << ": " << settings.error().message;
    // A failed read gives a default record so the caller can go on comparing; the failure itself
    // is already recorded above.
    return settings.value_or(WindowSettings{});
}

// The reader's defaults, held to the values written down for the application's one window, which
// differs from them in its address, its size and its title only. Each option is written with its
// value there and must read as the same record as an option left out.
TEST(WindowConfig, AnOptionLeftOutHoldsTheReadersDefault) {
    // The fixture's path comes from the build through this macro; ASSERT stops the test if the
    // file cannot be opened, since nothing below can run without it.
    std::ifstream file(ULMARETH_EXPECTED_CONTEXT);
    ASSERT_TRUE(file) << ULMARETH_EXPECTED_CONTEXT;
    const nlohmann::json fixture = nlohmann::json::parse(file);
    const nlohmann::json& window =
        fixture.at("context").at("settings").at("appSection").at("windowList").at(0);
    const nlohmann::json& differing = fixture.at("window_reader_defaults");
    // Pinning the count to 61 ties the fixture to the reader's own key count, checked in the next
    // test, so a key added on either side cannot go unchecked.
    ASSERT_EQ(window.size(), 61u);

    // An empty object leaves every option out, so its record is the reader's defaults that each
    // written option is held to.
    const WindowSettings defaults = read_ok("{}");
    for (const auto& [key, value] : window.items()) {
        // The title is the one default that differs from the fixture's window and is not listed in
        // window_reader_defaults, so it is checked on its own after the loop.
        if (key == "title") continue;  // the shell's own, below
        // Each key is written alone. Where the window's own value differs from the reader's
        // default, as with "width" at 420, the value from window_reader_defaults is written
        // instead, so every single-key object must still read as the defaults.
        const nlohmann::json written{{key, differing.contains(key) ? differing.at(key) : value}};
        EXPECT_EQ(read_ok(written.dump()), defaults) << written.dump() << " is not the default";
    }
    // The shell's default title must exist and must not be the window's title, which the loop
    // skipped.
    EXPECT_FALSE(defaults.title.empty());
    EXPECT_NE(defaults.title, window.at("title").get<std::string>());
}

TEST(WindowConfig, AWrittenOptionChangesOnlyItsField) {
    // Mixes an integer (420, read as 420.0), a fraction and a negative number, so numbers of each
    // JSON form reach double fields unchanged.
    WindowSettings w = read_ok(R"({"title": "Ulmareth Zirel", "width": 420, "height": 780.5,
                                   "alwaysOnTop": true, "x": 10, "y": -4.25})");
    // Starting from a default-constructed record and setting only the six written fields means
    // equality also proves no other field moved.
    WindowSettings expected;
    expected.title = "Ulmareth Zirel";
    expected.width = 420.0;
    expected.height = 780.5;
    expected.alwaysOnTop = true;
    expected.x = 10.0;
    expected.y = -4.25;
    EXPECT_EQ(w, expected);
}

// Every key is known, and each one reaches a field of its own: writing any one option with a
// value other than its default gives a record unlike the defaults and unlike every other.
TEST(WindowConfig, EachOfTheSixtyOneKeysReachesItsOwnField) {
    // Each value is JSON text spliced after its key, chosen unlike the default. preventOverflow
    // and windowEffects take the short forms here; their object forms are read in the next test.
    const std::vector<std::pair<std::string, std::string>> written{
        {"label", R"("second")"},
        {"create", "false"},
        {"url", R"("https://www.oveltrin.example/")"},
        {"userAgent", R"("agent")"},
        {"dragDropEnabled", "false"},
        {"center", "true"},
        {"x", "1"},
        {"y", "2"},
        {"width", "3"},
        {"height", "4"},
        {"minWidth", "5"},
        {"minHeight", "6"},
        {"maxWidth", "7"},
        {"maxHeight", "8"},
        {"preventOverflow", "true"},
        {"resizable", "false"},
        {"maximizable", "false"},
        {"minimizable", "false"},
        {"closable", "false"},
        {"title", R"("t")"},
        {"fullscreen", "true"},
        {"focus", "false"},
        {"focusable", "false"},
        {"transparent", "true"},
        {"maximized", "true"},
        {"visible", "false"},
        {"decorations", "false"},
        {"alwaysOnBottom", "true"},
        {"alwaysOnTop", "true"},
        {"visibleOnAllWorkspaces", "true"},
        {"contentProtected", "true"},
        {"skipTaskbar", "true"},
        {"windowClassname", R"("c")"},
        {"theme", R"("dark")"},
        {"titleBarStyle", R"("overlay")"},
        {"trafficLightPosition", R"({"x": 1, "y": 2})"},
        {"hiddenTitle", "true"},
        {"acceptFirstMouse", "true"},
        {"tabbingIdentifier", R"("tab")"},
        {"additionalBrowserArgs", R"("--arg")"},
        {"shadow", "false"},
        {"windowEffects", R"({"effects": ["blur"]})"},
        {"incognito", "true"},
        {"parent", R"("main")"},
        {"proxyUrl", R"("http://proxy.example:3128")"},
        {"zoomHotkeysEnabled", "true"},
        {"browserExtensionsEnabled", "true"},
        {"useHttpsScheme", "true"},
        {"devtools", "true"},
        {"backgroundColor", "[1, 2, 3, 4]"},
        {"backgroundThrottling", R"("suspend")"},
        {"javascriptDisabled", "true"},
        {"allowLinkPreview", "false"},
        {"disableInputAccessoryView", "true"},
        {"dataDirectory", R"("data")"},
        {"dataStoreIdentifier", "[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]"},
        {"scrollBarStyle", R"("fluentOverlay")"},
        {"activityName", R"("a")"},
        {"createdByActivityName", R"("b")"},
        {"requestedBySceneIdentifier", R"("s")"},
        {"generalAutofillEnabled", "false"},
    };
    // The reader lists its own keys; the set drops repeats, so a size of 61 also means no key is
    // listed twice. The option's second argument is not needed here.
    std::set<std::string> keys;
    ulm::shell::for_each_window_option([&](std::string_view key, auto) { keys.emplace(key); });
    ASSERT_EQ(keys.size(), 61u);
    ASSERT_EQ(written.size(), keys.size());

    std::vector<WindowSettings> records;
    for (const auto& [key, value] : written) {
        // Every written key must be one the reader lists, so a misspelt entry here fails instead
        // of passing as unknown.
        EXPECT_TRUE(keys.count(key)) << key;
        WindowSettings w = read_ok("{\"" + key + "\": " + value + "}");
        // The record must differ from a default-constructed one, showing the key reached some
        // field.
        EXPECT_NE(w, WindowSettings{}) << key << " changed nothing";
        // records[i] came from written[i], since both are filled in the same order. Comparing each
        // new record with every earlier one makes 1830 comparisons for 61 keys and names both keys
        // on a clash.
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_NE(w, records[i])
                << key << " and " << written[i].first << " reach the same field";
        }
        // Moved only after all comparisons, since w is not used again.
        records.push_back(std::move(w));
    }
}

TEST(WindowConfig, ReadsTheCompositeOptions) {
    WindowSettings w = read_ok(R"({
        "preventOverflow": {"width": 4, "height": 8},
        "trafficLightPosition": {"x": 1.5, "y": 2},
        "windowEffects": {"effects": ["blur", "mica"], "state": "active", "radius": 4,
                          "color": [10, 20, 30, 255]},
        "backgroundColor": [1, 2, 3, 4],
        "proxyUrl": "HTTP://Proxy.Example:3128",
        "devtools": false,
        "theme": null
    })");
    // An object with width and height reads as a margin held inside the overflow setting, not as
    // the plain true written in the previous test.
    EXPECT_EQ(w.preventOverflow, (ulm::PreventOverflow{ulm::OverflowMargin{4, 8}}));
    EXPECT_EQ(w.trafficLightPosition, (ulm::LogicalPosition{1.5, 2.0}));
    ASSERT_TRUE(w.windowEffects.has_value());
    EXPECT_EQ(w.windowEffects->effects, (std::vector<std::string>{"blur", "mica"}));
    EXPECT_EQ(w.windowEffects->state, "active");
    EXPECT_EQ(w.windowEffects->radius, 4.0);
    EXPECT_EQ(w.windowEffects->color, (ulm::Color{10, 20, 30, 255}));
    EXPECT_EQ(w.backgroundColor, (ulm::Color{1, 2, 3, 4}));
    ASSERT_TRUE(w.proxyUrl.has_value());
    // The proxy text is normalised by URL parsing: scheme and host are lowered and an empty path
    // becomes "/".
    EXPECT_EQ(w.proxyUrl->href(), "http://proxy.example:3128/");
    EXPECT_EQ(w.devtools, false) << "a written false is present, not absent";
    // Unlike title, which refuses null in the last test, an optional option treats null as left
    // out.
    EXPECT_FALSE(w.theme.has_value()) << "null leaves an optional option absent";
}

enum class Kind { External, Page, Custom };

// Tests for two alternatives and counts anything else as Custom.
Kind kind_of(const ContentAddress& a) {
    if (std::holds_alternative<ExternalSite>(a)) return Kind::External;
    if (std::holds_alternative<AppPage>(a)) return Kind::Page;
    return Kind::Custom;
}

TEST(WindowConfig, ChoosesTheContentAddressVariantByTheTextsScheme) {
    const struct {
        std::string text;
        Kind kind;
    } cases[] = {
        {"https://www.oveltrin.example/ulmareth/", Kind::External},
        {"http://127.0.0.1:8443/", Kind::External},
        {"HTTPS://WWW.Oveltrin.EXAMPLE/ulmareth/", Kind::External},  // the parser lowers the scheme
        {"index.html", Kind::Page},
        {"/ulmareth/index.html", Kind::Page},
        {"https://", Kind::Page},  // does not parse: no host
        {"", Kind::Page},
        {"app://localhost/index.html", Kind::Custom},
        {"httpsx://host/", Kind::Custom},
        {"ftp://files.example/", Kind::Custom},
        {"mailto:someone@oveltrin.example", Kind::Custom},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Building the object with nlohmann::json escapes each text, so the quotes and slashes in
        // cases need no hand-written JSON.
        ContentAddress a = read_ok(nlohmann::json{{"url", c.text}}.dump()).url;
        EXPECT_EQ(kind_of(a), c.kind);
        // Parsed for every case but only used for External and Custom, whose stored URL must equal
        // it.
        auto parsed = ulm::url::parse_web_address(c.text);
        if (c.kind == Kind::Page) {
            EXPECT_EQ(std::get<AppPage>(a).path, c.text) << "an app page keeps the text as written";
        } else {
            // Stops the test at the first External or Custom text that fails to parse, since there
            // is then nothing to compare.
            ASSERT_TRUE(parsed.has_value());
            const ulm::url::Url& kept = c.kind == Kind::External ? std::get<ExternalSite>(a).url
                                                                 : std::get<CustomProtocol>(a).url;
            EXPECT_EQ(kept, *parsed) << "the variant keeps the parsed URL whole";
        }
    }
}

// Sizes and places that no window can have are refused, not converted: the toolkit takes them as
// int, and 1e308 or NaN has no int.
TEST(WindowConfig, RefusesSizesAndPlacesNoWindowCanHave) {
    // Messages are matched as substrings, so some entries give only the start. For example, 0.5
    // falls below width's lower edge of 1.0, and 32767.5 is just above height's upper edge.
    const struct {
        const char* key;
        double value;
        std::string message;
    } refused[] = {
        {"width", 1e308, "window option `width`: the number 1e+308 is out of range 1.0 to 32767.0"},
        {"width", -420, "window option `width`: the number -420.0 is out of range 1.0 to 32767.0"},
        {"width", 0.5, "window option `width`: the number 0.5 is out of range"},
        {"height", std::nan(""), "window option `height`: the number NaN is out of range"},
        {"height", 32767.5, "window option `height`: the number 32767.5 is out of range"},
        {"x", -1e308, "window option `x`: the number -1e+308 is out of range -32768.0 to 32767.0"},
        {"y", std::numeric_limits<double>::infinity(), "window option `y`: the number"},
        {"y", std::nan(""), "window option `y`: the number NaN is out of range"},
        {"minWidth", -1, "window option `minWidth`: the number -1.0 is out of range 0.0 to"},
        {"maxHeight", 1e9, "window option `maxHeight`: the number 1000000000.0 is out of range"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.value));
        // The object is passed directly, not as text. nlohmann::json dumps NaN and infinity as
        // null, which would read as a left-out option instead of a refused number.
        auto w = read_window_settings(nlohmann::json{{c.key, c.value}});
        ASSERT_FALSE(w.has_value());
        EXPECT_THAT(w.error().message, HasSubstr(c.message));
    }
    // The edges themselves are windows, and a place may be left to the system.
    WindowSettings w = read_ok(R"({"width": 1, "height": 32767, "x": -32768, "y": null})");
    EXPECT_EQ(w.width, 1.0);
    EXPECT_EQ(w.height, 32767.0);
    EXPECT_EQ(w.x, -32768.0);
    EXPECT_EQ(w.y, std::nullopt);
}

// Keys are matched case-sensitively, so "Width" is unknown. Type errors name the JSON type found.
// Composite options report the member at fault, and a top-level array or truncated text is refused
// before any key is looked at.
TEST(WindowConfig, RefusesUnknownKeysAndValuesOfTheWrongType) {
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {R"({"colour": 1})", "unknown window option `colour`"},
        {R"({"Width": 420})", "unknown window option `Width`"},
        {R"({"width": "420"})", "window option `width`: expected a number, found string"},
        {R"({"resizable": 1})", "window option `resizable`: expected a boolean, found number"},
        {R"({"title": null})", "window option `title`: expected a string, found null"},
        {R"({"url": 5})", "window option `url`: expected a string, found number"},
        {R"({"url": {"path": "index.html"}})",
         "window option `url`: expected a string, found object"},
        {R"({"theme": "blue"})", R"(window option `theme`: "blue" is not one of "light", "dark")"},
        {R"({"userAgent": false})", "window option `userAgent`: expected a string, found boolean"},
        {R"({"preventOverflow": {"width": 1}})",
         "window option `preventOverflow`: missing member `height`"},
        {R"({"preventOverflow": {"width": -1, "height": 2}})",
         "window option `preventOverflow`: member `width`: the number -1 is out of range 0 to "
         "4294967295"},
        {R"({"preventOverflow": {"width": 1, "height": 2, "depth": 3}})",
         "window option `preventOverflow`: unknown member `depth`"},
        {R"({"backgroundColor": [1, 2, 3]})",
         "window option `backgroundColor`: expected four numbers"},
        {R"({"backgroundColor": [1, 2, 3, 256]})",
         "window option `backgroundColor`: the number 256 is out of range 0 to 255"},
        {R"({"dataStoreIdentifier": [1, 2]})",
         "window option `dataStoreIdentifier`: expected 16 bytes"},
        {R"({"proxyUrl": "http://"})", "window option `proxyUrl`: not a URL (EmptyHost)"},
        {R"({"windowEffects": {"effects": "blur"}})",
         "window option `windowEffects`: member `effects`: expected an array of strings"},
        {R"([])", "a window description must be a JSON object, found array"},
        {R"({"width": 1,)", "the window description is not valid JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Passing a string_view sends the call to the text-reading overload, the same one read_ok
        // uses.
        auto w = read_window_settings(std::string_view(c.text));
        ASSERT_FALSE(w.has_value());
        EXPECT_THAT(w.error().message, HasSubstr(c.message));
    }
}

}  // namespace
