// The application's settings record: identity, the window list, the security policy, the build,
// packaging and plug-in sections. Field names follow the shell's configuration keys. Every member
// carries its default (`{}` where that is the empty or absent value), so that a record can be made
// with designated initialisers that name only what differs.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/runtime/hash_map.hpp"
#include "platform/url/url.hpp"

namespace ulm {

// ---- window settings -----------------------------------------------------------------------

// The three kinds of a window's content address.
struct ExternalSite {  // https or http: the web view navigates to it directly
    url::Url url;
    bool operator==(const ExternalSite&) const = default;
};
struct AppPage {  // a relative path naming a page of the asset table
    std::string path{};
    bool operator==(const AppPage&) const = default;
};
struct CustomProtocol {  // any other scheme
    url::Url url;
    bool operator==(const CustomProtocol&) const = default;
};
using ContentAddress = std::variant<ExternalSite, AppPage, CustomProtocol>;

struct OverflowMargin {
    std::uint32_t width;
    std::uint32_t height;
    bool operator==(const OverflowMargin&) const = default;
};
using PreventOverflow = std::variant<bool, OverflowMargin>;

enum class Theme { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };
enum class ScrollBarStyle { Default, FluentOverlay };

struct LogicalPosition {
    double x;
    double y;
    bool operator==(const LogicalPosition&) const = default;
};

struct Color {
    std::uint8_t red, green, blue, alpha;
    bool operator==(const Color&) const = default;
};

struct WindowEffects {
    std::vector<std::string> effects{};
    std::optional<std::string> state{};
    std::optional<double> radius{};
    std::optional<Color> color{};
    bool operator==(const WindowEffects&) const = default;
};

// The 61 options of one window and its web view, in the record's order.
// The members keep the order of the configuration keys, which readers check them against; there is
// one record per window, so the padding costs a few dozen bytes in all.
// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding)
struct WindowSettings {
    std::string label = "main";
    bool create = true;
    ContentAddress url = AppPage{"index.html"};
    std::optional<std::string> userAgent{};
    bool dragDropEnabled = true;
    bool center = false;
    std::optional<double> x{};
    std::optional<double> y{};
    double width = 800.0;
    double height = 600.0;
    std::optional<double> minWidth{};
    std::optional<double> minHeight{};
    std::optional<double> maxWidth{};
    std::optional<double> maxHeight{};
    std::optional<PreventOverflow> preventOverflow{};
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    std::string title = "Untitled window";  // the shell's own title for a window that names none
    bool fullscreen = false;
    bool focus = true;
    bool focusable = true;
    bool transparent = false;
    bool maximized = false;
    bool visible = true;
    bool decorations = true;
    bool alwaysOnBottom = false;
    bool alwaysOnTop = false;
    bool visibleOnAllWorkspaces = false;
    bool contentProtected = false;
    bool skipTaskbar = false;
    std::optional<std::string> windowClassname{};
    std::optional<Theme> theme{};
    TitleBarStyle titleBarStyle = TitleBarStyle::Visible;
    std::optional<LogicalPosition> trafficLightPosition{};
    bool hiddenTitle = false;
    bool acceptFirstMouse = false;
    std::optional<std::string> tabbingIdentifier{};
    std::optional<std::string> additionalBrowserArgs{};
    bool shadow = true;
    std::optional<WindowEffects> windowEffects{};
    bool incognito = false;
    std::optional<std::string> parent{};
    std::optional<url::Url> proxyUrl{};
    bool zoomHotkeysEnabled = false;
    bool browserExtensionsEnabled = false;
    bool useHttpsScheme = false;
    std::optional<bool> devtools{};
    std::optional<Color> backgroundColor{};
    std::optional<BackgroundThrottling> backgroundThrottling{};
    bool javascriptDisabled = false;
    bool allowLinkPreview = true;
    bool disableInputAccessoryView = false;
    std::optional<std::filesystem::path> dataDirectory{};
    std::optional<std::array<std::uint8_t, 16>> dataStoreIdentifier{};
    ScrollBarStyle scrollBarStyle = ScrollBarStyle::Default;
    std::optional<std::string> activityName{};
    std::optional<std::string> createdByActivityName{};
    std::optional<std::string> requestedBySceneIdentifier{};
    bool generalAutofillEnabled = true;

