#include "context/builder.hpp"

#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "context/catalogue.hpp"
#include "context/icon_data/window_icon.hpp"
#include "context/site_host.hpp"
#include "platform/runtime/fatal.hpp"
#include "platform/semver/semver.hpp"
#include "platform/shell/bundle_defaults.hpp"
#include "platform/url/url.hpp"

namespace ulm {

namespace {

// Both unwraps report the place in the entry unit from which the build is entered.
constexpr rt::Location build_entry{"src\\main", 5, 14};

constexpr std::string_view product_name_text = "Ulmareth Zirel";
constexpr std::string_view version_text = "1.0.0";
constexpr std::string_view identifier_text = "com.oveltrin.ulmareth-events";
constexpr std::string_view window_label_text = "main";
constexpr std::string_view front_end_text = "../dist";
constexpr std::string_view icon_file_texts[] = {"icons/icon.ico", "icons/icon.png"};
constexpr double window_width = 420.0;  // logical pixels
constexpr double window_height = 780.0;

// Constant texts of the package identity, referred to by the record.
constexpr std::string_view empty_text = "";
constexpr std::string_view package_name_text = "ulmareth-events";

}  // namespace

// One straight pass; every value is finished before the next is begun and then moved into the
// value that holds it. The locals are declared in the order in which they are made, so a fatal
// error that leaves the pass (a failed unwrap) releases them most recent first, and the caller's
// place is written only by the last statement.
ApplicationContext& build_application_context(ApplicationContext* place, AssetTable assets) {
    // 1. The settings.
    std::string product_name(product_name_text);
    std::string version(version_text);
    std::string identifier(identifier_text);
    std::vector<WindowSettings> window_list;
    window_list.reserve(1);
    std::string label(window_label_text);
    url::Url address = rt::unwrap(url::parse_web_address(site_address), build_entry);
    std::string title(product_name_text);
    window_list.push_back(WindowSettings{
        .label = std::move(label),
        .url = ExternalSite{std::move(address)},
        .width = window_width,
        .height = window_height,
        .title = std::move(title),
    });

    std::filesystem::path front_end(front_end_text);
    std::vector<std::string> icon_files;
    icon_files.reserve(std::size(icon_file_texts));
    for (std::string_view file : icon_file_texts) icon_files.emplace_back(file);

    // Each map draws its hash keys as it is made, so the order of these lines fixes which map
    // gets which keys.
    FileMap appimage_files;
    FileMap deb_files;
    RpmPackage rpm = shell::default_rpm_package();
    MacOSPackage macos = shell::default_macos_package();
    IOSPackage ios = shell::default_ios_package();
    PluginSettings plugin_settings;

    AppSettings settings{
        .productName = std::move(product_name),
        .version = std::move(version),
        .identifier = std::move(identifier),
        .appSection =
            AppSection{
                .windowList = std::move(window_list),
                .securityPolicy = SecurityPolicy{},
                .trayIconSettings = std::nullopt,
                .platformFlags = PlatformFlags{},
            },
        .buildSection = BuildSettings{.frontEnd = FrontEndDirectory{std::move(front_end)}},
        .packaging =
            BundleSettings{
                .iconFiles = std::move(icon_files),
                .windowsInstaller = WindowsInstaller{},
                .linuxPackages =
                    LinuxPackages{
                        .appimage = AppImagePackage{.files = std::move(appimage_files)},
                        .deb = DebPackage{.files = std::move(deb_files)},
                        .rpm = std::move(rpm),
                    },
                .macOSPackage = std::move(macos),
                .iOSPackage = std::move(ios),
                .androidPackage = AndroidPackage{},
            },
        .pluginSettings = std::move(plugin_settings),
    };

    // 2. The asset provider: the handed-over table in a heap block of its own.
    AssetProvider asset_provider = box_asset_table(assets);

    // 3. The package identity.
    std::string identity_name(product_name_text);
    semver::Version parsed_version = rt::unwrap(semver::parse_version(version_text), build_entry);
    PackageIdentity package_identity{
        .name = std::move(identity_name),
        .version = std::move(parsed_version),
        .authors = empty_text,
        .description = empty_text,
        .packageName = package_name_text,
    };

    // 4. to 13. The permission catalogue: the root group, then the nine command groups.
    PermissionCatalogue catalogue = build_permission_catalogue();

    // 14. The command gate over the catalogue and the empty grant table.
    shell::CommandGate command_gate =
        shell::new_command_gate(std::move(catalogue), make_grant_table());

    // 15. The record, written into the place once.
    return *new (place) ApplicationContext{
        .settings = std::move(settings),
        .package_identity = std::move(package_identity),
        .app_icon = std::nullopt,
        .default_window_icon =
            WindowIcon{
                .rgba = default_window_icon_rgba,
                .width = window_icon_side,
                .height = window_icon_side,
            },
        .command_gate = std::move(command_gate),
        .asset_provider = std::move(asset_provider),
        .plugin_page_scripts = std::nullopt,
    };
}

}  // namespace ulm
