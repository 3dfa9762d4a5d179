/*
 * Tests the asset origin. asset_keys turns a request path into candidate keys, and serve_asset
 * asks the provider for each in order, answering with the first bytes it gets, typed by the key
 * that matched. For HTML pages only, it builds the Content-Security-Policy header from the
 * settings plus the provider's hashes, with custom headers after it. A recording provider logs
 * every key asked, so the tests see where the look-up stopped. classify_origin is checked to call
 * an origin local only for the shell's schemes.
 */
#include "platform/shell/asset_origin.hpp"

#include <gtest/gtest.h>

#include <array>

#include "platform/shell/origin.hpp"

namespace ulm::shell {
namespace {

// A provider that records the keys it is asked for and holds the pages of `held`.
std::vector<std::string> asked;
// Globals because recording_look_up is a free function placed in the interface table; SetUp resets
// both before each fixture test.
std::vector<std::pair<std::string, std::string>> held;

// Returns the bytes of the first held page whose path equals key, and nothing otherwise.
std::optional<std::vector<std::uint8_t>> recording_look_up(const AssetTable&,
                                                           std::string_view key) {
    asked.emplace_back(key);
    for (const auto& [path, page] : held) {
        if (path == key) return std::vector<std::uint8_t>(page.begin(), page.end());
    }
    return std::nullopt;
}

const PolicyHash page_hash{PolicyHashKind::Script, "'sha256-abc'"};
const PolicyHash style_hash{PolicyHashKind::Style, "'sha256-def'"};

// Only the look-up and the hash callback do work. The hash callback returns style_hash then
// page_hash for every page, and the tests below see them land in style-src and script-src.
const AssetInterface recording_interface{
    [](const AssetTable&, ShellApplication&) {},
    recording_look_up,
    [](const AssetTable&) { return std::span<const AssetEntry>(); },
    [](const AssetTable&, std::string_view) {
        return PolicyHashes{std::span<const PolicyHash>(&style_hash, 1),
                            std::span<const PolicyHash>(&page_hash, 1)};
    },
};

class AssetOriginTest : public ::testing::Test {
  protected:
    void SetUp() override {
        asked.clear();
        // Each fixture test starts with only the fallback page held.
        held = {{"/index.html", "<p>placeholder</p>"}};
    }
    AssetProvider provider{std::make_unique<AssetTable>(), &recording_interface};
};

TEST(AssetKeys, FollowTheLookUpOrder) {
    using Keys = std::vector<std::string>;
    // Keys are the path, path.html and path/index.html, then /index.html as fallback. A leading
    // slash is added and one trailing slash dropped; %25 decodes to %, while %zz and a trailing %4
    // stay as written. For // the dropped slash leaves /, giving /.html and //index.html, and an
    // empty path or / asks only for the fallback.
    const std::pair<std::string_view, Keys> cases[] = {
        {"", Keys{"/index.html"}},
        {"/", Keys{"/index.html"}},
        {"/about", Keys{"/about", "/about.html", "/about/index.html", "/index.html"}},
        {"/about/", Keys{"/about", "/about.html", "/about/index.html", "/index.html"}},
        {"/docs/a%20b", Keys{"/docs/a b", "/docs/a b.html", "/docs/a b/index.html", "/index.html"}},
        {"/50%25%zz%4", Keys{"/50%%zz%4", "/50%%zz%4.html", "/50%%zz%4/index.html", "/index.html"}},
        {"about", Keys{"/about", "/about.html", "/about/index.html", "/index.html"}},
        {"//", Keys{"/", "/.html", "//index.html", "/index.html"}},
    };
    for (const auto& [path, keys] : cases) EXPECT_EQ(asset_keys(path), keys) << path;
}

// With only the fallback held, even /logo.png gets the fallback page as text/html with status 200,
// and the default SecurityPolicy adds no headers.
TEST_F(AssetOriginTest, EveryPathIsAnsweredWithThePlaceholderPage) {
    for (std::string_view path :
         {"", "/", "/index.html", "/no/such/page", "/logo.png", "/%E2%9C%93/"}) {
        asked.clear();
        const AssetResponse response = serve_asset(provider, SecurityPolicy{}, path);
        EXPECT_EQ(response.status, 200) << path;
        EXPECT_EQ(std::string(response.body.begin(), response.body.end()), "<p>placeholder</p>");
        EXPECT_EQ(response.media_type, "text/html") << path;
        EXPECT_TRUE(response.headers.empty()) << "no policy, no custom headers: " << path;
        EXPECT_EQ(asked.back(), "/index.html");
    }
}

// The look-up stops at the first hit. /app.js is asked once and typed text/javascript, and /docs/
// stops at /docs.html without asking for /docs/index.html.
TEST_F(AssetOriginTest, TheFirstKeyThatGivesBytesAnswersWithItsOwnType) {
    held.emplace_back("/app.js", "let a;");
    held.emplace_back("/docs.html", "<p>docs</p>");
    const AssetResponse script = serve_asset(provider, SecurityPolicy{}, "/app.js");
    EXPECT_EQ(script.media_type, "text/javascript");
    EXPECT_EQ(asked, (std::vector<std::string>{"/app.js"}));
    asked.clear();
    const AssetResponse docs = serve_asset(provider, SecurityPolicy{}, "/docs/");
    EXPECT_EQ(std::string(docs.body.begin(), docs.body.end()), "<p>docs</p>");
    EXPECT_EQ(asked, (std::vector<std::string>{"/docs", "/docs.html"}));
}

TEST_F(AssetOriginTest, NoKeyGivingBytesFailsTheRequest) {
    held.clear();
    // With nothing held, all four keys are asked before the 404.
    EXPECT_EQ(serve_asset(provider, SecurityPolicy{}, "/x").status, 404);
    EXPECT_EQ(asked, (std::vector<std::string>{"/x", "/x.html", "/x/index.html", "/index.html"}));
}

// The script hash is appended to the existing script-src. style-src is missing, so it is added at
// the end with its hash, and the custom header follows the policy.
TEST_F(AssetOriginTest, PolicyAndCustomHeadersOnlyWhenTheSettingsHoldThem) {
    SecurityPolicy policy;
    policy.contentSecurityPolicy = std::string("default-src 'self'; script-src 'self'");
    policy.customHeaders = CustomHeaders{{{"X-Frame-Options", "DENY"}}};
    const AssetResponse page = serve_asset(provider, policy, "/");
    ASSERT_EQ(page.headers.size(), 2u);
    EXPECT_EQ(page.headers[0].first, "Content-Security-Policy");
    EXPECT_EQ(page.headers[0].second,
              "default-src 'self'; script-src 'self' 'sha256-abc'; style-src 'sha256-def'");
    EXPECT_EQ(page.headers[1], (std::pair<std::string, std::string>{"X-Frame-Options", "DENY"}));

    // Naming script-src in disableCspModification leaves that directive untouched but still
    // appends the missing style-src with its hash.
    policy.disableCspModification = std::vector<std::string>{"script-src"};
    EXPECT_EQ(serve_asset(provider, policy, "/").headers[0].second,
              "default-src 'self'; script-src 'self'; style-src 'sha256-def'");

    // A page that is not HTML gets no policy, only the custom headers.
    held.emplace_back("/app.js", "let a;");
    // A JavaScript page gets no policy header, only the custom one.
    const AssetResponse script = serve_asset(provider, policy, "/app.js");
    ASSERT_EQ(script.headers.size(), 1u);
    EXPECT_EQ(script.headers[0].first, "X-Frame-Options");
}

// A policy text is parsed as CSP Level 3 parses one: the directives keep their order, the first
// of a repeated directive stands, ASCII whitespace of any kind separates the values.
TEST_F(AssetOriginTest, APolicyTextKeepsItsOrderAndItsFirstDirective) {
    SecurityPolicy policy;
    policy.disableCspModification = true;
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"script-src 'none'; script-src *", "script-src 'none'"},
        {"style-src 'self'; default-src 'none'", "style-src 'self'; default-src 'none'"},
        {"Script-SRC 'none'; script-src *", "script-src 'none'"},
        {"default-src\t'self'\nhttps://a.example\f\r data:",
         "default-src 'self' https://a.example data:"},
        {" ; ;\tdefault-src  'self' ;", "default-src 'self'"},
        {"upgrade-insecure-requests; img-src data:", "upgrade-insecure-requests; img-src data:"},
        {"img-src https://caf\u00e9.example; default-src 'self'", "default-src 'self'"},
    };
    for (const auto& [text, served] : cases) {
        policy.contentSecurityPolicy = std::string(text);
        const AssetResponse page = serve_asset(provider, policy, "/");
        ASSERT_EQ(page.headers.size(), 1u) << text;
        EXPECT_EQ(page.headers[0].second, served) << text;
    }

