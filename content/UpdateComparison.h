#pragma once
// The comparison step of an update check: which files of the server's list
// differ from the local content. A listed file needs nothing when the local
// list names its path and either its temporary copy ("{path}_", left by an
// earlier check) or, without a copy, the file itself has the listed digest.
// Every other file is queued for download; a stale temporary copy of a
// queued file is deleted on the way (the download never overwrites one).
//
// The result depends only on the lists and the files; digests compare as
// exact text.

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "content/FileList.h"

struct UpdatePlan {
    // Files to download, in the server list's order.
    std::vector<FileListEntry> queued;
    // Files whose temporary copy already has the listed digest: nothing to
    // download, the copy only has to be moved over the file.
    std::vector<FileListEntry> readyCopies;
};

class UpdateComparison {
public:
    // Local list: path (as listed) to digest.
    using LocalList = std::unordered_map<std::string, std::string>;

    static LocalList ReadLocalList(const std::filesystem::path& listFile);

    // A listed path that is another listed path's temporary copy ("x" and
    // "x_"): such a list cannot be fetched without one file taking the
    // other's place, so it is not compared at all. Nothing when none is.
    static std::optional<std::string> TemporaryNameClash(const std::vector<FileListEntry>& serverEntries);

    // `dataFolder` is the persistent data folder the list paths are relative to.
    static UpdatePlan Compare(const std::filesystem::path& dataFolder, const std::vector<FileListEntry>& serverEntries,
                              const LocalList& localList);
};
