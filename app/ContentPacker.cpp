/*
 * Packs a content source folder into a server tree and a package folder. Pack builds a Packer and
 * calls Run, which reads config.json, collects the files of the apps, fills in their digests,
 * checks that no two differing files meet at one server path, and only then writes. The sorted
 * file list of an app is the base of its list text, its copied files and its archives. Problems
 * are thrown as Failure where they are found and become a failed result in Pack; output already
 * written stays.
 */
#include "app/ContentPacker.h"

#include <zip.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "content/ArchiveDescription.h"
#include "content/ContentAddress.h"
#include "content/ContentLayout.h"
#include "content/FileList.h"
#include "resources/Util.h"
#include "shell/Config.h"

namespace app {
namespace fs = std::filesystem;
namespace {

// One file to pack. md5 is still empty after CollectFiles; Run fills it in before anything reads
// it.
struct SourceFile {
    std::string path;  // list path, "/"-separated
    fs::path file;     // where it is in the source
    std::string md5;
};

struct AppContent {
    std::string name;
    std::int32_t version = 0;
    std::vector<SourceFile> files;  // sorted by path
};

// One archive to write: entry name -> source file.
using ArchiveEntries = std::vector<std::pair<std::string, fs::path>>;

// Carries a message out to Pack. It does not derive from std::exception, so Pack has a separate
// catch for it.
struct Failure {
    std::string text;
};

// substr clips to the length of the text, so a text shorter than the prefix compares unequal, and
// an empty prefix matches every text.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteWhole(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) throw Failure{"cannot write " + path.string()};
}

std::vector<SourceFile> CollectFiles(const fs::path& folder) {
    std::vector<SourceFile> files;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        // Tested first because is_regular_file follows links: a link to a file would otherwise be
        // packed as that file.
        if (it->is_symlink()) throw Failure{"symbolic link in the source: " + it->path().string()};
        if (!it->is_regular_file()) continue;
        std::string path = it->path().lexically_relative(folder).generic_string();
        std::string reason;
        // The lists are "path|md5" lines read back by the apps, which refuse such paths.
        if (path.find_first_of("|\n\r") != std::string::npos) reason = "\"|\" or a line end";
        if (reason.empty() && (!FileList::IsSafePath(path, &reason) || TrimContentText(path) != path))
            reason = reason.empty() ? "white space at an end" : reason;
        if (!reason.empty()) throw Failure{"unusable file name (" + reason + "): " + it->path().string()};
        files.push_back(SourceFile{std::move(path), it->path(), {}});
    }
    // Directory order is unspecified; sorting gives lists and archives the same order in each run.
    std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
    // An update fetches "x" into "x_": the apps refuse a list naming both.
    std::set<std::string> paths;
    for (const SourceFile& f : files) paths.insert(f.path);
    for (const SourceFile& f : files) {
        const std::string copy = ContentLayout::TempPath(f.path);
        if (paths.contains(copy))
            throw Failure{"unusable file name (the name of the temporary copy of " + f.path + "): " +
                          (folder / copy).string()};
    }
    return files;
}

// Writes the entries in the given order. A failure after the open sets `ok` and leaves the loop
// instead of throwing at once, because zipClose still has to release the handle.
void WriteZip(const fs::path& target, const ArchiveEntries& entries) {
    fs::create_directories(target.parent_path());
    zipFile zip = zipOpen64(target.string().c_str(), APPEND_STATUS_CREATE);
    if (!zip) throw Failure{"cannot create " + target.string()};
    bool ok = true;
    std::vector<char> buffer(1 << 16);
    for (const auto& [name, file] : entries) {
        zip_fileinfo info{};
        // A fixed date keeps archives (and so their digests) the same between runs.
        info.tmz_date.tm_year = 1980;
        // Months count from 0, so the zeroed tm_mon makes this 1 January 1980, the earliest date a
        // zip entry can hold.
        info.tmz_date.tm_mday = 1;
        if (zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, 1) != ZIP_OK) {
            ok = false;
            break;
        }
        std::ifstream in(file, std::ios::binary);
        while (ok && in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            // The last read may be short and end the stream, but gcount still tells how many bytes
            // came: a file of 100000 bytes arrives as 65536 and then 34464.
            const auto got = static_cast<unsigned>(in.gcount());
            if (got > 0 && zipWriteInFileInZip(zip, buffer.data(), got) != ZIP_OK) ok = false;
        }
        if (zipCloseFileInZip(zip) != ZIP_OK) ok = false;
        if (!ok) break;
    }
    if (zipClose(zip, nullptr) != ZIP_OK) ok = false;
    if (!ok) throw Failure{"cannot write " + target.string()};
}

// The archive with its description beside it.
void WriteDescribedZip(const fs::path& target, const ArchiveEntries& entries) {
    WriteZip(target, entries);
    const auto size = fs::file_size(target);
    // The description stores the size as a signed 32-bit number: 2147483647 bytes still fit, one
    // more is refused.
    if (size > static_cast<std::uintmax_t>(INT32_MAX)) throw Failure{"archive over 2 GiB: " + target.string()};
    const ArchiveDescription description{LuaFramework::Util::md5file(target.string()), static_cast<std::int32_t>(size)};
    WriteWhole(fs::path(target.string() + ".txt"), description.Format());
}

