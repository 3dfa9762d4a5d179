#include "platform/shell/user_data.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

namespace ulm::shell {

namespace {

// The lock file inside the folder; its content means nothing.
constexpr std::string_view lock_file_name = "lock";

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
    switch (error.kind) {
        case UserDataError::Kind::NoDataHome:
            return "NoDataHome";
        case UserDataError::Kind::InUse:
            return "InUse { path: \"" + error.path.string() + "\" }";
        case UserDataError::Kind::CreateFailed:
        case UserDataError::Kind::LockFailed:
            break;
    }
    const char* kind =
        error.kind == UserDataError::Kind::CreateFailed ? "CreateFailed" : "LockFailed";
    return std::string(kind) + " { path: \"" + error.path.string() + "\", error: \"" +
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

UserDataLock::UserDataLock(UserDataLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UserDataLock& UserDataLock::operator=(UserDataLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

UserDataLock::~UserDataLock() {
    if (fd_ >= 0) close(fd_);
}

std::expected<UserDataLock, UserDataError> lock_user_data_folder(
    const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / lock_file_name;
    // Close-on-exec: the engine's helper processes must not inherit the descriptor, or the hold
    // would outlive this process for as long as they run. A lock file rather than the folder
    // itself, because an exclusive lock on NFS needs a descriptor open for writing.
    int fd;
    do {
        fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::unexpected(UserDataError{UserDataError::Kind::LockFailed, folder, errno});
    UserDataLock lock(fd);
    // An open-file-description lock, not a classic per-process one: a second hold within this
    // process conflicts as another process's would, and a library that opens and closes the
    // same file cannot drop it.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &whole) != 0) {
        const int error = errno;
        if (error == EAGAIN || error == EACCES)
            return std::unexpected(UserDataError{UserDataError::Kind::InUse, folder, 0});
        return std::unexpected(UserDataError{UserDataError::Kind::LockFailed, folder, error});
    }
    return lock;
}

}  // namespace ulm::shell
