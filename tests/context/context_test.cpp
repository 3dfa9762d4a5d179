// The built application context, linked with the host "www.oveltrin.example": how its parts are
// held. Its values are compared, every one, with expected_context.json (context.dump).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "context/build_in_place.hpp"
#include "context/icon_data/window_icon.hpp"
#include "context/packed_assets.hpp"
#include "platform/semver/semver.hpp"
#include "platform/shell/config_reader.hpp"

namespace {

using ulm::ApplicationContext;

class Context : public testing::Test {
  protected:
    const ulm::ContextInPlace built{ulm::packed_asset_table()};
    const ApplicationContext& c = built.context();
    const ulm::WindowSettings& window() const { return c.settings.appSection.windowList.at(0); }
};

TEST_F(Context, HoldsOneWindowNoAppIconOrPageScriptsAndTheDefaultIcon) {
    EXPECT_EQ(c.settings.appSection.windowList.size(), 1u);
    EXPECT_FALSE(c.app_icon.has_value());
    EXPECT_FALSE(c.plugin_page_scripts.has_value());
    ASSERT_TRUE(c.default_window_icon.has_value());
    EXPECT_EQ(c.default_window_icon->width, 16u);
    EXPECT_EQ(c.default_window_icon->height, 16u);
    EXPECT_EQ(c.default_window_icon->rgba.size(), 16u * 16u * 4u);
    EXPECT_EQ(c.default_window_icon->rgba.data(), ulm::default_window_icon_rgba.data())
        << "the pixels are the program's constant data, not a copy";
}

TEST_F(Context, TheWindowShowsTheSiteInFourHundredTwentyBySevenHundredEighty) {
    const auto& w = window();
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.title, "Ulmareth Zirel");
    EXPECT_EQ(w.width, 420.0);
    EXPECT_EQ(w.height, 780.0);
    ASSERT_TRUE(std::holds_alternative<ulm::ExternalSite>(w.url));
    const ulm::url::Url& u = std::get<ulm::ExternalSite>(w.url).url;
    EXPECT_EQ(u.href(), "https://www.oveltrin.example/ulmareth/");
    EXPECT_EQ(u.scheme(), "https");
    EXPECT_EQ(u.hostname(), "www.oveltrin.example");
    EXPECT_EQ(u.pathname(), "/ulmareth/");
    EXPECT_FALSE(u.port_number().has_value());
    EXPECT_EQ(u.search(), "");
    EXPECT_EQ(u.hash(), "");
}

// Only the title, the address and the size differ from what the shell's reader gives an option
// that is not written; the label "main" is the reader's own default.
TEST_F(Context, TheWindowIsWhatTheReaderMakesOfItsFourWrittenOptions) {
    auto read = ulm::shell::read_window_settings(std::string_view(R"({
        "title": "Ulmareth Zirel",
        "url": "https://www.oveltrin.example/ulmareth/",
        "width": 420,
        "height": 780
    })"));
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(read->label, "main");
    EXPECT_EQ(*read, window());
}

TEST_F(Context, TheProductNameIsThreeSeparateTexts) {
    ASSERT_TRUE(c.settings.productName.has_value());
    const std::string& product = *c.settings.productName;
    const std::string& title = window().title;
    const std::string& name = c.package_identity.name;
    EXPECT_EQ(product, "Ulmareth Zirel");
    EXPECT_EQ(title, product);
    EXPECT_EQ(name, product);
    EXPECT_NE(product.data(), title.data());
    EXPECT_NE(product.data(), name.data());
    EXPECT_NE(title.data(), name.data());
}

TEST_F(Context, TheVersionIsATextInTheSettingsAndParsedInThePackageIdentity) {
    EXPECT_EQ(c.settings.version, "1.0.0");
    const ulm::semver::Version& v = c.package_identity.version;
    EXPECT_EQ(v, (ulm::semver::Version{1, 0, 0, {}, {}}));
    EXPECT_TRUE(v.pre.empty());
    EXPECT_TRUE(v.build.empty());
    auto rc = ulm::semver::parse_version("1.0.0-rc.1");
    auto next = ulm::semver::parse_version("1.0.1");
    ASSERT_TRUE(rc && next);
    EXPECT_TRUE(ulm::semver::compare_precedence(v, *rc) > 0) << "ranks above 1.0.0-rc.1";
    EXPECT_TRUE(ulm::semver::compare_precedence(v, *next) < 0) << "ranks below 1.0.1";
}

TEST_F(Context, ThePackageIdentityRefersToItsConstantTexts) {
    const auto& id = c.package_identity;
    EXPECT_EQ(id.authors.size(), 0u);
    EXPECT_EQ(id.description.size(), 0u);
    EXPECT_NE(id.authors.data(), nullptr) << "present and empty, not absent";
    EXPECT_EQ(id.packageName, "ulmareth-events");
    EXPECT_NE(id.packageName, id.name);
}

// The five hash maps, in the order in which the builder makes them, take consecutive keys from
// the thread's source: k0, k0+1, ... with one k1. A second build on the same thread continues
// the run, so nothing else in the build draws keys.
TEST(ContextHashKeys, TheFiveMapsTakeConsecutiveKeysAndStayEmpty) {
    std::uint64_t next_k0 = 0;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const ulm::ContextInPlace built(ulm::packed_asset_table());
        const auto& s = built.context().settings;
        const auto& packages = s.packaging.linuxPackages;
        const ulm::rt::HashKeys keys[] = {
            packages.appimage.files.keys(), packages.deb.files.keys(), packages.rpm.files.keys(),
            s.packaging.macOSPackage.files.keys(), s.pluginSettings.keys()};
        if (round == 1) {
            EXPECT_EQ(keys[0].k0, next_k0);
        }
        for (std::uint64_t i = 0; i < 5; ++i) {
            EXPECT_EQ(keys[i].k0, keys[0].k0 + i) << "map " << i;  // wraps like the source
            EXPECT_EQ(keys[i].k1, keys[0].k1) << "map " << i;
        }
        next_k0 = keys[0].k0 + 5;
        EXPECT_TRUE(packages.appimage.files.empty());
        EXPECT_TRUE(packages.deb.files.empty());
        EXPECT_TRUE(packages.rpm.files.empty());
        EXPECT_TRUE(s.packaging.macOSPackage.files.empty());
        EXPECT_TRUE(s.pluginSettings.empty());
    }
}

// The gate and the asset provider are the shell's and the asset table's; here only that the
// context carries them whole.
TEST_F(Context, CarriesTheWholeCatalogueInARefusingGateAndThePackedPage) {
    EXPECT_EQ(c.command_gate.catalogue().size(), 10u);
    EXPECT_TRUE(c.command_gate.allowed_grants().empty());
    EXPECT_TRUE(c.command_gate.denied_grants().empty());
    EXPECT_FALSE(c.command_gate.checks_app_commands());
    ulm::shell::Origin site{ulm::shell::Origin::Kind::Remote, "https://www.oveltrin.example"};
    EXPECT_FALSE(
        c.command_gate.resolve_access("plugin:window|start_dragging", "main", "main", site));

    auto page = c.asset_provider.look_up("/index.html");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->size(), 132u);
}

}  // namespace
