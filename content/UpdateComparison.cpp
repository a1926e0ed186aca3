#include "content/UpdateComparison.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "content/ContentLayout.h"
#include "content/FileDigest.h"

namespace fs = std::filesystem;

namespace {

bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool HasDigest(const fs::path& file, const std::string& md5) {
    const std::optional<std::string> digest = FileDigest::Md5(file);
    return digest && *digest == md5;
}

}  // namespace

UpdateComparison::LocalList UpdateComparison::ReadLocalList(const fs::path& listFile) {
    LocalList list;
    std::ifstream in(listFile, std::ios::binary);
    if (!in) return list;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (FileListEntry& entry : FileList::ParseLocal(text)) list.insert_or_assign(entry.path, std::move(entry.md5));
    return list;
}

UpdatePlan UpdateComparison::Compare(const fs::path& dataFolder, const std::vector<FileListEntry>& serverEntries,
                                     const LocalList& localList) {
    UpdatePlan plan;
    for (const FileListEntry& entry : serverEntries) {
        const fs::path local = dataFolder / entry.LocalPath();
        const fs::path copy = ContentLayout::TempPath(local.string());
        const bool hasCopy = Exists(copy);
        if ((hasCopy || Exists(local)) && localList.contains(entry.path)) {
            if (hasCopy) {
                if (HasDigest(copy, entry.md5)) {
                    plan.readyCopies.push_back(entry);
                    continue;
                }
            } else if (HasDigest(local, entry.md5)) {
                continue;
            }
        }
        std::error_code ec;
        fs::remove(copy, ec);
        plan.queued.push_back(entry);
    }
    return plan;
}
