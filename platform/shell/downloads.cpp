/*
 * Picks and claims a file name for a download. plain_download_name strips any folder part, control
 * characters and leading dots and spaces from the suggested name, then shortens it to
 * download_name_limit bytes, keeping a short extension whole. claim_download_file tries that name
 * and its numbered forms in the folder until it creates one that did not exist, and records the
 * file's device and inode so that remove_claimed_file deletes only that same file.
 * make_download_work_folder makes a uniquely named folder, hidden by its leading dot, inside the
 * target folder.
 */
#include "platform/shell/downloads.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace ulm::shell {

namespace {

// A longer extension is more likely part of the name than a file type; it is not kept whole.
constexpr std::size_t extension_limit = 32;
// name, "name (1)" and so on up to "name (9999)" are tried before giving up with file_exists.
constexpr unsigned numbered_tries = 10000;

bool is_continuation(unsigned char c) {
    // UTF-8 continuation bytes have the form 10xxxxxx.
    return (c & 0xC0) == 0x80;
}

// Where the extension starts ("." included), or npos. A dot at the start names no extension.
std::size_t extension_at(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
    return dot;
}

// The first `size` bytes of `text`, less a character that would be cut in two.
std::string_view cut(std::string_view text, std::size_t size) {
    if (text.size() <= size) return text;
    while (size > 0 && is_continuation(static_cast<unsigned char>(text[size]))) --size;
    return text.substr(0, size);
}

}  // namespace

std::string plain_download_name(std::string_view suggested) {
    if (const auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos) {
        suggested.remove_prefix(slash + 1);
    }
    std::string name;
    name.reserve(suggested.size());
    for (std::size_t i = 0; i < suggested.size(); ++i) {
        const auto c = static_cast<unsigned char>(suggested[i]);
        if (c < 0x20 || c == 0x7F) continue;
        // U+0080 to U+009F, the C1 controls, are 0xC2 0x80 to 0xC2 0x9F in UTF-8.
        if (c == 0xC2 && i + 1 < suggested.size()) {
            const auto next = static_cast<unsigned char>(suggested[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                ++i;
                continue;
            }
        }
        name.push_back(static_cast<char>(c));
    }
    const auto start = name.find_first_not_of(". ");
    // Leading dots and spaces go, so "..bashrc" becomes "bashrc" and a name made only of dots
    // becomes "download".
    name.erase(0, start == std::string::npos ? name.size() : start);
    if (name.empty()) return "download";
    if (name.size() <= download_name_limit) return name;

    const std::string_view whole = name;
    const auto dot = extension_at(whole);
    // Extension length counts the dot: one of 33 bytes or more is treated as part of the name and
    // may be cut.
    if (dot == std::string_view::npos || whole.size() - dot > extension_limit) {
        return std::string(cut(whole, download_name_limit));
    }
    const std::string_view extension = whole.substr(dot);
    // The stem is cut to leave room for the extension, keeping the total within
    // download_name_limit.
    return std::string(cut(whole.substr(0, dot), download_name_limit - extension.size())) +
           std::string(extension);
}

std::string numbered_download_name(std::string_view name, unsigned n) {
    if (n == 0) return std::string(name);
    const auto dot = extension_at(name);
    const std::string_view stem = name.substr(0, dot);
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    // report.pdf with n 2 gives "report (2).pdf"; .bashrc, whose leading dot names no extension,
    // gives ".bashrc (2)".
    return std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension);
}

std::expected<ClaimedFile, std::error_code> claim_download_file(const std::filesystem::path& folder,
                                                                std::string_view name) {
    for (unsigned n = 0; n < numbered_tries; ++n) {
        std::filesystem::path path = folder / numbered_download_name(name, n);
        const int fd =
            open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            // Only an existing name moves on to the next number; any other error ends the search.
            if (errno == EEXIST) continue;
            return std::unexpected(std::error_code(errno, std::system_category()));
        }
        struct stat info {};
        const int stat_result = fstat(fd, &info);
        // errno is saved before close can change it.
        const int stat_error = errno;
        close(fd);
        if (stat_result != 0) {
            // The just-created empty file is removed so a failed claim leaves nothing behind.
            unlink(path.c_str());
            return std::unexpected(std::error_code(stat_error, std::system_category()));
        }
        return ClaimedFile{std::move(path), info.st_dev, info.st_ino};
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

bool remove_claimed_file(const ClaimedFile& claim) {
    struct stat info {};
    if (lstat(claim.path.c_str(), &info) != 0) return false;
    // A path that now names a different file is left alone; lstat does not follow a symlink placed
    // there.
    if (info.st_dev != claim.device || info.st_ino != claim.inode) return false;
    return unlink(claim.path.c_str()) == 0;
}

std::expected<std::filesystem::path, std::error_code> make_download_work_folder(
    const std::filesystem::path& folder) {
    // mkdtemp replaces the six X's in place, so pattern becomes the created folder's path.
    std::string pattern = (folder / ".download-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        return std::unexpected(std::error_code(errno, std::system_category()));
    }
    return std::filesystem::path(std::move(pattern));
}

}  // namespace ulm::shell