// The list files below `prefix` ("" for all), named relative to `base`.
ArchiveEntries Select(const AppContent& app, std::string_view prefix, std::string_view base, bool others = false) {
    // With `others` set, `prefix` is ignored and the files outside "lua/" and "mainappraw/" are
    // taken. `base` must be a prefix of every selected path, since its length is cut off the
    // front: "mainappraw/" (11 characters) turns "mainappraw/ui/a.png" into "ui/a.png".
    ArchiveEntries entries;
    for (const SourceFile& f : app.files) {
        const bool below = others ? !StartsWith(f.path, "lua/") && !StartsWith(f.path, "mainappraw/")
                                  : StartsWith(f.path, prefix);
        if (below) entries.emplace_back(f.path.substr(base.size()), f.file);
    }
    return entries;
}

// Holds the state of one pack. The step counters are not reset, so a Packer serves for a single
// Run.
class Packer {
public:
    Packer(fs::path source, fs::path out, const ContentPacker::Progress& progress)
        : m_source(std::move(source)), m_out(std::move(out)), m_progress(progress) {}

    ContentPackResult Run() {
        ContentPackResult result;
        const fs::path configFile = m_source / "config.json";
        if (!fs::is_regular_file(configFile)) throw Failure{"no config.json in " + m_source.string()};
        if (!fs::is_directory(m_source / "mainapp")) throw Failure{"no mainapp folder in " + m_source.string()};
        const std::string configText = ReadWhole(configFile);
        std::vector<std::string> problems;
        const LuaFramework::Config config = LuaFramework::Config::Parse(configText, &problems);
        if (!problems.empty()) throw Failure{"config.json: " + problems.front()};

        std::vector<AppContent> apps;
        // The main app must stay first: the sort below starts after it, and WritePackage is given
        // apps.front().
        apps.push_back(AppContent{"mainapp", config.wrapVersion, CollectFiles(m_source / "mainapp")});
        const auto names = config.subappName.value_or(std::vector<std::string>{});
        const auto versions = config.subappVersion.value_or(std::vector<std::int32_t>{});
        // The folders decide which sub-apps are packed; a configured name without a folder is
        // passed over. Name and version belong together by index: with names a, b and the single
        // version 3, folder a gets version 3 and folder b is refused.
        for (const auto& entry : fs::directory_iterator(m_source)) {
            const std::string name = entry.path().filename().string();
            if (!entry.is_directory() || name == "mainapp") continue;
            const auto at = std::find(names.begin(), names.end(), name);
            if (at == names.end() || static_cast<std::size_t>(at - names.begin()) >= versions.size())
                throw Failure{"sub-app folder " + name + " has no version in config.json (subappName, subappVersion)"};
            apps.push_back(AppContent{name, versions[static_cast<std::size_t>(at - names.begin())],
                                      CollectFiles(entry.path())});
        }
        std::sort(apps.begin() + 1, apps.end(), [](const AppContent& a, const AppContent& b) { return a.name < b.name; });

        // Steps: a digest per file, then per app its server tree and its archives.
        for (const AppContent& app : apps) m_total += app.files.size() + 1 + 3;
        // The total has to equal the number of Step calls, or progress ends short of it or beyond
        // it. Two apps with 3 and 5 files give (3 + 4) + (5 + 4) + 2 = 18.
        m_total += 2;  // the package folder

        // The digests come first because CheckServerPaths compares them and ListText writes them.
        for (AppContent& app : apps) {
            for (SourceFile& f : app.files) {
                f.md5 = LuaFramework::Util::md5file(f.file.string());
                if (f.md5.empty()) throw Failure{"cannot read " + f.file.string()};
                Step(app.name + ": " + f.path);
            }
        }
        // Runs before the first write, so a clash leaves the output folder untouched.
        CheckServerPaths(apps);
        for (const AppContent& app : apps) {
            WriteServerApp(app);
            result.files += app.files.size();
        }
        WritePackage(apps.front(), configText);
        result.apps = apps.size();
        result.ok = true;
        return result;
    }

private:
    void Step(const std::string& what) {
        ++m_done;
        if (m_progress) m_progress(m_done, m_total, what);
    }

    // Where a listed file sits in its version folder on the server.
    static std::string ServerPathOf(const AppContent& app, const SourceFile& f) {
        // Joining a path that starts with "/" to the version folder would replace that folder, so
        // the leading slash is dropped. Double slashes are folded so that one target has one key
        // in CheckServerPaths.
        std::string at = ContentAddress::ReplaceAll(ContentAddress::ServerPath(app.name, f.path), "//", "/");
        if (StartsWith(at, "/")) at.erase(0, 1);
        return at;
    }