    bool operator==(const WindowSettings&) const = default;
};

// ---- security policy -----------------------------------------------------------------------

// A content security policy: one policy text, or a map from directive name to its sources.
using CspDirectives = std::map<std::string, std::vector<std::string>>;
using ContentSecurityPolicy = std::variant<std::string, CspDirectives>;

// Extra HTTP response headers of the shell's asset protocol (name, value), in order.
struct CustomHeaders {
    std::vector<std::pair<std::string, std::string>> headers{};
    bool operator==(const CustomHeaders&) const = default;
};

// A capability entry is carried as the JSON the packager wrote; the list is empty here.
using CapabilityEntry = nlohmann::json;

// The flag, or the list of directives whose nonces the shell must not add.
using DisableCspModification = std::variant<bool, std::vector<std::string>>;

struct AssetAllowDeny {
    std::vector<std::string> allow{};
    std::vector<std::string> deny{};
    bool operator==(const AssetAllowDeny&) const = default;
};
using AssetScope = std::variant<std::vector<std::string>, AssetAllowDeny>;

struct AssetAccess {
    AssetScope scope = std::vector<std::string>{};
    bool enabled = false;
    bool operator==(const AssetAccess&) const = default;
};

struct PlainPattern {
    bool operator==(const PlainPattern&) const = default;
};
struct IsolationPattern {
    std::filesystem::path dir;
    bool operator==(const IsolationPattern&) const = default;
};
using PagePattern = std::variant<PlainPattern, IsolationPattern>;

struct SecurityPolicy {
    std::optional<ContentSecurityPolicy> contentSecurityPolicy{};
    std::optional<ContentSecurityPolicy> devContentSecurityPolicy{};
    std::optional<CustomHeaders> customHeaders{};
    std::vector<CapabilityEntry> capabilityList{};
    DisableCspModification disableCspModification = false;
    AssetAccess assetAccess;
    PagePattern pattern = PlainPattern{};
    bool prototypeFreeze = false;
    bool operator==(const SecurityPolicy&) const = default;
};

struct TrayIconSettings {
    std::filesystem::path iconPath;
    bool operator==(const TrayIconSettings&) const = default;
};

// The three application flags; the shell reads none of them on this system.
struct PlatformFlags {
    bool macOSPrivateApi = false;
    bool withGlobalShellObject = false;  // a global object of shell functions on every page
    bool enableGtkAppId = false;
    bool operator==(const PlatformFlags&) const = default;
};

struct AppSection {
    std::vector<WindowSettings> windowList{};
    SecurityPolicy securityPolicy;
    std::optional<TrayIconSettings> trayIconSettings{};
    PlatformFlags platformFlags;
    bool operator==(const AppSection&) const = default;
};

// ---- build and packaging -------------------------------------------------------------------

struct FrontEndUrl {
    url::Url url;
    bool operator==(const FrontEndUrl&) const = default;
};
struct FrontEndDirectory {
    std::filesystem::path dir;
    bool operator==(const FrontEndDirectory&) const = default;
};
struct FrontEndFiles {
    std::vector<std::filesystem::path> files{};
    bool operator==(const FrontEndFiles&) const = default;
};
using FrontEnd = std::variant<FrontEndUrl, FrontEndDirectory, FrontEndFiles>;

struct BuildSettings {
    std::optional<FrontEnd> frontEnd{};
    std::optional<url::Url> devUrl{};
    std::optional<std::string> beforeDevCommand{};
    std::optional<std::string> beforeBuildCommand{};
    std::optional<std::string> beforeBundleCommand{};
    std::vector<std::string> features{};
    bool operator==(const BuildSettings&) const = default;
};

// The five WebView2 installation modes, in order.
struct SkipInstall {
    bool operator==(const SkipInstall&) const = default;
};
struct DownloadBootstrapper {
    bool silent;
    bool operator==(const DownloadBootstrapper&) const = default;
};
struct EmbedBootstrapper {
    bool silent;
    bool operator==(const EmbedBootstrapper&) const = default;
};
struct OfflineInstaller {
    bool silent;
    bool operator==(const OfflineInstaller&) const = default;
};
struct FixedRuntime {
    std::filesystem::path path;
    bool operator==(const FixedRuntime&) const = default;
};
using WebView2Installation = std::variant<SkipInstall, DownloadBootstrapper, EmbedBootstrapper,
                                          OfflineInstaller, FixedRuntime>;

struct WindowsInstaller {
    std::optional<std::string> digestAlgorithm{};
    std::optional<std::string> certificateThumbprint{};
    std::optional<std::string> timestampUrl{};
    bool tsp = false;
    WebView2Installation webView2Installation = DownloadBootstrapper{true};
    bool allowDowngrades = true;
    std::optional<std::string> signCommand{};
    bool operator==(const WindowsInstaller&) const = default;
};

// A file map of a package: destination path -> source path. Hashed with per-thread keys.
using FileMap = rt::HashMap<std::filesystem::path, std::filesystem::path>;

struct AppImagePackage {
    bool bundleMediaFramework = false;
    FileMap files{};
};
struct DebPackage {
    std::optional<std::vector<std::string>> depends{};
    std::optional<std::string> section{};
    std::optional<std::string> priority{};
    std::optional<std::filesystem::path> desktopTemplate{};
    FileMap files{};
};
struct RpmPackage {
    std::optional<std::vector<std::string>> depends{};
    std::string release = "1";
    std::uint32_t epoch = 0;
    std::optional<std::filesystem::path> desktopTemplate{};
    FileMap files{};
};

// The Linux package records. The builder makes the first two (seeding their file maps itself);
// the shell's Linux defaults make the third.
struct LinuxPackages {
    AppImagePackage appimage;
    DebPackage deb;
    RpmPackage rpm;
};

struct DiskImageWindow {
    std::uint32_t width = 660;
    std::uint32_t height = 400;
};
struct DiskImagePosition {
    std::uint32_t x;
    std::uint32_t y;
};

struct MacOSPackage {
    std::optional<std::vector<std::string>> frameworks{};
    FileMap files{};
    std::string minimumSystemVersion = "10.13";
    std::optional<std::string> signingIdentity{};
    bool hardenedRuntime = true;
    std::optional<std::string> entitlements{};
    DiskImageWindow dmgWindow;
    DiskImagePosition dmgAppPosition{180, 170};
    DiskImagePosition dmgApplicationFolderPosition{480, 170};
};

struct IOSPackage {
    std::string minimumSystemVersion = "14.0";
    std::optional<std::string> developmentTeam{};
    std::optional<std::vector<std::string>> frameworks{};
};

struct AndroidPackage {
    std::uint32_t minSdkVersion = 24;
    std::optional<std::uint32_t> versionCode{};
    bool autoIncrementVersionCode = false;
};

struct BundleSettings {
    std::vector<std::string> iconFiles{};
    bool active = false;
    std::optional<std::vector<std::string>> targets{};
    std::optional<std::string> publisher{};
    std::optional<std::string> homepage{};
    std::optional<std::string> copyright{};
    std::optional<std::string> category{};
    std::optional<std::string> shortDescription{};
    std::optional<std::string> longDescription{};
    WindowsInstaller windowsInstaller;
    LinuxPackages linuxPackages;
    MacOSPackage macOSPackage;
    IOSPackage iOSPackage;
    AndroidPackage androidPackage;
};

// Plug-in name -> that plug-in's settings value.
using PluginSettings = rt::HashMap<std::string, nlohmann::json>;

// ---- the whole settings record -------------------------------------------------------------

struct AppSettings {
    std::optional<std::string> schemaReference{};
    std::optional<std::string> productName{};
    std::optional<std::string> executableName{};
    std::optional<std::string> version{};
    std::string identifier{};
    AppSection appSection;
    BuildSettings buildSection;
    BundleSettings packaging;
    PluginSettings pluginSettings{};
};

}  // namespace ulm
