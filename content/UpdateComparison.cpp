#include "content/UpdateComparison.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "content/ContentLayout.h"
#include "content/FileDigest.h"
#include "engine/platform/PathGuard.h"

namespace fs = std::filesystem;

namespace {

bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Threads hashing at once: the processors this process may run on, at most
// four (a check is bound by the storage beyond that).
std::size_t HashThreads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int available = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return static_cast<std::size_t>(std::clamp(available, 1, 4));
}

// The digests of `files`, each on whichever thread takes it first; the
// calling thread works too. Nothing for a file that cannot be read.
std::vector<std::optional<std::string>> DigestAll(const std::vector<fs::path>& files) {
    std::vector<std::optional<std::string>> digests(files.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next.fetch_add(1); i < files.size(); i = next.fetch_add(1))
            digests[i] = FileDigest::Md5(files[i]);
    };
    std::vector<std::thread> helpers;
    const std::size_t threads = std::min(HashThreads(), files.size());
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no thread to be had: fewer hands
        }
    }
    work();
    for (std::thread& helper : helpers) helper.join();
    return digests;
}

// What the comparison found out about one listed file before deciding.
struct Probe {
    bool hasCopy = false;
    bool present = false;  // the copy or the file itself exists
    bool listed = false;
    // Index into the digests computed ahead, when one was.
    std::optional<std::size_t> digest;
};

// Only a copy inside the data folder is ours to clear: through a link
// planted on the way, its name may lead anywhere. True when one was removed.
bool RemoveStaleCopy(const fs::path& dataFolder, const fs::path& copy) {
    if (!engine::PathGuard::IsInside(copy.string(), {dataFolder.string()})) return false;
    std::error_code ec;
    return fs::remove(copy, ec);
}

}  // namespace

UpdateComparison::LocalList UpdateComparison::ReadLocalList(const fs::path& listFile) {
    LocalList list;
    // Anything but a readable file (a folder in its place, a read error)
    // is no list: every listed file is then fetched. Reading a folder
    // throws, and nothing may escape the check's task.
    std::error_code ec;
    if (!fs::is_regular_file(listFile, ec)) return list;
    std::string text;
    try {
        std::ifstream in(listFile, std::ios::binary);
        if (!in) return list;
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        return list;
    }
    for (FileListEntry& entry : FileList::ParseLocal(text)) list.insert_or_assign(entry.path, std::move(entry.md5));
    return list;
}

std::optional<std::string> UpdateComparison::TemporaryNameClash(const std::vector<FileListEntry>& serverEntries) {
    std::unordered_set<std::string> paths;
    for (const FileListEntry& entry : serverEntries) paths.insert(entry.LocalPath());
    for (const FileListEntry& entry : serverEntries) {
        const std::string local = entry.LocalPath();
        if (paths.contains(ContentLayout::TempPath(local))) return local;
    }
    return std::nullopt;
}

// The digests - nearly all of a check's time - are computed first, on all
// the processors at hand; the decisions are then taken one listed file after
// the other, as if each digest were computed at its turn. Only the removal
// of a stale copy changes the files on the way, and the only fact it can
// change is that the copy exists, which a second line of the same path then
// reads anew.
UpdatePlan UpdateComparison::Compare(const fs::path& dataFolder, const std::vector<FileListEntry>& serverEntries,
                                     const LocalList& localList) {
    std::vector<Probe> probes(serverEntries.size());
    std::vector<fs::path> toHash;
    for (std::size_t i = 0; i < serverEntries.size(); ++i) {
        const FileListEntry& entry = serverEntries[i];
        const fs::path local = dataFolder / entry.LocalPath();
        Probe& probe = probes[i];
        probe.hasCopy = Exists(ContentLayout::TempPath(local.string()));
        probe.present = probe.hasCopy || Exists(local);
        probe.listed = localList.contains(entry.path);
        if (probe.present && probe.listed) {
            probe.digest = toHash.size();
            toHash.push_back(probe.hasCopy ? fs::path(ContentLayout::TempPath(local.string())) : local);
        }
    }
    const std::vector<std::optional<std::string>> digests = DigestAll(toHash);

    UpdatePlan plan;
    std::unordered_set<std::string> removedCopies;
    for (std::size_t i = 0; i < serverEntries.size(); ++i) {
        const FileListEntry& entry = serverEntries[i];
        const fs::path local = dataFolder / entry.LocalPath();
        const fs::path copy = ContentLayout::TempPath(local.string());
        Probe& probe = probes[i];  // each is read once, here
        if (probe.hasCopy && removedCopies.contains(copy.string())) {
            // An earlier line of the same path removed the copy.
            probe.hasCopy = false;
            probe.present = Exists(local);
            probe.digest.reset();
        }
        const auto hasDigest = [&](const fs::path& file) {
            const std::optional<std::string> digest = probe.digest ? digests[*probe.digest] : FileDigest::Md5(file);
            return digest && *digest == entry.md5;
        };
        if (probe.present && probe.listed) {
            if (probe.hasCopy) {
                if (hasDigest(copy)) {
                    plan.readyCopies.push_back(entry);
                    continue;
                }
            } else if (hasDigest(local)) {
                continue;
            }
        }
        if (RemoveStaleCopy(dataFolder, copy)) removedCopies.insert(copy.string());
        plan.queued.push_back(entry);
    }
    return plan;
}
