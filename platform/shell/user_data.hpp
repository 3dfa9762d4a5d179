// The web view's user-data folder: the XDG data home joined with the application identifier.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace ulm::shell {

struct UserDataError {
    enum class Kind { NoDataHome, CreateFailed } kind;
    std::filesystem::path path;  // the folder that could not be made (empty for NoDataHome)
    int os_error;                // errno of the failed step, 0 for NoDataHome
};
std::string debug_form(const UserDataError& error);

// $XDG_DATA_HOME when it is set to an absolute path (the XDG rule ignores a relative one),
// else $HOME/.local/share; then the identifier below it, created with every missing parent.
std::expected<std::filesystem::path, UserDataError> resolve_user_data_folder(
    std::string_view identifier);

}  // namespace ulm::shell
