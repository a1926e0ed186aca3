/*
 * Turns "path|md5" text into entries and back. Both parsers cut the text into lines by their own
 * rule and hand each line to ParseLine, which splits the fields and has IsSafePath judge the path,
 * so a bad line costs only itself. Format writes the path as it was read, untrimmed.
 */
#include "content/FileList.h"

#include "content/ContentLayout.h"

#include "engine/log/Log.h"

namespace {

constexpr std::string_view kTag = "AppUpdateAndDownload>> ";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// One line of a list, already without its line end; false when skipped.
bool ParseLine(std::string_view line, FileListEntry& out) {
    // Blank lines, and the lone "\r" that ParseServer leaves of one, end here without a warning.
    if (line.size() < 3) return false;
    const std::size_t bar = line.find('|');
    if (bar == std::string_view::npos) {
        engine::Log::Warning(std::string(kTag) + "file list line without \"|\" skipped: " + std::string(line));
        return false;
    }
    const std::string_view rest = line.substr(bar + 1);
    // Without a second bar, find gives npos and substr takes all the rest: "a|12|9" and "a|12"
    // both give "12", and "a|" gives an empty md5.
    const std::string_view md5 = rest.substr(0, rest.find('|'));
    out.path = std::string(line.substr(0, bar));
    out.md5 = TrimContentText(md5);
    std::string reason;
    // Both spellings must pass: " /x" is refused only once trimmed, as an absolute path, while
    // "\tx" is refused only as written, for its control character.
    if (!FileList::IsSafePath(out.LocalPath(), &reason) || !FileList::IsSafePath(out.path, &reason)) {
        engine::Log::Error(std::string(kTag) + "file list path refused (" + reason + "): " + out.path);
        return false;
    }
    return true;
}

}  // namespace

std::string TrimContentText(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && IsSpace(text[begin])) ++begin;
    while (end > begin && IsSpace(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

std::string FileListEntry::LocalPath() const { return TrimContentText(path); }

bool FileList::IsSafePath(std::string_view path, std::string* reason) {
    auto no = [&](const char* why) {
        if (reason) *reason = why;
        return false;
    };
    if (path.empty()) return no("empty path");
    if (path.front() == '/') return no("absolute path");
    if (path.find('\\') != std::string_view::npos) return no("backslash");
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        return no("drive letter");
    for (char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return no("control character");
    if (ContentLayout::IsKeyValueStore(path)) return no("the key-value store");
    std::size_t start = 0;
    std::string_view last;
    // With "<=" a trailing slash yields one more, empty segment: for "a/" start becomes 2, equal
    // to the size, and last ends up "". For "a" start also becomes 2, past the size, and last
    // stays "a".
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        last = path.substr(start, slash - start);
        // Whole segments are compared, so "a..b" passes and "a/../b" does not.
        if (last == "..") return no("\"..\" in path");
        start = slash + 1;
    }
    // "a/" or "a/." names a folder: no file can be fetched into it.
    if (last.empty() || last == ".") return no("a folder, not a file");
    return true;
}

std::vector<FileListEntry> FileList::ParseServer(std::string_view text) {
    std::vector<FileListEntry> entries;
    std::size_t start = 0;
    while (start < text.size()) {
        // A "\r" before the line feed stays on the line; trimming the md5 removes it.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        FileListEntry entry;
        if (ParseLine(text.substr(start, end - start), entry)) entries.push_back(std::move(entry));
        start = end + 1;
    }
    return entries;
}

std::vector<FileListEntry> FileList::ParseLocal(std::string_view text) {
    std::vector<FileListEntry> entries;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        FileListEntry entry;
        if (ParseLine(text.substr(start, end - start), entry)) entries.push_back(std::move(entry));
        start = end + 1;
        // Takes "\r\n" as one line end.
        if (end < text.size() && text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
    return entries;
}

std::string FileList::Format(const std::vector<FileListEntry>& entries) {
    std::string text;
    for (const FileListEntry& e : entries) {
        text += e.path;
        text += '|';
        text += e.md5;
        text += '\n';
    }
    return text;
}
