#pragma once
// File lists ("path|md5" per line): the server's list and the local copy.
// Paths come from outside: a path that could leave the app's folder
// (absolute, "..", backslashes, a drive letter, control characters) or that
// names a folder (a trailing "/" or "."), is refused with a logged error and
// never returned.

#include <string>
#include <string_view>
#include <vector>

struct FileListEntry {
    // As the list gives it: used unchanged for addresses and for matching.
    std::string path;
    // Lower-case hexadecimal MD5, trimmed of white space (may be empty).
    std::string md5;

    // The path the file has below the persistent data folder (trimmed).
    std::string LocalPath() const;

    bool operator==(const FileListEntry&) const = default;
};

class FileList {
public:
    // A server's list: split on line feeds only. Lines under 3 characters
    // are skipped; longer lines without "|" are skipped with a warning; only
    // the first two "|"-separated fields count.
    static std::vector<FileListEntry> ParseServer(std::string_view text);
    // A local list: lines ended by "\n", "\r\n" or "\r"; otherwise as above.
    static std::vector<FileListEntry> ParseLocal(std::string_view text);
    // "path|md5\n" per entry, in order.
    static std::string Format(const std::vector<FileListEntry>& entries);

    // Whether a (trimmed) list path stays inside the folder it is taken
    // relative to; `reason` says why not.
    static bool IsSafePath(std::string_view path, std::string* reason = nullptr);
};

// Both sides of text, as C#'s Trim does for the characters lists carry.
std::string TrimContentText(std::string_view text);
