/*
 * Checks how a suggested download name becomes a file: it is reduced to a plain base name,
 * numbered before its extension until a free path in the folder is found, and that path is claimed
 * by creating it there. A claim can later be removed only while its own file is still at its path.
 * Folder tests run in a fresh temporary directory made in SetUp and removed in TearDown, so
 * planted and claimed files never carry over from one test to the next.
 */
#include "platform/shell/downloads.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>
#include <vector>

#include "platform/runtime/utf8.hpp"

namespace ulm::shell {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream is closed at the end of the statement, so the file is complete on disk
// before the test's next step.
void plant(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

class DownloadFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp fills in the trailing XXXXXX of the buffer in place, so afterwards pattern names
        // the directory it created.
        std::string pattern = (fs::temp_directory_path() / "ulm-downloads-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    // Removes the folder together with every file the test planted or claimed in it.
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

// Per the expected names, any path parts before either separator are dropped, leading dots and
// spaces are trimmed, control characters are removed, and a name left empty or made only of dots
// becomes "download".
TEST(DownloadName, IsAPlainBaseName) {
    const struct {
        std::string_view suggested, name;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../.bashrc", "bashrc"},
        {"/etc/passwd", "passwd"},
        {"..\\..\\Start Menu\\run.bat", "run.bat"},
        {"folder/", "download"},
        {"", "download"},
        {".", "download"},
        {"..", "download"},
        {". . .hidden", "hidden"},
        {"...tar.gz", "tar.gz"},
        {"new\nline\r.txt", "newline.txt"},
        {std::string_view("nul\0byte.txt", 12), "nulbyte.txt"},
        {"\x1b[31mred\x7f.txt", "[31mred.txt"},
        {".\x01.x", "x"},
        {"c1\xc2\x85\xc2\x9fgone.txt", "c1gone.txt"},
        // Not control characters: a no-break space, an accented letter, a bidi override.
        {"keep\xc2\xa0this caf\xc3\xa9\xe2\x80\xae.txt",
         "keep\xc2\xa0this caf\xc3\xa9\xe2\x80\xae.txt"},
    };
    for (const auto& c : cases) {
        // Streaming the suggested name into the failure message shows which case failed.
        EXPECT_EQ(plain_download_name(c.suggested), c.name) << c.suggested;
    }
}

TEST(DownloadName, LongNamesAreCutWholeCharactersFirstAndKeepTheirExtension) {
    const std::string ascii = plain_download_name(std::string(300, 'a') + ".pdf");
    // The 304-byte name is cut to exactly the limit from the end of its stem, and the ".pdf"
    // extension is kept.
    EXPECT_EQ(ascii.size(), download_name_limit);
    EXPECT_TRUE(ascii.ends_with("a.pdf"));

    std::string accents;
    for (int i = 0; i < 150; ++i) accents += "\xc3\xa9";  // 300 bytes of two-byte characters
    for (const std::string& suggested :
         {accents, "x" + accents, accents + ".txt", "x" + accents + ".txt"}) {
        // Each case is 300 or more bytes of two-byte characters, with or without a leading
        // one-byte "x" and a ".txt" extension, so the byte limit can fall inside a character.
        const std::string name = plain_download_name(suggested);
        EXPECT_LE(name.size(), download_name_limit);
        // A character the limit would split is dropped whole, so the name may end one byte under
        // the limit, but never more.
        EXPECT_GE(name.size(), download_name_limit - 1);
        EXPECT_TRUE(rt::is_valid_utf8(name)) << name;
        EXPECT_EQ(name.ends_with(".txt"), suggested.ends_with(".txt"));
    }
    // An extension that long is no file type: the name is cut as a whole.
    const std::string odd = plain_download_name("a." + std::string(300, 'b'));
    // The name is cut from its end like a plain name, leaving "a." and limit minus 2 b's.
    EXPECT_EQ(odd, "a." + std::string(download_name_limit - 2, 'b'));
}

// The number goes before the last dot only: "archive.tar.gz" becomes "archive.tar (1).gz", a name
// ending in a dot keeps that dot, and 0 leaves the name unchanged.
TEST(DownloadName, IsNumberedBeforeItsExtension) {
    const struct {
        std::string_view name;
        unsigned n;
        std::string_view numbered;
    } cases[] = {
        {"report.pdf", 0, "report.pdf"},       {"report.pdf", 1, "report (1).pdf"},
        {"report.pdf", 12, "report (12).pdf"}, {"archive.tar.gz", 1, "archive.tar (1).gz"},
        {"README", 2, "README (2)"},           {"a.", 1, "a (1)."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(numbered_download_name(c.name, c.n), c.numbered) << c.name << " " << c.n;
    }
}

TEST_F(DownloadFolder, AClaimNeverTouchesAFileThatIsThere) {
    plant(folder / "report.pdf", "the user's report");
    plant(folder / "report (1).pdf", "an older download");
    // A link is a file too, also when it leads nowhere: nothing is created through it.
    const fs::path outside = folder / "outside";
    fs::create_directory(outside);
    // The link leads to a file that does not exist, so it dangles.
    fs::create_symlink(outside / "target.txt", folder / "ghost.txt");

    const auto first = claim_download_file(folder, "report.pdf");
    ASSERT_TRUE(first) << first.error().message();
    // "report.pdf" and "report (1).pdf" are taken, so the first free number is 2.
    EXPECT_EQ(first->path, folder / "report (2).pdf");
    // The claim creates an empty file, which is why the next claim of the same name moves on to
    // "report (3).pdf".
    EXPECT_EQ(fs::file_size(first->path), 0u);
    const auto second = claim_download_file(folder, "report.pdf");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->path, folder / "report (3).pdf");
    const auto ghost = claim_download_file(folder, "ghost.txt");
    ASSERT_TRUE(ghost);
    EXPECT_EQ(ghost->path, folder / "ghost (1).txt");

    EXPECT_EQ(contents(folder / "report.pdf"), "the user's report");
    EXPECT_EQ(contents(folder / "report (1).pdf"), "an older download");
    EXPECT_TRUE(fs::is_symlink(folder / "ghost.txt"));
    // The dangling link is still there and its target was never created, so the claim did not
    // write through the link.
    EXPECT_FALSE(fs::exists(outside / "target.txt"));
}

// 16 threads each claim the same name 8 times, so any race between two claims would show up as a
// repeated path.
TEST_F(DownloadFolder, ConcurrentClaimsOfOneNameGetFilesOfTheirOwn) {
    plant(folder / "same.bin", "kept");
    constexpr int threads = 16, each = 8;
    std::vector<std::vector<fs::path>> claimed(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < each; ++i) {
                if (auto claim = claim_download_file(folder, "same.bin")) {
                    claimed[t].push_back(claim->path);
                }
            }
        });
    }
    for (auto& worker : workers) worker.join();
    std::set<fs::path> distinct;
    for (const auto& paths : claimed) distinct.insert(paths.begin(), paths.end());
    // All 128 claims must be distinct paths, and none of them may be the planted file.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(threads * each));
    EXPECT_FALSE(distinct.contains(folder / "same.bin"));
    EXPECT_EQ(contents(folder / "same.bin"), "kept");
    const auto files = std::distance(fs::directory_iterator(folder), fs::directory_iterator());
    // The folder then holds the planted file plus one file per claim: 129 entries.
    EXPECT_EQ(files, threads * each + 1);
}

