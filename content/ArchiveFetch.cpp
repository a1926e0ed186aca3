/*
 * Downloads archives, checks them against the server's "md5|size" text, extracts them and
 * completes an install by writing the app's file list. DownloadZip wraps the session's _DownLoad,
 * which reads the description, streams the body and compares digest and size; the description text
 * is handed back so that UnZip can have the same archive checked again. The request in flight sits
 * in a session field while it is awaited and is cleared only if it is still the same object.
 * Failures show through a callback, a deleted target or an output parameter, not through a return
 * value.
 */
#include "content/ArchiveFetch.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "content/ContentAddress.h"
#include "content/ContentLayout.h"
#include "content/FileDigestJob.h"
#include "content/ZipExtractor.h"
#include "engine/log/Log.h"
#include "engine/loop/Time.h"
#include "engine/net/DownloadHandler.h"
#include "engine/platform/Application.h"
#include "engine/platform/AtomicFile.h"
#include "engine/platform/PathGuard.h"
#include "platform/AnalyticsSDKScript.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kLog = "[ArchiveFetch] ";

// A path of ours to delete or rename, when it lies inside the app's writable
// folders: targets come from scripts, and nothing outside is ever touched.
std::optional<std::string> Writable(const std::string& path) {
    return engine::PathGuard::Resolve(path, engine::PathGuard::WritableRoots());
}

// symlink_status does not follow links, so a link to a file is not taken for a file here.
bool IsFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(path, ec));
}

