#include "platform/shell/user_data.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace ulm::shell {
namespace {

namespace fs = std::filesystem;

class UserDataTest : public ::testing::Test {
  protected:
    void SetUp() override {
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
    static std::optional<std::string> getenv_copy(const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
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
    EXPECT_EQ(*folder, root / "deep" / "data" / "com.oveltrin.ulmareth-events");
    EXPECT_TRUE(fs::is_directory(*folder));
    // An existing folder is taken as it is.
    const auto again = resolve_user_data_folder("com.oveltrin.ulmareth-events");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *folder);
}

TEST_F(UserDataTest, FallsBackToHomeWhenTheXdgDataHomeIsUnsetOrRelative) {
    setenv("HOME", (root / "home").c_str(), 1);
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
    setenv("XDG_DATA_HOME", (root / "file").c_str(), 1);
    const auto folder = resolve_user_data_folder("app.id");
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().kind, UserDataError::Kind::CreateFailed);
    EXPECT_EQ(folder.error().os_error, ENOTDIR);
    EXPECT_EQ(debug_form(folder.error()), "CreateFailed { path: \"" +
                                              (root / "file" / "app.id").string() +
                                              "\", error: \"Not a directory (os error 20)\" }");
}

}  // namespace
}  // namespace ulm::shell