TEST_F(DownloadFolder, OnlyTheClaimedFileItselfIsRemoved) {
    const auto claim = claim_download_file(folder, "a.txt");
    ASSERT_TRUE(claim);
    // The first removal succeeds, and a second one on the same claim reports false because the
    // file is already gone.
    EXPECT_TRUE(remove_claimed_file(*claim));
    EXPECT_FALSE(fs::exists(claim->path));
    EXPECT_FALSE(remove_claimed_file(*claim));

    // Another file at the claimed path, put there after the claim: it stays.
    const auto again = claim_download_file(folder, "b.txt");
    ASSERT_TRUE(again);
    plant(folder / "other", "somebody else's");
    // A different file is renamed onto the claimed path, so the path is the same but the file is
    // not the one the claim created.
    fs::rename(folder / "other", again->path);
    // Removal reports false and the other file keeps its contents.
    EXPECT_FALSE(remove_claimed_file(*again));
    EXPECT_EQ(contents(again->path), "somebody else's");
}

TEST_F(DownloadFolder, AClaimInAFolderThatIsNotThereFails) {
    const auto claim = claim_download_file(folder / "missing", "a.txt");
    ASSERT_FALSE(claim);
    // The error is the system's "no such file or directory", and a work folder cannot be made in
    // the missing folder either.
    EXPECT_EQ(claim.error(), std::errc::no_such_file_or_directory);
    EXPECT_FALSE(make_download_work_folder(folder / "missing"));
}

TEST_F(DownloadFolder, TheWorkFolderIsHiddenAndTheUsersAlone) {
    const auto first = make_download_work_folder(folder);
    const auto second = make_download_work_folder(folder);
    ASSERT_TRUE(first && second);
    // Two calls in the same folder give two different folders, each directly inside the download
    // folder.
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->parent_path(), folder);
    EXPECT_TRUE(first->filename().string().starts_with("."));
    struct stat info {};
    ASSERT_EQ(stat(first->c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // Only the owner may read, write or enter the work folder.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace ulm::shell
