// Where a download goes. A page, or any frame inside it, can start a download without the user
// doing anything, under any name it likes; the shell alone picks the file, so that no download
// ever opens, replaces or removes a file the user already has.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace ulm::shell {

// What the site suggested, reduced to a plain file name: the part after the last "/" or "\",
// without control characters (U+0000 to U+001F, U+007F to U+009F) and without leading dots and
// spaces, cut at a character boundary to at most `download_name_limit` bytes with the extension
// kept; "download" when nothing is left.
inline constexpr std::size_t download_name_limit = 200;
std::string plain_download_name(std::string_view suggested);

// The name for the n-th try: "report.pdf", then "report (1).pdf", "report (2).pdf" and so on.
std::string numbered_download_name(std::string_view name, unsigned n);

// An empty file that the shell created for one download, and so may later replace or remove.
struct ClaimedFile {
    std::filesystem::path path;
    dev_t device;
    ino_t inode;
};

// Creates the first of `name`, "name (1)", "name (2)" ... that does not exist in `folder`, with
// O_CREAT | O_EXCL: the name is taken by that one call or not at all, so two claims (in this
// process or another) never get the same file, and an existing file is never opened.
std::expected<ClaimedFile, std::error_code> claim_download_file(const std::filesystem::path& folder,
                                                                std::string_view name);

// Removes the claimed file if the one at its path is still the file the claim created; a file
// put there by anybody else stays. Gives whether it removed it.
bool remove_claimed_file(const ClaimedFile& claim);

// A new folder of the shell's own inside `folder` (hidden, readable by the user alone), where the
// engine writes a download and its work files until the download is whole. It lies on the same
// file system as the claimed file, so the finished download is renamed into place in one step.
std::expected<std::filesystem::path, std::error_code> make_download_work_folder(
    const std::filesystem::path& folder);

}  // namespace ulm::shell
