/*
 * Turns a name and a type into a loaded asset: CheckName splits the name, Candidates finds and
 * ranks the files with that stem, and the first one the type's loader accepts is cached and
 * returned. The folder, the loaders and the cache live in one registry shared by the static
 * methods, so changing the folder or a loader also drops the entries made under the old one.
 * LoadFile and LoadFileByExtension reuse the loaders for bytes the caller already has, without the
 * name check or the cache. The unload operation at the end sweeps all asset caches from a
 * scheduled task.
 */
#include "engine/bundle/Resources.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

#include "engine/bundle/AssetCache.h"
#include "engine/log/Log.h"
#include "engine/log/ModuleLog.h"
#include "engine/log/ProcessState.h"
#include "engine/platform/Application.h"
#include "engine/task/TaskScheduler.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// How files become assets of one type. An empty extension list accepts any file whatever
// anyExtension says, because Candidates and LoadFile test for both.
struct LoaderEntry {
    // Files with these extensions are tried first, in this order.
    std::vector<std::string> extensions;
    // Whether files with other extensions are offered too (after those).
    bool anyExtension = false;
    // A null result declines the file, and LoadErased then tries the next candidate.
    std::function<std::shared_ptr<Asset>(const ResourceFile&)> load;
};

struct Registry {
    std::string folder;  // empty: the default
    std::map<std::type_index, LoaderEntry> loaders;
    // Keyed by type and requested name, so one name loaded as two types makes two entries with
    // separate assets.
    AssetCache<std::pair<std::type_index, std::string>> cache;

    Registry() {
        // Text resources: text-like files first, but any file can be read as bytes.
        loaders.emplace(typeid(TextAsset),
                        LoaderEntry{{".txt", ".bytes", ".json", ".xml", ".csv", ".lua", ".html", ".htm", ".yaml",
                                     ".yml", ".fnt"},
                                    true,
                                    [](const ResourceFile& file) -> std::shared_ptr<Asset> {
                                        return std::make_shared<TextAsset>(file.name, file.bytes);
                                    }});
    }
};

// Built at the first call, so code that registers a loader during static initialisation in another
// source file finds it ready.
Registry& GetRegistry() {
    static Registry registry;
    return registry;
}

// The folder and the cache; the loaders stay, their modules registered them once.
[[maybe_unused]] const bool kResetRegistered =
    ProcessState::Register(ResetStage::Services, [] { Resources::SetFolder({}); });

std::string Lower(std::string text) {
    // The unsigned char cast matters for bytes above 127: std::tolower is undefined for negative
    // values other than EOF.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Compares whole path components, so "/data/Resources2/a" is not inside "/data/Resources" although
// the text starts the same. Both paths must be resolved beforehand, since links and ".." are not
// followed here.
bool IsInside(const fs::path& root, const fs::path& path) {
    const auto [rootEnd, pathIt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return rootEnd == root.end();
}

// Replaces what `out` held. An empty file succeeds with no bytes.
bool ReadAll(const fs::path& path, std::vector<std::uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Files named `segments` under the folder, in the order the loader prefers.
std::vector<fs::path> Candidates(const std::vector<std::string>& segments, const LoaderEntry* loader) {
    std::error_code ec;
    // weakly_canonical accepts a path that does not exist, so a missing folder is caught by the
    // directory test and gives an empty list.
    const fs::path root = fs::weakly_canonical(Resources::Folder(), ec);
    if (ec || !fs::is_directory(root, ec)) return {};
    fs::path folder = root;
    // Stops one short because the last segment is a file stem: "Sounds/click" enters Sounds and
    // looks for click.
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) folder /= segments[i];
    if (!fs::is_directory(folder, ec)) return {};

    struct Found {
        std::size_t rank;
        fs::path path;
    };
    std::vector<Found> found;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const fs::path& path = entry.path();
        // stem() removes just the last extension, so "a.b.txt" is found as "a.b".
        if (path.stem().string() != segments.back() || !entry.is_regular_file(ec)) continue;
        std::size_t rank = 0;
        if (loader) {
            const std::string extension = Lower(path.extension().string());
            const auto& preferred = loader->extensions;
            const auto it = std::find(preferred.begin(), preferred.end(), extension);
            // For TextAsset, which lists eleven extensions, ".json" ranks 2 and an unlisted ".ogg"
            // ranks 11, behind the listed ones. Without a loader the ranks stay 0 and the file
            // name decides.
            if (it != preferred.end()) rank = static_cast<std::size_t>(it - preferred.begin());
            else if (loader->anyExtension || preferred.empty()) rank = preferred.size();
            else continue;
        }
        found.push_back({rank, path});
    }
    // Directory iteration has no defined order; the file name breaks ties so that the same folder
    // contents give the same choice.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.path.filename() < b.path.filename();
    });

    std::vector<fs::path> paths;
    for (const auto& f : found) {
        // A link (of the file or of a folder on the way) must not lead out of the folder.
        const fs::path real = fs::canonical(f.path, ec);
        if (ec || !IsInside(root, real)) {
            ModuleLog::Warning("refused " + f.path.string() + ": it points outside the resources folder");
            continue;
        }
        // The resolved path is kept, so for a link the loader is given the path and extension of
        // its target.
        paths.push_back(real);
    }
    return paths;
}

}  // namespace