// An error also reads as 0, the same as an empty file, so the caller below tests IsFile first.
std::uint64_t FileSize(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

void DeleteFile(const std::string& path) {
    const auto resolved = Writable(path);
    if (!resolved) return;
    std::error_code ec;
    // fs::remove would also delete an empty folder, hence the test. A file that is already gone is
    // no error, and other failures are dropped with ec.
    if (!fs::is_directory(fs::symlink_status(*resolved, ec))) fs::remove(*resolved, ec);
}

bool SameFolder(const std::string& a, const std::string& b) {
    // Brings both paths to one form before comparing, with links and ".." resolved even when the
    // last parts do not exist. A trailing slash leaves an empty file name, so "/data/app/" is cut
    // to "/data/app" and equals the form without the slash.
    const auto normal = [](const std::string& path) {
        std::error_code ec;
        fs::path p = fs::weakly_canonical(path, ec).lexically_normal();
        return p.has_filename() ? p : p.parent_path();
    };
    return normal(a) == normal(b);
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Accepts hex digits of either case, which is why the description's digest is lowered before it is
// compared or handed to the extractor.
bool IsMd5(const std::string& text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// A file that could not be digested has no result and never matches. Only the description's side
// is lowered, so the comparison relies on the digest job giving lower-case hex.
bool Matches(const std::optional<FileDigestResult>& file, const ArchiveDescription& description) {
    return file && file->size == static_cast<std::uint64_t>(description.size) &&
           file->md5 == Lower(description.md5);
}

}  // namespace

// For three archives the spans are 0 to 0.1, 0.1 to 0.5 and 0.5 to 0.9; step 2 at half its
// download reports 0.1 + 0.4 * 0.5 = 0.3. A single archive gets the full range whatever its step.
// An unknown step gets a zero span, so its progress stays at 0.
ArchiveFetch::Span ArchiveFetch::StepSpan(int step, int total) {
    if (total == 1) return {0.0f, 1.0f};
    if (total == 3) {
        switch (step) {
            case 1: return {0.0f, 0.1f};
            case 2: return {0.1f, 0.4f};
            case 3: return {0.5f, 0.4f};
            default: return {};
        }
    }
    // Totals other than 1 and 3 end up here: the first archive covers 0 to 0.4, the later ones 0.5
    // to 0.9.
    switch (step) {
        case 1: return {0.0f, 0.4f};
        case 2:
        case 3: return {0.5f, 0.4f};
        default: return {};
    }
}

ArchiveFetch::DescriptionKind ArchiveFetch::ReadDescription(const std::string& text,
                                                            std::optional<ArchiveDescription>& out) {
    out.reset();
    // The bars are counted before parsing because Parse answers nullopt both for a wrong field
    // count and for a bad size, and callers must tell the two apart: the first means unchecked,
    // the second failed. "abc|10" parses but is Unreadable, as its digest is not 32 hex digits.
    if (std::count(text.begin(), text.end(), '|') != 1) return DescriptionKind::None;
    out = ArchiveDescription::Parse(text);
    if (!out || !IsMd5(out->md5)) {
        out.reset();
        return DescriptionKind::Unreadable;
    }
    return DescriptionKind::Readable;
}

engine::Task ContentServerSession::CheckZipFileMeta(std::string zipUrl) {
    // Cleared first and filled only after a code 200 without a network error, so the field never
    // keeps the description of an earlier archive.
    _zipMeta.clear();
    // ".txt" belongs to the path and must precede the query: "x.zip" with the suffix "v=1" becomes
    // "x.zip.txt?v=1". The caller therefore passes an address without its suffix.
    std::string url = zipUrl + ".txt";
    if (!_currUrls.suffix.empty()) url += "?" + _currUrls.suffix;
    auto request = std::shared_ptr<engine::WebRequest>(engine::WebRequest::Get(url));
    request->SetDownloadHandler(std::make_shared<engine::DownloadHandlerBuffer>());
    // One line of text; anything longer is no description.
    request->SetMaxBodySize(64 * 1024);
    request->Send();
    // The session field lets others reach the running request, while the local pointer keeps it
    // alive if the field is replaced during the await.
    _request = request;
    co_await *request;
    if (!request->IsNetworkError() && request->ResponseCode() == 200) {
        if (auto* buffer = request->GetDownloadHandler<engine::DownloadHandlerBuffer>()) _zipMeta = buffer->Text();
    }
    request->Dispose();
    // Another download of this session may have stored its own request meanwhile; that one must
    // stay.
    if (_request == request) _request.reset();
}

engine::Task ContentServerSession::_DownLoad(std::string fileUrl, std::string localUrl,
                                             std::function<void(float)> loadProgress,
                                             std::function<void()> loadComplete, std::function<void()> loadFail,
                                             bool isZip, bool autoMoveFile, std::string* description) {
    using DescriptionKind = ArchiveFetch::DescriptionKind;
    engine::Log::Info("Download..." + fileUrl + "   " + localUrl);
    const std::string dataPath = engine::Application::PersistentDataPath();
    // A target that already contains the data path is taken as it stands; "a/b.zip" is placed
    // below the data folder.
    if (localUrl.find(dataPath) == std::string::npos) localUrl = dataPath + "/" + localUrl;

    std::string address = _currUrls.url +
                          ContentAddress::EncodeURL(_currUrls,
                                                    ContentAddress::GetResRootPath(_currentVersion) + fileUrl);
    _totalSize = 0;

    // Stays empty for plain files and for archives without a description; the size limit and the
    // digest check below then both drop out.
    std::optional<ArchiveDescription> expected;
    if (isZip) {
        co_await CheckZipFileMeta(address);
        // Taken at once: another download of this session may fetch another
        // description into the field while this one streams.
        const std::string meta = _zipMeta;
        if (description) *description = meta;
        switch (ArchiveFetch::ReadDescription(meta, expected)) {
            case DescriptionKind::None: break;
            case DescriptionKind::Unreadable:
                // Never fetched, so never extracted unverified; a leftover
                // at the target must not pass for the download either.
                engine::Log::Error(std::string(kLog) + "unreadable description \"" + meta + "\" of " +
                                   address);
                DeleteFile(autoMoveFile ? localUrl + "_" : localUrl);
                if (loadFail) loadFail();
                co_return;
            case DescriptionKind::Readable:
                // Only a file of the described size can match: others are not hashed.
                if (IsFile(localUrl) && FileSize(localUrl) == static_cast<std::uint64_t>(expected->size)) {
                    FileDigestJob local(localUrl);
                    co_await local;
                    // The local copy is already the described archive, so completion is reported
                    // without a transfer. This is how archives left by an unfinished install are
                    // used again.
                    if (Matches(local.Result(), *expected)) {
                        engine::Log::Info("Download...和本地相同:" + localUrl);
                        if (loadComplete) loadComplete();
                        co_return;
                    }
                }
                _totalSize = expected->size;
                break;
        }
    }

    // Added only now, because CheckZipFileMeta needed the bare address to append ".txt".
    if (!_currUrls.suffix.empty()) address += "?" + _currUrls.suffix;
    engine::Log::Info("Download..." + address);

    if (const auto folder = Writable(fs::path(localUrl).parent_path().string())) {
        std::error_code ec;
        fs::create_directories(*folder, ec);
    }
    // With autoMoveFile the body goes to a "_" file beside the target, so an existing file stays
    // usable until the rename. Otherwise the target itself is written.
    const std::string target = autoMoveFile ? localUrl + "_" : localUrl;

    // A described archive has exactly its size: a longer body (a server
    // sending without end) is cut off there, not written until the disk is full.
    const std::optional<std::int64_t> sizeLimit =
        expected ? std::optional<std::int64_t>(expected->size) : std::nullopt;
    auto download =
        std::make_shared<CustomDownloader::SingleStreamingWebRequest>(address, target, _totalSize, sizeLimit);
    if (loadProgress) download->OnProgress = loadProgress;
    _customReq = download;
    co_await *download;
    bool failed = download->IsError();
    download->Dispose();
    if (_customReq == download) _customReq.reset();

    // Digests the file as it lies on disk, so errors in writing are caught as well as errors in
    // transfer.
    if (!failed && expected) {
        FileDigestJob arrived(target);
        co_await arrived;
        if (!Matches(arrived.Result(), *expected)) {
            const auto& got = arrived.Result();
            engine::Log::Error(std::string(kLog) + target + " does not match its description " + expected->Format() +
                               (got ? " (got " + got->md5 + "|" + std::to_string(got->size) + ")" : ""));
            failed = true;
        }
    }
    if (failed) {
        // Covers both a broken transfer and a mismatch. Callers such as DownloadNextAppZip take an
        // existing file for success, so nothing may be left under this name.
        DeleteFile(target);
        if (loadFail) loadFail();
        co_return;
    }
    if (autoMoveFile && IsFile(target)) {
        // One rename: the final name holds the old file or the new one, never neither.
        const auto from = Writable(target);
        const auto to = Writable(localUrl);
        std::error_code ec;
        if (from && to) fs::rename(*from, *to, ec);
        // ec stays clear when a path lies outside the writable folders and no rename is tried, so
        // the two paths are tested as well.
        if (!from || !to || ec) {
            engine::Log::Error(std::string(kLog) + "cannot move " + target + " to " + localUrl +
                               (ec ? ": " + ec.message() : ""));
            DeleteFile(target);
            if (loadFail) loadFail();
            co_return;
        }
    }
    if (loadComplete) loadComplete();
}

// The archive is written straight to localUrl, since autoMoveFile is false. The description
// pointer is written while the task runs, so the string behind it must outlive the task.
engine::Task ArchiveFetch::DownloadZip(ContentServerSession& session, std::string fileUrl, std::string localUrl,
                                       int step, int total, Progress report, Done fail, std::string* description) {
    const Span span = StepSpan(step, total);
    co_await session._DownLoad(
        std::move(fileUrl), std::move(localUrl),
        [span, report](float p) {
            // Maps the archive's own progress into its step: with the span 0.5 and 0.4, a quarter
            // of the download reports 0.6.
            if (report) report(span.par1 + span.par2 * p);
        },
        nullptr, std::move(fail), true, false, description);
    if (report) report(span.par1 + span.par2);
    co_await engine::WaitEndOfFrame();
}

engine::Task ArchiveFetch::UnZip(std::string zipMeta, std::string localfile, std::string dataPath) {
    std::optional<ArchiveDescription> description;
    // Only an unreadable description stops here. With none, description stays empty,
    // options.expected is not set and the archive is extracted unchecked.
    if (ReadDescription(zipMeta, description) == DescriptionKind::Unreadable) {
        engine::Log::Error(std::string(kLog) + "not extracting " + localfile + ": unreadable description");
        DeleteFile(localfile);
        co_return;
    }
    ZipExtractor::Options options;
    // Copied, not moved, because the path is needed again after the extraction to delete a failed
    // archive.
    options.archive = localfile;
    options.destination = dataPath;
    // Extracted into the data folder itself, an archive could replace the key-value store.
    if (SameFolder(dataPath, engine::Application::PersistentDataPath()))
        options.reserved = ContentLayout::KeyValueStoreFiles();
    if (description) {
        options.expected = ZipExtractor::Description{Lower(description->md5),
                                                     static_cast<std::uint64_t>(description->size)};
    }
    ZipExtractor extractor(std::move(options));
    while (!extractor.IsDone()) co_await engine::WaitEndOfFrame();
    // If the archive stayed, the next _DownLoad would find that it matches its description and
    // skip the transfer; deleting it forces a fresh copy.
    if (!extractor.Succeeded() && IsFile(localfile)) DeleteFile(localfile);
}

engine::Task ArchiveFetch::FetchFileList(ContentServerSession& session, std::string app, std::int32_t version,
                                         std::optional<std::string>& text) {
    // Starts as nullopt, which means not fetched. A code 200 with an empty body gives an empty
    // string instead, and InstallFileList treats that as a list.
    text.reset();
    const std::string address = ContentAddress::FileListUrl(session._currUrls, ContentAddress::GetResRootPath(version),
                                                            app, ContentAddress::CacheStamp());
    engine::Log::Info("Download..." + address);
    auto request = std::shared_ptr<engine::WebRequest>(engine::WebRequest::Get(address));
    request->SetDownloadHandler(std::make_shared<engine::DownloadHandlerBuffer>());
    request->Send();
    session._request = request;
    co_await *request;
    if (!request->IsNetworkError() && request->ResponseCode() == 200) {
        if (auto* buffer = request->GetDownloadHandler<engine::DownloadHandlerBuffer>()) text = buffer->Text();
    }
    request->Dispose();
    if (session._request == request) session._request.reset();
}

bool ArchiveFetch::WriteWhole(const std::string& target, std::string_view text, std::string_view logTag) {
    const fs::path path(target);
    engine::AtomicFile::Options options;
    // The temporary file lies in the target's own folder, so the final replace stays on one file
    // system. For "app.txt" its name starts with ".app.txt." and ends in ".tmp".
    options.temporaryPrefix = (path.parent_path() / ("." + path.filename().string() + ".")).string();
    options.temporarySuffix = ".tmp";
    std::string error;
    if (engine::AtomicFile::Write(target, text, options, error)) return true;
    engine::Log::Error(std::string(logTag) + "cannot write " + target + ": " + error);
    return false;
}

bool ArchiveFetch::SaveFileList(const std::string& app, const std::string& text) {
    const fs::path target = fs::path(engine::Application::PersistentDataPath()) / ContentLayout::ListName(app);
    return WriteWhole(target.string(), text, kLog);
}

engine::Task ArchiveFetch::DeleteArchives(std::string app) {
    const fs::path data(engine::Application::PersistentDataPath());
    // The braced list lives as long as the loop, so the name reference stays valid across the
    // co_await.
    for (const std::string& name :
         {ContentLayout::LuaArchiveName(app), ContentLayout::ArchiveName(app), ContentLayout::RawArchiveName(app)}) {
        const std::string path = (data / name).string();
        if (IsFile(path)) DeleteFile(path);
        co_await engine::WaitEndOfFrame();
    }
}

engine::Task ArchiveFetch::InstallFileList(ContentServerSession& session, std::string app, std::int32_t version,
                                           bool& saved) {
    saved = false;
    std::optional<std::string> list;
    co_await FetchFileList(session, app, version, list);
    // The write is tried only when a list arrived. On either failure the archives remain, and a
    // later attempt can use them without another transfer if they match their descriptions.
    if (!list || !SaveFileList(app, *list)) co_return;
    saved = true;
    co_await DeleteArchives(app);
}

void ArchiveFetch::SendEvent(const std::string& name, const std::map<std::string, std::string>& map) {
    // The facade holds no state: each event goes through a fresh one.
    std::make_shared<AnalyticsSDKScript>()->SendEvent(name, map);
}

std::int64_t ArchiveFetch::NowMilliseconds() {
    // The clock counts seconds, so 12.3456 becomes 12345. The value starts with the app, so only
    // differences within one run mean anything.
    return static_cast<std::int64_t>(engine::Time::realtimeSinceStartup * 1000.0);
}
