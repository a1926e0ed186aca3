// File lists from arbitrary bytes, read as a server's list and as a local
// list: every entry returned has a path that stays inside its folder and a
// trimmed digest without "|"; the lists written back read the same.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "content/FileList.h"
#include "engine/log/Log.h"
#include "fuzz/FuzzCheck.h"

namespace {

void CheckEntries(const std::vector<FileListEntry>& entries, std::string_view text) {
    std::size_t lines = 1;
    for (const char c : text) lines += c == '\n' || c == '\r';
    REQUIRE(entries.size() <= lines);
    for (const FileListEntry& e : entries) {
        REQUIRE(FileList::IsSafePath(e.path));
        REQUIRE(FileList::IsSafePath(e.LocalPath()));
        REQUIRE(e.path.find('|') == std::string::npos);
        REQUIRE(e.md5.find('|') == std::string::npos);
        REQUIRE(e.md5 == TrimContentText(e.md5));
        REQUIRE(e.md5.find('\n') == std::string::npos);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto server = FileList::ParseServer(text);
    const auto local = FileList::ParseLocal(text);
    CheckEntries(server, text);
    CheckEntries(local, text);
    if (text.find('\r') == std::string_view::npos) REQUIRE(server == local);

    // Written back, an entry reads the same unless its line is too short to count.
    std::vector<FileListEntry> kept;
    for (const FileListEntry& e : server)
        if (e.path.size() + 1 + e.md5.size() >= 3) kept.push_back(e);
    REQUIRE(FileList::ParseServer(FileList::Format(server)) == kept);
    engine::Log::DeliverQueued();
    return 0;
}