    // The hashes go to the directive that stands, in its place; a missing one comes last.
    policy.disableCspModification = false;
    // The hash joins the first script-src, the second script-src is dropped, and the absent
    // style-src is appended last.
    policy.contentSecurityPolicy = std::string("script-src 'none'; img-src *; script-src *");
    EXPECT_EQ(serve_asset(provider, policy, "/").headers[0].second,
              "script-src 'none' 'sha256-abc'; img-src *; style-src 'sha256-def'");
}

TEST(Origins, AreLocalOnlyForTheShellsOwnSchemes) {
    const std::pair<std::optional<std::string_view>, Origin::Kind> cases[] = {
        {"app://localhost", Origin::Kind::Local},
        {"app://assets.localhost", Origin::Kind::Local},
        {"ulm-bridge://x.localhost", Origin::Kind::Local},
        {"app://localhost:8080", Origin::Kind::Remote},
        {"app://example.com", Origin::Kind::Remote},
        {"app://.localhost", Origin::Kind::Remote},
        {"https://localhost", Origin::Kind::Remote},
        {"https://app.localhost", Origin::Kind::Remote},
        {"http://evil.localhost.example", Origin::Kind::Remote},
        {"https://www.oveltrin.example", Origin::Kind::Remote},
        {"null", Origin::Kind::Remote},
        {std::nullopt, Origin::Kind::Remote},
    };
    for (const auto& [text, kind] : cases) {
        // Local needs a shell scheme, a host of localhost or one of its subdomains, and no port. A
        // host with an empty label, another scheme, a literal null and no origin are all remote,
        // and an absent origin is kept as the text null.
        const Origin origin = classify_origin(text, shell_schemes);
        EXPECT_EQ(origin.kind, kind) << text.value_or("(none)");
        EXPECT_EQ(origin.text, text.value_or("null"));
    }
}

}  // namespace
}  // namespace ulm::shell
