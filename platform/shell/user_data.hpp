// The web view's user-data folder: the XDG data home joined with the application identifier.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace ulm::shell {

struct UserDataError {
    enum class Kind { NoDataHome, CreateFailed, InUse, LockFailed } kind;
    std::filesystem::path path;  // the folder concerned (empty for NoDataHome)
    int os_error;                // errno of the failed step, 0 for NoDataHome and InUse
};
std::string debug_form(const UserDataError& error);

// $XDG_DATA_HOME when it is set to an absolute path (the XDG rule ignores a relative one),
// else $HOME/.local/share; then the identifier below it, created with every missing parent.
std::expected<std::filesystem::path, UserDataError> resolve_user_data_folder(
    std::string_view identifier);

// The exclusive hold of one process on a user-data folder. The engine's stores (cookies,
// localStorage, IndexedDB) assume a single writer; two processes on one folder lose data that
// each of them had accepted. The hold is an open-file-description lock on a file in the folder:
// the kernel drops it when the descriptor goes, however the process ends (kill -9 included), so
// nothing stale is left behind, and the file's content means nothing.
class UserDataLock {
  public:
    UserDataLock(UserDataLock&& other) noexcept;
    UserDataLock& operator=(UserDataLock&& other) noexcept;
    UserDataLock(const UserDataLock&) = delete;
    UserDataLock& operator=(const UserDataLock&) = delete;
    ~UserDataLock();

  private:
    friend std::expected<UserDataLock, UserDataError> lock_user_data_folder(
        const std::filesystem::path& folder);
    explicit UserDataLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Takes the hold without waiting: InUse when another holder (another process, or another hold
// of this one) has it, LockFailed when the lock file cannot be opened or locked.
std::expected<UserDataLock, UserDataError> lock_user_data_folder(
    const std::filesystem::path& folder);

}  // namespace ulm::shell
