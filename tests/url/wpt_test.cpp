// Runs every case of the web-platform-tests URL data that is parsed without a base URL.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/url/url.hpp"

namespace {

std::string g_data_path;

TEST(WptUrlTestData, NoBaseCases) {
    if (g_data_path.empty() || !std::filesystem::exists(g_data_path)) {
        GTEST_SKIP() << "URL test data not found at '" << g_data_path
                     << "'; the web-platform-tests cases are not run";
    }
    std::ifstream file(g_data_path);
    nlohmann::json cases = nlohmann::json::parse(file);
    int run = 0, passed = 0;
    for (const auto& c : cases) {
        if (!c.is_object() || !c.contains("base") || !c["base"].is_null()) continue;
        ++run;
        std::string input = c["input"].get<std::string>();
        auto url = ulm::url::parse_web_address(input);
        SCOPED_TRACE("input: " + c["input"].dump());
        if (c.value("failure", false)) {
            EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
            passed += !url.has_value();
            continue;
        }
        if (!url) {
            ADD_FAILURE() << "failed with " << ulm::url::debug_form(url.error()) << ", expected "
                          << c["href"].dump();
            continue;
        }
        bool ok = true;
        auto check = [&](const char* name, std::string_view got) {
            std::string want = c[name].get<std::string>();
            if (got != want) {
                ok = false;
                ADD_FAILURE() << name << ": got \"" << got << "\", expected \"" << want << "\"";
            }
        };
        check("href", url->href());
        check("protocol", url->protocol());
        check("username", url->username());
        check("password", url->password());
        check("host", url->host());
        check("hostname", url->hostname());
        check("port", url->port());
        check("pathname", url->pathname());
        check("search", url->search());
        check("hash", url->hash());
        // Serialising and parsing again must give the same URL.
        auto again = ulm::url::parse_web_address(url->href());
        if (!again || *again != *url) {
            ok = false;
            ADD_FAILURE() << "reparsing " << url->href() << " gives "
                          << (again ? std::string(again->href()) : debug_form(again.error()));
        }
        passed += ok;
    }
    std::cout << "WPT no-base URL cases: " << passed << " of " << run << " pass\n";
    EXPECT_GT(run, 0);
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc > 1) g_data_path = argv[1];
    return RUN_ALL_TESTS();
}