    // The apps of one version share its folder on the server: two files at
    // one server path must be the same file (or one would be served for
    // both), and no file may take the place of a list, an archive or a
    // description there.
    static void CheckServerPaths(const std::vector<AppContent>& apps) {
        std::map<std::pair<std::int32_t, std::string>, std::string> taken;  // (version, path) -> what is there
        for (const AppContent& app : apps) {
            for (const std::string& name :
                 {ContentLayout::ListName(app.name), ContentLayout::ArchiveName(app.name),
                  ContentLayout::LuaArchiveName(app.name), ContentLayout::RawArchiveName(app.name)}) {
                taken[{app.version, name}] = "the " + name + " of " + app.name;
                if (name != ContentLayout::ListName(app.name))
                    taken[{app.version, name + ".txt"}] = "the description " + name + ".txt of " + app.name;
            }
        }
        std::map<std::pair<std::int32_t, std::string>, const SourceFile*> files;
        for (const AppContent& app : apps) {
            for (const SourceFile& f : app.files) {
                const std::pair<std::int32_t, std::string> key{app.version, ServerPathOf(app, f)};
                std::string clash;
                if (const auto it = taken.find(key); it != taken.end()) clash = it->second;
                // emplace keeps the first file at a key and returns it. Two apps at version 7 may
                // both have a file there if the digests match; at different versions the keys
                // differ and nothing clashes.
                const auto [at, added] = files.emplace(key, &f);
                if (!added && at->second->md5 != f.md5) clash = at->second->file.string();
                if (!clash.empty())
                    throw Failure{"two files at one server path (" + key.second + "): " + f.file.string() + " and " +
                                  clash};
            }
        }
    }

    static std::string ListText(const AppContent& app) {
        std::vector<FileListEntry> entries;
        for (const SourceFile& f : app.files) entries.push_back(FileListEntry{f.path, f.md5});
        return FileList::Format(entries);
    }

    // The same version folder for both platforms and both channels; the
    // first is written, the others are copies of it.
    void WriteServerApp(const AppContent& app) {
        const fs::path first = m_out / "server" / ContentAddress::GetResRootPath(true, false, app.version);
        const std::string list = ListText(app);
        WriteWhole(first / ContentLayout::ListName(app.name), list);
        for (const SourceFile& f : app.files) {
            const fs::path target = first / ServerPathOf(app, f);
            fs::create_directories(target.parent_path());
            // Two apps of one version may share an identical file, and a plain copy_file would
            // fail on the existing target.
            fs::copy_file(f.file, target, fs::copy_options::overwrite_existing);
        }
        Step(app.name + ": server files");
        // The main app's first archive holds all its files under their full list paths. For a
        // sub-app the three archives split the files, so each file goes into exactly one.
        const bool main = app.name == ContentAddress::MAINAPP;
        WriteDescribedZip(first / ContentLayout::ArchiveName(app.name),
                          main ? Select(app, "", "") : Select(app, "mainappraw/", "mainappraw/"));
        Step(app.name + ": " + ContentLayout::ArchiveName(app.name));
        WriteDescribedZip(first / ContentLayout::LuaArchiveName(app.name), Select(app, "lua/", ""));
        Step(app.name + ": " + ContentLayout::LuaArchiveName(app.name));
        WriteDescribedZip(first / ContentLayout::RawArchiveName(app.name),
                          main ? Select(app, "mainappraw/", "") : Select(app, "", "", true));
        // The copies are made once all archives of the app exist. Apps of one version share the
        // folder, so a later app copies the earlier files again, which overwrite_existing permits.
        for (const bool android : {true, false}) {
            for (const bool debug : {false, true}) {
                // This pair is the folder already filled as `first`; copying it onto itself would
                // be an error.
                if (android && !debug) continue;
                const fs::path copy = m_out / "server" / ContentAddress::GetResRootPath(android, debug, app.version);
                fs::create_directories(copy);
                fs::copy(first, copy, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
            }
        }
        Step(app.name + ": " + ContentLayout::RawArchiveName(app.name));
    }

    void WritePackage(const AppContent& main, const std::string& configText) {
        const fs::path package = m_out / "package";
        WriteWhole(package / "config.json", configText);
        WriteWhole(package / "mainapp.txt", ListText(main));
        Step("package: config.json, mainapp.txt");
        // The three selections do not overlap, so each file of the main app lands in exactly one
        // of these archives.
        WriteZip(package / "lua.zip", Select(main, "lua/", ""));
        WriteZip(package / "mainappraw.zip", Select(main, "mainappraw/", ""));
        WriteZip(package / "mainapp.zip", Select(main, "", "", true));
        Step("package: lua.zip, mainapp.zip, mainappraw.zip");
    }

    fs::path m_source;
    fs::path m_out;
    // Only a reference is kept, so the caller's function must outlive the Packer; Pack uses the
    // Packer as a temporary within its own call.
    const ContentPacker::Progress& m_progress;
    std::size_t m_done = 0;
    std::size_t m_total = 0;
};

}  // namespace

ContentPackResult ContentPacker::Pack(const fs::path& source, const fs::path& out, const Progress& progress) {
    try {
        return Packer(source, out, progress).Run();
    } catch (const Failure& failure) {
        return ContentPackResult{false, failure.text, 0, 0};
    } catch (const std::exception& e) {  // file system errors name the path
        return ContentPackResult{false, e.what(), 0, 0};
    }
}

}  // namespace app
