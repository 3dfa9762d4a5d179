#include "platform/shell/user_data.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace ulm::shell {

namespace {

// Not g_get_user_data_dir(): GLib 2.74 takes a relative XDG_DATA_HOME as it is, where the XDG
// rule ignores it; with HOME set but empty it gives the relative ".local/share" instead of the
// account's home folder; and it keeps the first answer for the rest of the process.
std::filesystem::path data_home() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        // Without HOME the account's own entry names the home folder.
        if (const passwd* entry = getpwuid(getuid()); entry != nullptr) home = entry->pw_dir;
    }
    if (home == nullptr || home[0] == '\0') return {};
    return std::filesystem::path(home) / ".local" / "share";
}

}  // namespace

std::string debug_form(const UserDataError& error) {
    if (error.kind == UserDataError::Kind::NoDataHome) return "NoDataHome";
    return "CreateFailed { path: \"" + error.path.string() + "\", error: \"" +
           std::strerror(error.os_error) + " (os error " + std::to_string(error.os_error) + ")\" }";
}

std::expected<std::filesystem::path, UserDataError> resolve_user_data_folder(
    std::string_view identifier) {
    const std::filesystem::path home = data_home();
    if (home.empty()) return std::unexpected(UserDataError{UserDataError::Kind::NoDataHome, {}, 0});
    std::filesystem::path folder = home / identifier;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return std::unexpected(
            UserDataError{UserDataError::Kind::CreateFailed, folder, error.value()});
    }
    // The engine writes there from its own processes; a folder it cannot write is no folder.
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        return std::unexpected(UserDataError{UserDataError::Kind::CreateFailed, folder, errno});
    }
    return folder;
}

}  // namespace ulm::shell
