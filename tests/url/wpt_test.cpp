// The web-platform-tests URL data in tests/url/wpt: every urltestdata.json case parsed without a
// base URL, and every domain-to-ASCII case of toascii.json and IdnaTestV2.json, run as the
// web-platform-tests run them (new URL("https://" + input + "/x")). Each URL that parses must
// parse again from its href to the same URL.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>

#include "platform/runtime/utf8.hpp"
#include "platform/url/url.hpp"
#include "tests/url/wpt_data.hpp"

namespace {

// Folder holding the JSON case files. main sets it from the command line before any test runs, and
// load joins file names onto it.
std::filesystem::path g_data_folder;

// A missing or unreadable file fails the test: the cases travel with the source tree.
nlohmann::json load(const std::string& name) {
    // read_wpt_json gives nullopt when the file cannot be opened.
    const std::filesystem::path path = g_data_folder / name;
    auto cases = ulm::url::wpt::read_wpt_json(path);
    if (!cases) {
        ADD_FAILURE() << "cannot read the URL test data " << path;
        // An empty array makes the calling test's loop run zero cases, and that test then also
        // fails its own EXPECT_GT(run, 0).
        return nlohmann::json::array();
    }
    return *cases;
}

// Renders a parse result for failure messages: the href in quotes when it parsed, otherwise the
// error's enumerator name.
std::string describe(const std::expected<ulm::url::Url, ulm::url::ParseError>& url) {
    return url ? "\"" + std::string(url->href()) + "\"" : ulm::url::debug_form(url.error());
}

// Serialising and parsing again must give the same URL.
bool reparses_to_itself(const ulm::url::Url& url) {
    // The href is the serialised form, and the reparsed Url is compared with the original as a
    // whole.
    auto again = ulm::url::parse_web_address(url.href());
    if (again && *again == url) return true;
    // A failed reparse is recorded here as a non-fatal failure, so callers need only the returned
    // bool to count passes.
    ADD_FAILURE() << "reparsing " << url.href() << " gives " << describe(again);
    return false;
}

// Runs every urltestdata.json case whose base is null. Cases that expect failure must not parse,
// and the rest must match each listed component and reparse to themselves. The printed counts are
// informational: only the individual checks and a nonzero run count decide the result.
TEST(WptUrlTestData, NoBaseCases) {
    const nlohmann::json cases = load("urltestdata.json");
    int run = 0, passed = 0;
    for (const auto& c : cases) {
        // Plain strings in the array are comments and are skipped. So are cases with a base URL or
        // with no "base" key at all, since only an explicit null base is run here.
        if (!c.is_object() || !c.contains("base") || !c["base"].is_null()) continue;
        ++run;
        // The input reaches the parser as the UTF-8 string that nlohmann::json stores, with its
        // lone-surrogate escapes already turned into U+FFFD by read_wpt_json.
        std::string input = c["input"].get<std::string>();
        auto url = ulm::url::parse_web_address(input);
        // SCOPED_TRACE attaches the input's JSON form to every failure reported later in this
        // iteration.
        SCOPED_TRACE("input: " + c["input"].dump());
        // value() gives false when the case has no "failure" key.
        if (c.value("failure", false)) {
            // The message runs only when the expectation fails, that is when url holds a value, so
            // href() is reached only on a parsed URL.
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
        // Compares one component, which the data stores as a string under the same name as the
        // accessor. A mismatch clears ok and records a failure, and the remaining components are
        // still checked.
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
        // reparses_to_itself is called before ok is read, so the reparse check still runs and
        // reports when a component has already failed.
        ok = reparses_to_itself(*url) && ok;
        passed += ok;
    }
    // passed counts only the cases where every check held.
    std::cout << "urltestdata.json, no base URL: " << passed << " of " << run << " pass\n";
    EXPECT_GT(run, 0);
}

// Why ICU 72, whose UTS #46 tables are those of Unicode 15.0, gives another result than the test
// data, which follows the tables of later Unicode versions (UTS #46 changed these in 15.1).
namespace why {
// These strings name the cause and are printed when a known difference unexpectedly starts to
// pass.
constexpr std::string_view LaterLowercase =
    "an uppercase letter whose lowercase Unicode added after version 3.2 (the Georgian capitals "
    "U+10A0..U+10C5, U+04C0, U+2132, U+2183): ICU 72 disallows it, the data maps it to that "
    "lowercase letter";
constexpr std::string_view SharpS = "U+1E9E: ICU 72 maps it to \"ss\", the data to U+00DF";
constexpr std::string_view DefaultIgnorable =
    "a default-ignorable code point: ICU 72 disallows it, the data ignores it";
constexpr std::string_view CorrectedDecomposition =
    "a CJK compatibility ideograph whose decomposition was corrected after Unicode 3.2: ICU 72 "
    "disallows it, the data maps it to its decomposition";
constexpr std::string_view Unassigned =
    "a code point assigned after Unicode 15.0: unassigned, and so disallowed, in ICU 72";
}  // namespace why

// The cases where ICU 72 differs, each with the code point that makes it differ. Each must still
// differ: one that starts to pass (a newer ICU) fails the test until it is taken off the list.
struct KnownDifference {
    // Name of the data file the case belongs to; entries are matched per file.
    std::string_view file;
    // The case's input exactly as it appears in the data, used as the lookup key.
    std::string_view input;
    // A code point that must occur in input, checked so that a mistyped entry is caught.
    char32_t code_point;
    // One of the why strings, shown when the case unexpectedly passes.
    std::string_view why;
};

// clang-format off
constexpr KnownDifference k_known_differences[] = {
    {"toascii.json", "look\u180Eout.net", 0x180E, why::DefaultIgnorable},
    {"toascii.json", "look\u206Bout.net", 0x206B, why::DefaultIgnorable},
    {"toascii.json", "\u04C0.com", 0x04C0, why::LaterLowercase},
    {"toascii.json", "\U0002F868.com", 0x2F868, why::CorrectedDecomposition},
    {"toascii.json", "\u2183.com", 0x2183, why::LaterLowercase},
    {"toascii.json", "\u1E9E.com", 0x1E9E, why::SharpS},
    {"toascii.json", "\u1E9E.foo.com", 0x1E9E, why::SharpS},
    {"IdnaTestV2.json", "FA\u1E9E.de", 0x1E9E, why::SharpS},
    {"IdnaTestV2.json", "FA\u1E9E.DE", 0x1E9E, why::SharpS},
    {"IdnaTestV2.json", "\uF951\U0002F868\U0002F874\U0002F91F\U0002F95F\U0002F9BF", 0x2F868, why::CorrectedDecomposition},
    {"IdnaTestV2.json", "=\u0338\u1899>\u0338.\u1109\u1169\u11BE-\u1874\u10A0", 0x10A0, why::LaterLowercase},
    {"IdnaTestV2.json", "\u2260\u1899\u226F.\uC1A3-\u1874\u10A0", 0x10A0, why::LaterLowercase},
    {"IdnaTestV2.json", "\U0001E925\U000E016E\uFF0E\u1844\u10AE", 0x10AE, why::LaterLowercase},
    {"IdnaTestV2.json", "\U0001E925\U000E016E.\u1844\u10AE", 0x10AE, why::LaterLowercase},
    {"IdnaTestV2.json", "\U0001E903\U000E016E.\u1844\u10AE", 0x10AE, why::LaterLowercase},
    {"IdnaTestV2.json", "\U0001E903.\u1844\u10AE", 0x10AE, why::LaterLowercase},
    {"IdnaTestV2.json", "\U0001E903\U000E016E\uFF0E\u1844\u10AE", 0x10AE, why::LaterLowercase},
    {"IdnaTestV2.json", "\U0001E925.\u1844\u10AE", 0x10AE, why::LaterLowercase},
    {"IdnaTestV2.json", "\u00DF\uFF61\U000102F3\u10AC\u0FB8", 0x10AC, why::LaterLowercase},
    {"IdnaTestV2.json", "\u00DF\u3002\U000102F3\u10AC\u0FB8", 0x10AC, why::LaterLowercase},
    {"IdnaTestV2.json", "SS\u3002\U000102F3\u10AC\u0FB8", 0x10AC, why::LaterLowercase},
    {"IdnaTestV2.json", "Ss\u3002\U000102F3\u10AC\u0FB8", 0x10AC, why::LaterLowercase},
    {"IdnaTestV2.json", "SS.\U000102F3\u10AC\u0FB8", 0x10AC, why::LaterLowercase},
    {"IdnaTestV2.json", "Ss.\U000102F3\u10AC\u0FB8", 0x10AC, why::LaterLowercase},
    {"IdnaTestV2.json", "SS\uFF61\U000102F3\u10AC\u0FB8", 0x10AC, why::LaterLowercase},
    {"IdnaTestV2.json", "Ss\uFF61\U000102F3\u10AC\u0FB8", 0x10AC, why::LaterLowercase},
    {"IdnaTestV2.json", "\u10BA\U000102F8\U000E0104\u3002\U0001D7DD\uD7F6\u103A", 0x10BA, why::LaterLowercase},
    {"IdnaTestV2.json", "\u10BA\U000102F8\U000E0104\u30025\uD7F6\u103A", 0x10BA, why::LaterLowercase},
    {"IdnaTestV2.json", "\u10BA\U000102F8.5\uD7F6\u103A", 0x10BA, why::LaterLowercase},
    {"IdnaTestV2.json", "\uA846\u3002\u2183\u0FB5\uB1AE-", 0x2183, why::LaterLowercase},
    {"IdnaTestV2.json", "\uA846\u3002\u2183\u0FB5\u1102\u116A\u11C1-", 0x2183, why::LaterLowercase},
    {"IdnaTestV2.json", "\u2132\u17D2.=\u0338", 0x2132, why::LaterLowercase},
    {"IdnaTestV2.json", "\u2132\u17D2.\u2260", 0x2132, why::LaterLowercase},
    {"IdnaTestV2.json", "\uA9D0\u04C0\u1BAA\u08F6\uFF0E\uB235", 0x04C0, why::LaterLowercase},
    {"IdnaTestV2.json", "\uA9D0\u04C0\u1BAA\u08F6\uFF0E\u1102\u116F\u11BC", 0x04C0, why::LaterLowercase},
    {"IdnaTestV2.json", "\uA9D0\u04C0\u1BAA\u08F6.\uB235", 0x04C0, why::LaterLowercase},
    {"IdnaTestV2.json", "\uA9D0\u04C0\u1BAA\u08F6.\u1102\u116F\u11BC", 0x04C0, why::LaterLowercase},
    {"IdnaTestV2.json", "\u3002\u3002\u10A3\u226F", 0x10A3, why::LaterLowercase},
    {"IdnaTestV2.json", "\u3002\u3002\u10A3>\u0338", 0x10A3, why::LaterLowercase},
    {"IdnaTestV2.json", "\u06B9\uFF0E\u1873\u115F", 0x115F, why::DefaultIgnorable},
    {"IdnaTestV2.json", "\u06B9.\u1873\u115F", 0x115F, why::DefaultIgnorable},
    {"IdnaTestV2.json", "SS\uAAF6\u18A5.\u22B6\u10C1\u10B6", 0x10C1, why::LaterLowercase},
    {"IdnaTestV2.json", "Ss\uAAF6\u18A5.\u22B6\u10C1\u2D16", 0x10C1, why::LaterLowercase},
    {"IdnaTestV2.json", "\u10BA.\u03A3", 0x10BA, why::LaterLowercase},
    {"IdnaTestV2.json", "\u10BA.\u03C2", 0x10BA, why::LaterLowercase},
    {"IdnaTestV2.json", "\u10BA.\u03C3", 0x10BA, why::LaterLowercase},
    {"IdnaTestV2.json", "\u10A1\u755D.<\u0338", 0x10A1, why::LaterLowercase},
    {"IdnaTestV2.json", "\u10A1\u755D.\u226E", 0x10A1, why::LaterLowercase},
    {"IdnaTestV2.json", "\U0001F57C\uFF0E\uFFA0", 0xFFA0, why::DefaultIgnorable},
    {"IdnaTestV2.json", "\U0001F57C.\u1160", 0x1160, why::DefaultIgnorable},
    {"IdnaTestV2.json", "\u03C2\u10C5\u3002\u075A", 0x10C5, why::LaterLowercase},
    {"IdnaTestV2.json", "\u03A3\u10C5\u3002\u075A", 0x10C5, why::LaterLowercase},
    {"IdnaTestV2.json", "\u03A3\u10C5.\u075A", 0x10C5, why::LaterLowercase},
    {"IdnaTestV2.json", "\U00010A57.\u10A9\u10B5", 0x10A9, why::LaterLowercase},
    {"IdnaTestV2.json", "\U00010A57.\u10A9\u2D15", 0x10A9, why::LaterLowercase},
    {"IdnaTestV2.json", "\U0003293120.\u97F3.\uA8661.", 0x32931, why::Unassigned},
    {"IdnaTestV2.json", "\u10B5\u3002\u06F0\u226E\u00DF\u0745", 0x10B5, why::LaterLowercase},
    {"IdnaTestV2.json", "\u10B5\u3002\u06F0<\u0338\u00DF\u0745", 0x10B5, why::LaterLowercase},
    {"IdnaTestV2.json", "\u10B5\u3002\u06F0\u226ESS\u0745", 0x10B5, why::LaterLowercase},
    {"IdnaTestV2.json", "\u10B5\u3002\u06F0<\u0338SS\u0745", 0x10B5, why::LaterLowercase},
    {"IdnaTestV2.json", "\u10B5\u3002\u06F0\u226ESs\u0745", 0x10B5, why::LaterLowercase},
    {"IdnaTestV2.json", "\u10B5\u3002\u06F0<\u0338Ss\u0745", 0x10B5, why::LaterLowercase},
    {"IdnaTestV2.json", "\u10B5.\u06F0<\u0338SS\u0745", 0x10B5, why::LaterLowercase},
    {"IdnaTestV2.json", "\u10B5.\u06F0\u226ESS\u0745", 0x10B5, why::LaterLowercase},
    {"IdnaTestV2.json", "\u10B5.\u06F0\u226ESs\u0745", 0x10B5, why::LaterLowercase},
    {"IdnaTestV2.json", "\u10B5.\u06F0<\u0338Ss\u0745", 0x10B5, why::LaterLowercase},
    {"IdnaTestV2.json", "\U00032B9A9\uA369\u17D3.ss", 0x32B9A, why::Unassigned},
    {"IdnaTestV2.json", "\U00032B9A9\uA369\u17D3.SS", 0x32B9A, why::Unassigned},
    {"IdnaTestV2.json", "\u10B6\u0366.", 0x10B6, why::LaterLowercase},
    {"IdnaTestV2.json", "\u08BB.\u10A3\U0001E012", 0x10A3, why::LaterLowercase},
    {"IdnaTestV2.json", "\u650C\uABED.\u1896-\u10B8", 0x10B8, why::LaterLowercase},
    {"IdnaTestV2.json", "\U0001F0B4\u10AB.\u226E", 0x10AB, why::LaterLowercase},
    {"IdnaTestV2.json", "\U0001F0B4\u10AB.<\u0338", 0x10AB, why::LaterLowercase},
    {"IdnaTestV2.json", "\U0001D175\u30029\U0001E008\u4B3A1.", 0x1D175, why::DefaultIgnorable},
    {"IdnaTestV2.json", "\u17B4.\uCB87-", 0x17B4, why::DefaultIgnorable},
    {"IdnaTestV2.json", "\u17B4.\u110D\u1170\u11AE-", 0x17B4, why::DefaultIgnorable},
    {"IdnaTestV2.json", "\u10C1\u10B16\u0318\u3002\u00DF\u1B03", 0x10C1, why::LaterLowercase},
    {"IdnaTestV2.json", "\u10C1\u10B16\u0318\u3002SS\u1B03", 0x10C1, why::LaterLowercase},
    {"IdnaTestV2.json", "\u10C1\u2D116\u0318\u3002Ss\u1B03", 0x10C1, why::LaterLowercase},
    {"IdnaTestV2.json", "\u10C1\u10B16\u0318.SS\u1B03", 0x10C1, why::LaterLowercase},
    {"IdnaTestV2.json", "\u10C1\u2D116\u0318.Ss\u1B03", 0x10C1, why::LaterLowercase},
};
// clang-format on

bool contains_code_point(std::string_view text, char32_t code_point) {
    // Walks the text one UTF-8 sequence at a time with decode_utf8_front, advancing by each step's
    // length.
    for (std::size_t i = 0; i < text.size();) {
        const ulm::rt::Utf8Step step = ulm::rt::decode_utf8_front(text.substr(i));
        // Only a validly decoded sequence can match, so malformed bytes never count as the code
        // point.
        if (step.valid && step.code_point == code_point) return true;
        i += step.length;
    }
    return false;
}

// The parameter for the domain tests: the name of the data file.
struct DomainCaseFile {
    std::string_view name;
};

class WptDomainToAscii : public testing::TestWithParam<DomainCaseFile> {};

// One case: the host of "https://" + input + "/x", or a failure when output is null.
bool domain_case_passes(const nlohmann::json& c, std::string& what) {
    const std::string input = c["input"].get<std::string>();
    auto url = ulm::url::parse_web_address("https://" + input + "/x");
    // A null output means the case must fail to parse. what is filled in on both paths for the
    // failure message.
    if (c["output"].is_null()) {
        what = "expected a failure, got " + describe(url);
        return !url.has_value();
    }
    const std::string output = c["output"].get<std::string>();
    what = "expected \"https://" + output + "/x\", got " + describe(url);
    if (!url) return false;
    // host and hostname must both equal output, which also rules out a port. The path must stay
    // "/x" and the href must be the three parts joined. Through the && chain, reparses_to_itself
    // runs only when these all hold.
    return url->host() == output && url->hostname() == output && url->pathname() == "/x" &&
           url->href() == "https://" + output + "/x" && reparses_to_itself(*url);
}

// Collects this file's known differences, then runs each case: known cases must fail and all
// others must pass. Afterwards every known entry must have been met in the file.
TEST_P(WptDomainToAscii, EveryCaseButTheKnownDifferences) {
    const std::string_view file = GetParam().name;
    // The keys are views of the string literals in k_known_differences, which has static storage,
    // so they outlive the map.
    std::map<std::string_view, std::string_view> known;  // input -> why
    std::set<std::string_view> seen;
    for (const auto& d : k_known_differences) {
        if (d.file != file) continue;
        // emplace keeps the first entry if an input were listed twice for the same file.
        known.emplace(d.input, d.why);
        EXPECT_TRUE(contains_code_point(d.input, d.code_point))
            << "known difference " << nlohmann::json(d.input).dump() << " has no U+" << std::hex
            << std::uppercase << static_cast<std::uint32_t>(d.code_point) << std::dec;
    }
    int run = 0, passed = 0;
    // load gives an empty array when the file cannot be read, which leaves run at 0.
    for (const auto& c : load(std::string(file))) {
        if (!c.is_object()) continue;  // comments
        const std::string input = c["input"].get<std::string>();
        // As in the web-platform-tests: an empty input makes "https:///x", whose host is "x".
        if (input.empty()) continue;
        ++run;
        std::string what;
        const bool pass = domain_case_passes(c, what);
        passed += pass;
        // The lookup is by exact input text, so the table's literal and the data's input must be
        // the same UTF-8 bytes.
        if (auto k = known.find(input); k != known.end()) {
            seen.insert(k->first);
            // A known difference that now passes fails the test here, so the list cannot keep
            // stale entries.
            EXPECT_FALSE(pass) << "input " << c["input"].dump() << " (" << k->second
                               << ") now passes; take it off the known differences";
        } else {
            EXPECT_TRUE(pass) << "input " << c["input"].dump() << ": " << what;
        }
    }
    // A listed input that never appeared in the file is reported, which catches mistyped entries
    // and cases that have left the data.
    for (const auto& [input, why] : known) {
        EXPECT_TRUE(seen.contains(input))
            << "known difference " << nlohmann::json(input).dump() << " is not in " << file;
    }
    // known.size() counts the distinct listed inputs for this file.
    std::cout << file << ": " << passed << " of " << run << " pass, " << known.size()
              << " known differences\n";
    // An empty or unreadable data file must not pass without running any case.
    EXPECT_GT(run, 0);
}

// The same test runs once for each data file.
INSTANTIATE_TEST_SUITE_P(Files, WptDomainToAscii,
                         testing::Values(DomainCaseFile{"toascii.json"},
                                         DomainCaseFile{"IdnaTestV2.json"}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // file names are mapped to short names without ".json".
                             return info.param.name == "toascii.json" ? "toascii" : "IdnaTestV2";
                         });

}  // namespace

int main(int argc, char** argv) {
    // InitGoogleTest removes the flags it recognises from argv first, so argc then counts only the
    // program name and the data folder.
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <folder of the URL test data>\n";
        // Exits with code 2 and a usage line when the folder is missing or extra arguments remain.
        return 2;
    }
    // Must be set before RUN_ALL_TESTS, because every test reads its data through load.
    g_data_folder = argv[1];
    return RUN_ALL_TESTS();
}
