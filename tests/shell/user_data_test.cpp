/*
 * Checks where the user-data folder is placed and how it is held. The folder is the identifier
 * under XDG_DATA_HOME, or under HOME/.local/share, with missing parents made. A holder locks the
 * folder exclusively until it is destroyed, and child processes do not inherit the lock. Failures
 * report a kind, an OS error code and a debug form naming the path. Because the tests change the
 * process environment, the fixture saves XDG_DATA_HOME and HOME and puts them back after each
 * test.
 */
#include "platform/shell/user_data.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

namespace ulm::shell {
namespace {

namespace fs = std::filesystem;

class UserDataTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps this folder apart from that of another test run going on at the
        // same time; any leftover from an earlier run is removed first.
        root = fs::temp_directory_path() / ("ulm-user-data-" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        saved_xdg = getenv_copy("XDG_DATA_HOME");
        saved_home = getenv_copy("HOME");
    }
    void TearDown() override {
        restore("XDG_DATA_HOME", saved_xdg);
        restore("HOME", saved_home);
        fs::remove_all(root);
    }
    // Copies the value, because a later setenv or unsetenv may make the returned pointer invalid.
    static std::optional<std::string> getenv_copy(const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    // A variable that was unset before the test is unset again, not set to an empty string.
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    fs::path root;
    std::optional<std::string> saved_xdg, saved_home;
};

TEST_F(UserDataTest, IsTheIdentifierUnderTheXdgDataHomeWithItsParentsMade) {
    setenv("XDG_DATA_HOME", (root / "deep" / "data").c_str(), 1);
    const auto folder = resolve_user_data_folder("com.oveltrin.ulmareth-events");
    ASSERT_TRUE(folder.has_value()) << debug_form(folder.error());
    // The missing "deep/data" parents were made along with the folder itself.
    EXPECT_EQ(*folder, root / "deep" / "data" / "com.oveltrin.ulmareth-events");
    EXPECT_TRUE(fs::is_directory(*folder));
    // An existing folder is taken as it is.
    const auto again = resolve_user_data_folder("com.oveltrin.ulmareth-events");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *folder);
}

TEST_F(UserDataTest, FallsBackToHomeWhenTheXdgDataHomeIsUnsetOrRelative) {
    setenv("HOME", (root / "home").c_str(), 1);
    // An unset, relative or empty XDG_DATA_HOME is treated alike: the folder goes under
    // HOME/.local/share.
    for (const char* xdg : {static_cast<const char*>(nullptr), "relative/data", ""}) {
        if (xdg)
            setenv("XDG_DATA_HOME", xdg, 1);
        else
            unsetenv("XDG_DATA_HOME");
        const auto folder = resolve_user_data_folder("app.id");
        ASSERT_TRUE(folder.has_value());
        EXPECT_EQ(*folder, root / "home" / ".local" / "share" / "app.id");
    }
}

TEST_F(UserDataTest, AFolderThatCannotBeMadeIsAnError) {
    std::ofstream(root / "file") << "x";
    // XDG_DATA_HOME names a regular file, so nothing can be created beneath it.
    setenv("XDG_DATA_HOME", (root / "file").c_str(), 1);
    const auto folder = resolve_user_data_folder("app.id");
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().kind, UserDataError::Kind::CreateFailed);
    // ENOTDIR comes from the OS; the debug form shows the full path it tried and the system's
    // message with code 20.
    EXPECT_EQ(folder.error().os_error, ENOTDIR);
    EXPECT_EQ(debug_form(folder.error()), "CreateFailed { path: \"" +
                                              (root / "file" / "app.id").string() +
                                              "\", error: \"Not a directory (os error 20)\" }");
}

TEST_F(UserDataTest, TheHoldOnAFolderIsExclusiveUntilItIsReleased) {
    std::optional<UserDataLock> held;
    {
        auto first = lock_user_data_folder(root);
        ASSERT_TRUE(first.has_value()) << debug_form(first.error());
        // The lock is moved out of its expected into an optional, so it stays held after the inner
        // scope ends.
        held.emplace(std::move(*first));
    }
    const auto second = lock_user_data_folder(root);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().kind, UserDataError::Kind::InUse);
    // InUse names the folder but carries no OS error.
    EXPECT_EQ(debug_form(second.error()), "InUse { path: \"" + root.string() + "\" }");

    held.reset();
    // Resetting the optional destroys the holder, which releases the folder for the next caller.
    EXPECT_TRUE(lock_user_data_folder(root).has_value()) << "released with its holder";
}

// The engine starts helper processes that may outlive the program for a moment, or longer; a
// hold they inherited would keep the user out after the program has ended.
TEST_F(UserDataTest, TheHoldIsNotPassedOnToChildProcesses) {
    auto lock = lock_user_data_folder(root);
    ASSERT_TRUE(lock.has_value()) << debug_form(lock.error());
    pid_t child = 0;
    char sleep_path[] = "/bin/sleep";
    char seconds[] = "30";
    char* argv[] = {sleep_path, seconds, nullptr};
    // The child is started while the lock is held, so it would inherit the lock if the lock could
    // be passed on to it.
    ASSERT_EQ(posix_spawn(&child, sleep_path, nullptr, nullptr, argv, environ), 0);
    { UserDataLock released = std::move(*lock); }

    // The lock was released in the block above, but the child is still running when the folder is
    // locked again.
    const auto again = lock_user_data_folder(root);
    // The child is only killed after the second attempt, so it is still alive while that attempt
    // is made.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(again.has_value())
        << "the child still holds the folder: " << debug_form(again.error());
}

TEST_F(UserDataTest, ALockFileThatCannotBeOpenedIsAnError) {
    const auto lock = lock_user_data_folder(root / "missing");
    ASSERT_FALSE(lock.has_value());
    // Locking a folder that does not exist fails with LockFailed, and its debug form carries the
    // system's "no such file" message with code 2.
    EXPECT_EQ(lock.error().kind, UserDataError::Kind::LockFailed);
    EXPECT_EQ(debug_form(lock.error()),
              "LockFailed { path: \"" + (root / "missing").string() +
                  "\", error: \"No such file or directory (os error 2)\" }");
}

}  // namespace
}  // namespace ulm::shell