std::string Resources::Folder() {
    const auto& registry = GetRegistry();
    if (!registry.folder.empty()) return registry.folder;
    return (fs::path(Application::StreamingAssetsPath()) / "Resources").string();
}

void Resources::SetFolder(std::string path) {
    auto& registry = GetRegistry();
    registry.folder = std::move(path);
    // Keys hold names relative to the folder, so an entry left here would answer for a different
    // file under the new one.
    registry.cache.Clear();
}

std::optional<std::vector<std::string>> Resources::CheckName(std::string_view name) {
    if (name.empty() || name.front() == '/') return std::nullopt;
    std::vector<std::string> segments;
    std::size_t start = 0;
    // Uses <= so that a trailing slash yields one more, empty segment and is refused: "a/" has
    // size 2 and start becomes 2 after "a". For "Sounds/click" the ends are 6 and 12, and start 13
    // ends the loop.
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view segment = name.substr(start, end - start);
        // The explicit length 2 keeps the NUL in the set of refused characters; built from the
        // literal alone, the view would stop after the backslash.
        if (segment.empty() || segment == "." || segment == ".." ||
            segment.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) {
            return std::nullopt;
        }
        segments.emplace_back(segment);
        start = end + 1;
    }
    return segments;
}

std::shared_ptr<Asset> Resources::LoadErased(std::type_index type, std::string_view name) {
    auto& registry = GetRegistry();
    const auto loaderIt = registry.loaders.find(type);
    if (loaderIt == registry.loaders.end()) {
        ModuleLog::Error("no loader for the kind of \"" + std::string(name) + "\"");
        return nullptr;
    }
    const auto segments = CheckName(name);
    if (!segments) {
        ModuleLog::Warning("refused resource name \"" + std::string(name) + "\"");
        return nullptr;
    }
    // CheckName has already refused empty and dot segments, so "a//b" cannot become a second key
    // beside "a/b".
    auto key = std::make_pair(type, std::string(name));
    // A destroyed asset is not served again: the file is read anew.
    if (auto cached = registry.cache.Find(key)) return cached;

    // Copied: a loader may register loaders or load other resources.
    const LoaderEntry loader = loaderIt->second;
    // An unreadable or declined file does not end the search. A name that finds nothing is not
    // remembered, so the next request searches the disk again.
    for (const fs::path& path : Candidates(*segments, &loader)) {
        ResourceFile file{std::string(name), path.string(), path.extension().string(), {}};
        if (!ReadAll(path, file.bytes)) {
            ModuleLog::Warning("cannot read " + file.path);
            continue;
        }
        if (auto resource = loader.load(file)) {
            // Moving the key inside the loop is fine because the function returns right after.
            // Insert replaces an entry that a nested load may have stored under the same key.
            registry.cache.Insert(std::move(key), resource);
            return resource;
        }
    }
    return nullptr;
}

std::shared_ptr<Asset> Resources::LoadFile(std::type_index type, const ResourceFile& file) {
    const auto& loaders = GetRegistry().loaders;
    const auto it = loaders.find(type);
    if (it == loaders.end()) return nullptr;
    // The copy keeps the function alive while it runs, even if it replaces or removes its own
    // registration.
    const LoaderEntry loader = it->second;
    const std::string extension = Lower(file.extension);
    const bool takes = loader.anyExtension || loader.extensions.empty() ||
                       std::find(loader.extensions.begin(), loader.extensions.end(), extension) !=
                           loader.extensions.end();
    return takes ? loader.load(file) : nullptr;
}

std::shared_ptr<Asset> Resources::LoadFileByExtension(const ResourceFile& file) {
    const std::string extension = Lower(file.extension);
    // Holds a copy so that the loader runs after the loop, when changes it makes to the map cannot
    // disturb the iteration.
    std::optional<LoaderEntry> chosen;
    // The map is ordered by type_index, not by registration, and that order decides when two types
    // list the same extension. A loader with an empty list is never matched here.
    for (const auto& [type, loader] : GetRegistry().loaders) {
        if (type == std::type_index(typeid(TextAsset))) continue;
        if (std::find(loader.extensions.begin(), loader.extensions.end(), extension) != loader.extensions.end()) {
            chosen = loader;
            break;
        }
    }
    return chosen ? chosen->load(file) : nullptr;
}

