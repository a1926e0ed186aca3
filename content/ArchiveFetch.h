#pragma once
// Fetching archives of a version root and extracting them: the routines of
// the foreground installer (AppUpdateAndDownloader) and the background
// downloader (AppBackgroundDownload). Each runs them on its own
// ContentServerSession (server, version and request fields); the session's
// own file download (_DownLoad, CheckZipFileMeta) is defined beside them.
//
// Archives are outside input: an archive whose description was read is
// checked against the description's digest and size after its download and
// again before extraction; a mismatch, or a description whose size or
// digest cannot be read, is a failed download (the copy is deleted) and
// nothing unverified is extracted. An archive without a description (no
// such text on the server) is fetched and extracted unchecked, as old
// servers need. Extraction itself refuses hostile entries (see ZipExtractor).

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "content/ArchiveDescription.h"
#include "content/ContentServerSession.h"
#include "engine/task/Task.h"

class ArchiveFetch {
public:
    using Progress = std::function<void(float)>;
    using Done = std::function<void()>;

    // How one archive's own progress p maps to the progress of an install of
    // `total` archives: par1 + par2 * p.
    struct Span {
        float par1 = 0.0f;
        float par2 = 0.0f;
    };
    static Span StepSpan(int step, int total);

    // What an archive description text says.
    enum class DescriptionKind {
        None,        // not two "|"-separated fields: no description (nothing to check)
        Unreadable,  // two fields, but the size is no number or the digest no MD5
        Readable,
    };
    static DescriptionKind ReadDescription(const std::string& text, std::optional<ArchiveDescription>& out);

    // One archive as step `step` of `total`: the session's _DownLoad with
    // isZip, reporting the mapped progress through `report` and failures
    // through `fail`; then reports the step's end and waits for the end of
    // the frame. `description` (when given) gets the description the
    // archive was checked against, for UnZip.
    static engine::Task DownloadZip(ContentServerSession& session, std::string fileUrl, std::string localUrl,
                                    int step, int total, Progress report, Done fail,
                                    std::string* description = nullptr);

    // Extracts `localfile` into `dataPath` on a worker thread, polled at the
    // end of each frame. `zipMeta`, the archive's description as last read,
    // is checked first when there is one. A failed extraction deletes the
    // archive.
    static engine::Task UnZip(std::string zipMeta, std::string localfile, std::string dataPath);

    // --- the end of an install, the same for both installers ---------------
    // Requests the app's file list from the session's server (version root
    // of `version`), logging "Download..." and the address. `text` gets the
    // list when the request ended without a network error and with code 200;
    // nothing otherwise.
    static engine::Task FetchFileList(ContentServerSession& session, std::string app, std::int32_t version,
                                      std::optional<std::string>& text);
    // Writes "{app}.txt" (the installed marker) in one atomic replace.
    static bool SaveFileList(const std::string& app, const std::string& text);
    // Deletes, when present, "{app}lua.zip", "{app}.zip" and "{app}raw.zip",
    // waiting for the end of a frame after each.
    static engine::Task DeleteArchives(std::string app);
    // The three steps above in order; `saved` tells whether the list was
    // fetched and written (the archives are deleted only then).
    static engine::Task InstallFileList(ContentServerSession& session, std::string app, std::int32_t version,
                                        bool& saved);

    // A whole file or none (a kill mid-write leaves the previous content);
    // a failure is logged after `logTag`.
    static bool WriteWhole(const std::string& target, std::string_view text, std::string_view logTag);

    // The analytics facade's SendEvent(name, map).
    static void SendEvent(const std::string& name, const std::map<std::string, std::string>& map);
    // Milliseconds on the engine's real-time clock (an install's duration).
    static std::int64_t NowMilliseconds();
};
