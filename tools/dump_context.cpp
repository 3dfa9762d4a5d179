// ulmareth-dump-context: builds the application context once and prints it as JSON, for people
// and tests that want to look at it.
//
// One member per field, in the record's order and under the field's name in the code; an absent
// value is null. Ordered maps print as arrays of [key, value] in their iteration order; a hash map
// prints its keys ([k0, k1]) and its entries; a variant prints as {"<alternative>": value}. Bytes
// print as lower-case hex; a URL as its serialisation; a path as its text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "context/builder.hpp"
#include "context/packed_assets.hpp"
#include "platform/runtime/process.hpp"
#include "platform/shell/config_reader.hpp"

namespace ulm {
namespace {

using Json = nlohmann::ordered_json;

// Each byte becomes two lower-case digits, high nibble first, so {0x0a, 0xff} prints as "0aff". An
// empty span gives the empty string, and the output is always twice as long as the input.
std::string hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// ---- plain values ---------------------------------------------------------------------------

Json dump(bool v) {
    // Plain values convert straight to JSON scalars. The integer overloads keep each byte as a
    // number, where a char conversion would turn it into a letter.
    return v;
}
Json dump(double v) {
    return v;
}
Json dump(std::uint8_t v) {
    return v;
}
Json dump(std::uint32_t v) {
    return v;
}
Json dump(std::uint64_t v) {
    return v;
}
// The JSON value must own its text, so the view is copied into a std::string.
Json dump(std::string_view v) {
    return std::string(v);
}
Json dump(const std::string& v) {
    return v;
}
// A path prints as its native text through string(), with nothing escaped or normalised.
Json dump(const std::filesystem::path& v) {
    return v.string();
}
// A URL prints as its full serialisation from href().
Json dump(const url::Url& v) {
    return std::string(v.href());
}
// Converts a plain nlohmann::json into the ordered kind by printing and parsing again. Plain json
// objects keep their keys sorted, so the members come out in sorted order.
Json dump(const nlohmann::json& v) {
    return Json::parse(v.dump());
}
// Sixteen bytes always print as 32 hex digits.
Json dump(const std::array<std::uint8_t, 16>& v) {
    return hex(v);
}
// This kind prints as its underlying integer, not as a name. As an exact non-template match, it
// wins over the enum template below.
Json dump(PolicyHashKind v) {
    return static_cast<int>(v);
}

// Applies only to enums for which shell::OptionValueNames has a names member. Such an enum prints
// as the text option_value_name gives for the value.
template <class E>
    requires std::is_enum_v<E> && requires { shell::OptionValueNames<E>::names; }
Json dump(E v) {
    return std::string(shell::option_value_name(v));
}

// The container overloads are defined at the end. They are declared here because the non-template
// record dumps below call them by name, and ordinary lookup needs them to be visible at that
// point.
template <class T>
Json dump(const std::optional<T>& v);
template <class T>
Json dump(const std::vector<T>& v);
template <class... T>
Json dump(const std::variant<T...>& v);
template <class K, class V>
Json dump(const rt::HashMap<K, V>& m);
template <class V>
Json dump(const OrderedMap<V>& m);
template <class K, class V>
Json dump(const std::map<K, V>& m);
template <class A, class B>
Json dump(const std::pair<A, B>& p);
template <class T>
Json dump(std::span<const T> v);

// ---- records --------------------------------------------------------------------------------

// The alternatives of the variants are named by their record type; the plain ones by kind.
std::string_view alternative_name(bool) {
    return "flag";
}
std::string_view alternative_name(const std::string&) {
    return "text";
}
std::string_view alternative_name(const std::vector<std::string>&) {
    return "list";
}
std::string_view alternative_name(const CspDirectives&) {
    return "directives";
}
std::string_view alternative_name(const ExternalSite&) {
    return "ExternalSite";
}
std::string_view alternative_name(const AppPage&) {
    return "AppPage";
}
std::string_view alternative_name(const CustomProtocol&) {
    return "CustomProtocol";
}
std::string_view alternative_name(const OverflowMargin&) {
    return "OverflowMargin";
}
std::string_view alternative_name(const AssetAllowDeny&) {
    return "AssetAllowDeny";
}
std::string_view alternative_name(const PlainPattern&) {
    return "PlainPattern";
}
std::string_view alternative_name(const IsolationPattern&) {
    return "IsolationPattern";
}
std::string_view alternative_name(const FrontEndUrl&) {
    return "FrontEndUrl";
}
std::string_view alternative_name(const FrontEndDirectory&) {
    return "FrontEndDirectory";
}
std::string_view alternative_name(const FrontEndFiles&) {
    return "FrontEndFiles";
}
std::string_view alternative_name(const SkipInstall&) {
    return "SkipInstall";
}
std::string_view alternative_name(const DownloadBootstrapper&) {
    return "DownloadBootstrapper";
}
std::string_view alternative_name(const EmbedBootstrapper&) {
    return "EmbedBootstrapper";
}
std::string_view alternative_name(const OfflineInstaller&) {
    return "OfflineInstaller";
}
std::string_view alternative_name(const FixedRuntime&) {
    return "FixedRuntime";
}

Json dump(const ExternalSite& v) {
    // Fields passed through dump() get the conversions above. Fields placed bare, such as width
    // and height further down, are converted by nlohmann itself.
    return {{"url", dump(v.url)}};
}
Json dump(const AppPage& v) {
    return {{"path", v.path}};
}
Json dump(const CustomProtocol& v) {
    return {{"url", dump(v.url)}};
}
Json dump(const OverflowMargin& v) {
    return {{"width", v.width}, {"height", v.height}};
}
Json dump(const LogicalPosition& v) {
    return {{"x", v.x}, {"y", v.y}};
}
Json dump(const Color& v) {
    return {{"red", v.red}, {"green", v.green}, {"blue", v.blue}, {"alpha", v.alpha}};
}
Json dump(const WindowEffects& v) {
    return {{"effects", dump(v.effects)},
            {"state", dump(v.state)},
            {"radius", dump(v.radius)},
            {"color", dump(v.color)}};
}

// The keys and their order come from for_each_window_option. Each call passes a key and a pointer
// to a member of WindowSettings, which w.*field reads. Because ordered_json keeps insertion order,
// the members appear in the order of those calls.
Json dump(const WindowSettings& w) {
    Json out = Json::object();
    shell::for_each_window_option(
        [&](std::string_view key, auto field) { out[std::string(key)] = dump(w.*field); });
    return out;
}

Json dump(const CustomHeaders& v) {
    return {{"headers", dump(v.headers)}};
}
Json dump(const AssetAllowDeny& v) {
    return {{"allow", dump(v.allow)}, {"deny", dump(v.deny)}};
}
Json dump(const AssetAccess& v) {
    return {{"scope", dump(v.scope)}, {"enabled", v.enabled}};
}
// A pattern with no fields prints as an empty object, so inside the variant it reads
// {"PlainPattern": {}}.
Json dump(const PlainPattern&) {
    return Json::object();
}
Json dump(const IsolationPattern& v) {
    return {{"dir", dump(v.dir)}};
}

// The members are listed by hand in the record's field order. A field added to SecurityPolicy does
// not appear until it is listed here. The same holds for every hand-written record below.
Json dump(const SecurityPolicy& v) {
    return {{"contentSecurityPolicy", dump(v.contentSecurityPolicy)},
            {"devContentSecurityPolicy", dump(v.devContentSecurityPolicy)},
            {"customHeaders", dump(v.customHeaders)},
            {"capabilityList", dump(v.capabilityList)},
            {"disableCspModification", dump(v.disableCspModification)},
            {"assetAccess", dump(v.assetAccess)},
            {"pattern", dump(v.pattern)},
            {"prototypeFreeze", v.prototypeFreeze}};
}

Json dump(const TrayIconSettings& v) {
    return {{"iconPath", dump(v.iconPath)}};
}
Json dump(const PlatformFlags& v) {
    return {{"macOSPrivateApi", v.macOSPrivateApi},
            {"withGlobalShellObject", v.withGlobalShellObject},
            {"enableGtkAppId", v.enableGtkAppId}};
}

Json dump(const AppSection& v) {
    return {{"windowList", dump(v.windowList)},
            {"securityPolicy", dump(v.securityPolicy)},
            {"trayIconSettings", dump(v.trayIconSettings)},
            {"platformFlags", dump(v.platformFlags)}};
}

Json dump(const FrontEndUrl& v) {
    return {{"url", dump(v.url)}};
}
Json dump(const FrontEndDirectory& v) {
    return {{"dir", dump(v.dir)}};
}
Json dump(const FrontEndFiles& v) {
    return {{"files", dump(v.files)}};
}

Json dump(const BuildSettings& v) {
    return {{"frontEnd", dump(v.frontEnd)},
            {"devUrl", dump(v.devUrl)},
            {"beforeDevCommand", dump(v.beforeDevCommand)},
            {"beforeBuildCommand", dump(v.beforeBuildCommand)},
            {"beforeBundleCommand", dump(v.beforeBundleCommand)},
            {"features", dump(v.features)}};
}

Json dump(const SkipInstall&) {
    return Json::object();
}
Json dump(const DownloadBootstrapper& v) {
    return {{"silent", v.silent}};
}
Json dump(const EmbedBootstrapper& v) {
    return {{"silent", v.silent}};
}
Json dump(const OfflineInstaller& v) {
    return {{"silent", v.silent}};
}
Json dump(const FixedRuntime& v) {
    return {{"path", dump(v.path)}};
}

Json dump(const WindowsInstaller& v) {
    return {{"digestAlgorithm", dump(v.digestAlgorithm)},
            {"certificateThumbprint", dump(v.certificateThumbprint)},
            {"timestampUrl", dump(v.timestampUrl)},
            {"tsp", v.tsp},
            {"webView2Installation", dump(v.webView2Installation)},
            {"allowDowngrades", v.allowDowngrades},
            {"signCommand", dump(v.signCommand)}};
}

Json dump(const AppImagePackage& v) {
    return {{"bundleMediaFramework", v.bundleMediaFramework}, {"files", dump(v.files)}};
}
Json dump(const DebPackage& v) {
    return {{"depends", dump(v.depends)},
            {"section", dump(v.section)},
            {"priority", dump(v.priority)},
            {"desktopTemplate", dump(v.desktopTemplate)},
            {"files", dump(v.files)}};
}
Json dump(const RpmPackage& v) {
    return {{"depends", dump(v.depends)},
            {"release", v.release},
            {"epoch", v.epoch},
            {"desktopTemplate", dump(v.desktopTemplate)},
            {"files", dump(v.files)}};
}
Json dump(const LinuxPackages& v) {
    return {{"appimage", dump(v.appimage)}, {"deb", dump(v.deb)}, {"rpm", dump(v.rpm)}};
}
Json dump(const DiskImageWindow& v) {
    return {{"width", v.width}, {"height", v.height}};
}
Json dump(const DiskImagePosition& v) {
    return {{"x", v.x}, {"y", v.y}};
}
Json dump(const MacOSPackage& v) {
    return {{"frameworks", dump(v.frameworks)},
            {"files", dump(v.files)},
            {"minimumSystemVersion", v.minimumSystemVersion},
            {"signingIdentity", dump(v.signingIdentity)},
            {"hardenedRuntime", v.hardenedRuntime},
            {"entitlements", dump(v.entitlements)},
            {"dmgWindow", dump(v.dmgWindow)},
            {"dmgAppPosition", dump(v.dmgAppPosition)},
            {"dmgApplicationFolderPosition", dump(v.dmgApplicationFolderPosition)}};
}
Json dump(const IOSPackage& v) {
    return {{"minimumSystemVersion", v.minimumSystemVersion},
            {"developmentTeam", dump(v.developmentTeam)},
            {"frameworks", dump(v.frameworks)}};
}
Json dump(const AndroidPackage& v) {
    return {{"minSdkVersion", v.minSdkVersion},
            {"versionCode", dump(v.versionCode)},
            {"autoIncrementVersionCode", v.autoIncrementVersionCode}};
}

Json dump(const BundleSettings& v) {
    return {{"iconFiles", dump(v.iconFiles)},
            {"active", v.active},
            {"targets", dump(v.targets)},
            {"publisher", dump(v.publisher)},
            {"homepage", dump(v.homepage)},
            {"copyright", dump(v.copyright)},
            {"category", dump(v.category)},
            {"shortDescription", dump(v.shortDescription)},
            {"longDescription", dump(v.longDescription)},
            {"windowsInstaller", dump(v.windowsInstaller)},
            {"linuxPackages", dump(v.linuxPackages)},
            {"macOSPackage", dump(v.macOSPackage)},
            {"iOSPackage", dump(v.iOSPackage)},
            {"androidPackage", dump(v.androidPackage)}};
}

Json dump(const AppSettings& v) {
    return {{"schemaReference", dump(v.schemaReference)},
            {"productName", dump(v.productName)},
            {"executableName", dump(v.executableName)},
            {"version", dump(v.version)},
            {"identifier", v.identifier},
            {"appSection", dump(v.appSection)},
            {"buildSection", dump(v.buildSection)},
            {"packaging", dump(v.packaging)},
            {"pluginSettings", dump(v.pluginSettings)}};
}

// The pre-release and build parts print only as their text, not broken into identifiers.
Json dump(const semver::Version& v) {
    return {{"major", v.major},
            {"minor", v.minor},
            {"patch", v.patch},
            {"pre", v.pre.text},
            {"build", v.build.text}};
}

Json dump(const PackageIdentity& v) {
    return {{"name", v.name},
            {"version", dump(v.version)},
            {"authors", dump(v.authors)},
            {"description", dump(v.description)},
            {"packageName", dump(v.packageName)}};
}

// The raw pixel bytes print as one hex string, not as an array of numbers, which keeps the output
// short.
Json dump(const WindowIcon& v) {
    return {{"rgba", hex(v.rgba)}, {"width", v.width}, {"height", v.height}};
}

// ---- catalogue, grants and gate ---------------------------------------------------------------

Json dump(const CommandPermission& v) {
    return {{"identifier", v.identifier},
            {"description", dump(v.description)},
            {"allowed_commands", dump(v.allowed_commands)},
            {"denied_commands", dump(v.denied_commands)},
            {"allow_scope", dump(v.allow_scope)},
            {"deny_scope", dump(v.deny_scope)},
            {"platforms", dump(v.platforms)},
            {"version", dump(v.version)}};
}

Json dump(const GrantSet& v) {
    return {{"identifier", v.identifier},
            {"description", v.description},
            {"rule_ids", dump(v.rule_ids)}};
}

Json dump(const PermissionGroup& v) {
    return {{"default_set", dump(v.default_set)},
            {"rules", dump(v.rules)},
            {"named_sets", dump(v.named_sets)},
            {"scope_schema", dump(v.scope_schema)}};
}

Json dump(const Grant& v) {
    return {{"origins", dump(v.origins)},
            {"windows", dump(v.windows)},
            {"webviews", dump(v.webviews)},
            {"scope_id", dump(v.scope_id)}};
}

Json dump(const Scope& v) {
    return {{"allow", dump(v.allow)}, {"deny", dump(v.deny)}};
}

Json dump(const shell::ScopeStore& v) {
    return {{"command_scopes", dump(v.command_scopes)},
            {"global_scopes", dump(v.global_scopes)},
            {"command_caches", dump(v.command_caches)},
            {"global_cache", dump(v.global_cache)}};
}

// The gate is read only through its accessors, so each accessor's result type picks the overload.
// The catalogue, grants and scopes each go through the matching container dump.
Json dump(const shell::CommandGate& v) {
    return {{"catalogue", dump(v.catalogue())},
            {"allowed_grants", dump(v.allowed_grants())},
            {"denied_grants", dump(v.denied_grants())},
            {"scopes", dump(v.scopes())},
            {"checks_app_commands", v.checks_app_commands()}};
}

// ---- the asset table --------------------------------------------------------------------------

Json dump(const Displacement& v) {
    // The two displacement values print as a two-element array [d1, d2].
    return Json::array({v.d1, v.d2});
}
Json dump(const PolicyHash& v) {
    return {{"kind", dump(v.kind)}, {"text", dump(v.text)}};
}

// Chooses how a perfect-hash entry's value prints. Byte spans become one hex string; a span given
// to the generic span dump would instead print as an array of numbers.
Json dump_value(std::span<const std::uint8_t> bytes) {
    return hex(bytes);
}
// Policy hashes go through the span template, declared above and defined below, so they print as
// an array of {"kind", "text"} objects.
Json dump_value(std::span<const PolicyHash> hashes) {
    return dump(hashes);
}

// The entries print in the order they sit in m.entries. Each one is a [key, value] array with the
// key copied to a std::string. The hash key and the displacements print beside them.
template <class V>
Json dump(const PerfectHashMap<V>& m) {
    Json entries = Json::array();
    for (const auto& [key, value] : m.entries)
        entries.push_back({std::string(key), dump_value(value)});
    // A braced list of key/value pairs becomes a JSON object, as in every record dump here.
    return {
        {"hash_key", m.hash_key}, {"displacements", dump(m.displacements)}, {"entries", entries}};
}

Json dump(const AssetTable& v) {
    return {{"pages", dump(v.pages)},
            {"global_hashes", dump(v.global_hashes)},
            {"page_hashes", dump(v.page_hashes)}};
}

Json dump(const AssetProvider& v) {
    return {{"table", dump(v.table())}};
}

// The application icon is printed inline as hex, or null when it is absent. Going through the
// optional and vector overloads would print it as an array of byte numbers.
Json dump(const ApplicationContext& c) {
    return {{"settings", dump(c.settings)},
            {"package_identity", dump(c.package_identity)},
            {"app_icon", c.app_icon ? Json(hex(*c.app_icon)) : Json(nullptr)},
            {"default_window_icon", dump(c.default_window_icon)},
            {"command_gate", dump(c.command_gate)},
            {"asset_provider", dump(c.asset_provider)},
            {"plugin_page_scripts", dump(c.plugin_page_scripts)}};
}

// ---- containers ------------------------------------------------------------------------------

template <class T>
Json dump(const std::optional<T>& v) {
    // An absent value prints as null. A present one prints exactly as the bare value would.
    return v ? dump(*v) : Json(nullptr);
}

template <class T>
Json dump(const std::vector<T>& v) {
    // A vector prints as an array in element order. A byte vector therefore becomes an array of
    // numbers here, not hex.
    Json out = Json::array();
    for (const auto& item : v) out.push_back(dump(item));
    return out;
}

template <class T>
Json dump(std::span<const T> v) {
    Json out = Json::array();
    for (const auto& item : v) out.push_back(dump(item));
    return out;
}

template <class... T>
Json dump(const std::variant<T...>& v) {
    // Prints the active alternative only. Its alternative_name gives the key of a one-member
    // object. An alternative with no alternative_name overload does not compile.
    return std::visit(
        [](const auto& alt) {
            Json out = Json::object();
            out[std::string(alternative_name(alt))] = dump(alt);
            return out;
        },
        v);
}

template <class A, class B>
Json dump(const std::pair<A, B>& p) {
    // A pair prints as a two-element array [first, second].
    return Json::array({dump(p.first), dump(p.second)});
}

template <class K, class V>
Json dump(const rt::HashMap<K, V>& m) {
    // The entries print in the map's own iteration order, not sorted. The map's two keys, k0 and
    // k1, print alongside them under hash_keys.
    Json entries = Json::array();
    for (const auto& [key, value] : m) entries.push_back(Json::array({dump(key), dump(value)}));
    return {{"hash_keys", Json::array({m.keys().k0, m.keys().k1})}, {"entries", entries}};
}

template <class V>
Json dump(const OrderedMap<V>& m) {
    // Entries keep the map's order. The key is placed bare, so the key type must be one nlohmann
    // converts directly.
    Json out = Json::array();
    for (const auto& [key, value] : m) out.push_back(Json::array({key, dump(value)}));
    return out;
}

template <class K, class V>
Json dump(const std::map<K, V>& m) {
    // A std::map iterates sorted by key, so these arrays always come out in key order.
    Json out = Json::array();
    for (const auto& [key, value] : m) out.push_back(Json::array({dump(key), dump(value)}));
    return out;
}

void run() {
    // The context is built in place in raw storage that is aligned and sized for it.
    // build_application_context constructs the object there and returns a reference to it.
    alignas(ApplicationContext) std::byte storage[sizeof(ApplicationContext)];
    ApplicationContext& context = build_application_context(
        reinterpret_cast<ApplicationContext*>(storage), packed_asset_table());
    // Prints the JSON with two-space indentation and a final newline.
    std::cout << dump(context).dump(2) << '\n';
    // The storage is raw bytes, so nothing destroys the context on leaving scope. The destructor
    // must be called explicitly, once and after the last use.
    context.~ApplicationContext();
}

}  // namespace
}  // namespace ulm

int main() {
    // The process exit code is whatever run_main_thread returns after running ulm::run.
    return ulm::rt::run_main_thread(ulm::run);
}