std::vector<std::shared_ptr<Asset>> Resources::LoadAllErased(std::type_index type, std::string_view name) {
    std::vector<std::shared_ptr<Asset>> result;
    const auto segments = CheckName(name);
    if (!segments) {
        ModuleLog::Warning("refused resource name \"" + std::string(name) + "\"");
        return result;
    }
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(Folder(), ec);
    fs::path folder = root;
    for (const auto& segment : *segments) folder /= segment;
    // A folder wins over a file of the same name: with both "Sounds/" and "Sounds.txt" present,
    // the file is not considered, even if the folder yields nothing.
    if (!ec && fs::is_directory(folder, ec)) {
        // A folder linked from outside is refused like a file would be.
        const fs::path real = fs::canonical(folder, ec);
        if (ec || !IsInside(root, real)) {
            ModuleLog::Warning("refused " + folder.string() + ": it points outside the resources folder");
            return result;
        }
        std::vector<std::string> stems;
        for (const auto& entry : fs::directory_iterator(real, ec)) {
            if (entry.is_regular_file(ec)) stems.push_back(entry.path().stem().string());
        }
        // Sorting comes first because std::unique removes adjacent duplicates alone. "click.ogg"
        // and "click.png" become one stem, loaded once.
        std::sort(stems.begin(), stems.end());
        stems.erase(std::unique(stems.begin(), stems.end()), stems.end());
        for (const auto& stem : stems) {
            // Going through LoadErased applies the usual ranking and cache to each stem; those the
            // loader does not take are left out.
            if (auto asset = LoadErased(type, std::string(name) + "/" + stem)) result.push_back(std::move(asset));
        }
        return result;
    }
    if (auto asset = LoadErased(type, name)) result.push_back(std::move(asset));
    return result;
}

// Tells whether a file is there, not whether a loader would accept it.
bool Resources::Exists(std::string_view name) {
    const auto segments = CheckName(name);
    return segments && !Candidates(*segments, nullptr).empty();
}

void Resources::RegisterErased(std::type_index type, std::vector<std::string> extensions, ErasedLoader loader) {
    // Candidates and LoadFile lower the file's extension before comparing, so a registered ".PNG"
    // would otherwise never match.
    for (auto& extension : extensions) extension = Lower(extension);
    auto& registry = GetRegistry();
    registry.loaders.insert_or_assign(type, LoaderEntry{std::move(extensions), false, std::move(loader)});
    // Resources of that kind were made by the old loader.
    registry.cache.EraseIf([type](const auto& key) { return key.first == type; });
}

void Resources::UnregisterErased(std::type_index type) {
    auto& registry = GetRegistry();
    // The text loader is added once, by the Registry constructor, so nothing would bring it back
    // after a removal.
    if (type == std::type_index(typeid(TextAsset))) return;
    registry.loaders.erase(type);
    // LoadErased looks for the loader before the cache, so these entries could no longer be served
    // but would still keep their assets alive.
    registry.cache.EraseIf([type](const auto& key) { return key.first == type; });
}

// Matches the exact name under whichever types it was loaded as.
void Resources::Release(std::string_view name) {
    GetRegistry().cache.EraseIf([name](const auto& key) { return key.second == name; });
}

// A member rather than a free function: clang 14 fails to build a free
// coroutine like this one under the fuzzer's coverage and UBSan together.
Task AssetUnloadOperation::SweepNextFrame() {
    // Lives in the coroutine frame across the wait, so the members written below still exist if
    // the caller dropped the operation.
    const std::shared_ptr<AssetUnloadOperation> self = shared_from_this();
    co_await WaitNextFrame{};
    m_unloaded = DropUnusedAssets();
    // Set after the count, so whoever sees the operation done reads the final number.
    m_done = true;
}

std::shared_ptr<AssetUnloadOperation> Resources::UnloadUnusedAssets() {
    // SweepNextFrame calls shared_from_this(), which needs the operation to be owned by a
    // shared_ptr already.
    auto operation = std::make_shared<AssetUnloadOperation>();
    TaskScheduler::Instance().Start(operation->SweepNextFrame(), nullptr, "UnloadUnusedAssets");
    return operation;
}

std::size_t Resources::UnloadUnused() { return DropUnusedAssets(); }

// Drops entries still in use as well, unlike a sweep; a later load then makes a second asset
// beside the one being held.
void Resources::ClearCache() { GetRegistry().cache.Clear(); }

// Includes entries whose asset was destroyed but that no sweep has removed yet.
std::size_t Resources::CachedCount() { return GetRegistry().cache.Size(); }

}  // namespace engine
