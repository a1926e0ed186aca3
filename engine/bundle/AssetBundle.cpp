/*
 * Opens a zip archive held in memory, checks its JSON table against the entries it holds, and
 * decodes single assets on request. The two static loaders build a bundle and run Open, which
 * fills the archive index and the asset list that later calls look names up in. A load goes from
 * asset name to table row, from there to the entry's place in the archive, then through Read to
 * raw bytes and on to a TextAsset or a registered loader. The archive reads straight from m_bytes,
 * so those bytes must stay unchanged and in place for as long as m_archive exists.
 */
#include "engine/bundle/AssetBundle.h"

#include <minizip/unzip.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>

#include "engine/bundle/Resources.h"
#include "engine/bundle/ZipMemory.h"
#include "engine/log/ModuleLog.h"

namespace engine {

namespace fs = std::filesystem;
namespace format = bundle_format;

namespace {

// One string shared by all opens and built on first use. LastOpenError hands out a reference to
// it, so a caller that wants to keep a reason past the next open must copy it.
std::string& OpenError() {
    static std::string error;
    return error;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

// These spellings are the ones the writer puts in the table and Open reads back, so changing one
// makes existing bundles fail with an unknown kind. A value outside the enumeration gives "text".
const char* AssetKindName(AssetKind kind) {
    switch (kind) {
        case AssetKind::Text: return "text";
        case AssetKind::Texture: return "texture";
        case AssetKind::Template: return "template";
        case AssetKind::Material: return "material";
        case AssetKind::Sprite: return "sprite";
        case AssetKind::Audio: return "audio";
    }
    return "text";
}

// Compares against AssetKindName so that the spellings live in one place. The match is exact, so
// "Text" is refused. A new kind must be added to this list as well as to the switch above, or
// bundles that use it will not open.
std::optional<AssetKind> ParseAssetKind(std::string_view name) {
    for (AssetKind kind : {AssetKind::Text, AssetKind::Texture, AssetKind::Template, AssetKind::Material,
                           AssetKind::Sprite, AssetKind::Audio}) {
        if (name == AssetKindName(kind)) return kind;
    }
    return std::nullopt;
}

// The open zip handle with an index of its entries by name. It lives on the heap behind m_archive,
// so the stream given to the zip functions keeps its address when Open moves the pointer into the
// bundle.
struct AssetBundle::Archive {
    // Where an entry sits in the archive, noted once while Open walks the directory, so that Read
    // can jump there without searching by name.
    struct Located {
        unz64_file_pos position{};
        std::uint64_t size = 0;
        bool encrypted = false;
    };

    detail::ZipMemoryStream stream;
    unzFile file = nullptr;
    std::map<std::string, Located, std::less<>> entries;

    // The handle is closed in the destructor body, while the stream it reads through is still
    // alive. This also covers the early returns in Open, where the archive is dropped half set up.
    ~Archive() {
        if (file) unzClose(file);
    }

    // The whole entry, checked against its declared size and checksum.
    bool Read(const Located& located, std::vector<std::uint8_t>& out, std::string& error) {
        if (located.encrypted) {
            error = "the entry is encrypted";
            return false;
        }
        if (located.size > format::kMaxEntryBytes) {
            error = "the entry declares " + std::to_string(located.size) + " bytes, more than the limit of " +
                    std::to_string(format::kMaxEntryBytes);
            return false;
        }
        unz64_file_pos position = located.position;
        if (unzGoToFilePos64(file, &position) != UNZ_OK || unzOpenCurrentFile(file) != UNZ_OK) {
            error = "the entry cannot be opened";
            return false;
        }
        // Grown as data arrives: a small damaged archive declaring a huge
        // entry costs no huge allocation.
        out.clear();
        // Reserves at most 1 MiB up front: an entry declaring 300 bytes reserves 300, one
        // declaring 200 MiB reserves 1 MiB and grows from there.
        out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(located.size, 1u << 20)));
        std::uint64_t done = 0;
        int got = 0;
        std::uint8_t chunk[64 * 1024];
        while (done < located.size) {
            // Asks for no more than the declared size still lacks. An entry of 100000 bytes is
            // read as 65536 and then 34464, after which done equals the size and the loop ends.
            const auto want = static_cast<unsigned>(std::min<std::uint64_t>(located.size - done, sizeof chunk));
            got = unzReadCurrentFile(file, chunk, want);
            if (got <= 0) break;
            out.insert(out.end(), chunk, chunk + got);
            done += static_cast<std::uint64_t>(got);
        }
        // One byte more would mean the entry is longer than it says.
        std::uint8_t extra = 0;
        // After a failed read the error code is carried over instead of reading again. After an
        // early end of data, got is 0 and this read still runs, leaving the short length to be
        // reported below.
        const int beyond = got < 0 ? got : unzReadCurrentFile(file, &extra, 1);
        // Closed before the results are judged, so that no outcome leaves the entry open for the
        // next Read. The checksum result arrives here too, because it is known only once the data
        // has been read through.
        const int closed = unzCloseCurrentFile(file);
        if (got < 0 || beyond < 0) {
            error = "the entry's data is damaged";
        } else if (done != located.size || beyond > 0) {
            error = "the entry's length differs from the " + std::to_string(located.size) + " bytes it declares";
        } else if (closed == UNZ_CRCERROR) {
            error = "the entry's checksum does not match";
        } else if (closed != UNZ_OK) {
            error = "the entry's data is damaged";
        } else {
            return true;
        }
        out.clear();
        return false;
    }
};

AssetBundle::AssetBundle(std::string name, std::vector<std::uint8_t> bytes)
    : Asset(std::move(name)), m_bytes(std::move(bytes)) {}

// Defined here because destroying m_archive needs the full Archive type, which the header only
// declares. Members go in reverse order of declaration, so the archive closes before m_bytes is
// freed.
AssetBundle::~AssetBundle() = default;

const std::string& AssetBundle::LastOpenError() { return OpenError(); }

std::shared_ptr<AssetBundle> AssetBundle::LoadFromMemory(std::vector<std::uint8_t> bytes, std::string name) {
    auto bundle = std::make_shared<AssetBundle>(std::move(name), std::move(bytes));
    std::string error;
    if (!bundle->Open(error)) {
        // Takes the name from the bundle, since the parameter was moved into it above.
        OpenError() = "bundle " + Quoted(bundle->Name()) + ": " + error;
        ModuleLog::Error(OpenError());
        return nullptr;
    }
    OpenError().clear();
    return bundle;
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const fs::path& path) {
    const auto fail = [&](const std::string& why) {
        OpenError() = "bundle " + Quoted(path.string()) + ": " + why;
        ModuleLog::Error(OpenError());
        return nullptr;
    };
    std::error_code ec;
    // The size is checked before the buffer is allocated, so an oversized file costs no memory. An
    // empty file passes this point and is left for Open to refuse.
    const auto size = fs::file_size(path, ec);
    if (ec) return fail("cannot read the file (" + ec.message() + ")");
    if (size > format::kMaxBundleBytes) return fail("the file is larger than the limit of " +
                                                    std::to_string(format::kMaxBundleBytes) + " bytes");
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
        return fail("cannot read the file");
    return LoadFromMemory(std::move(bytes), path.string());
}

// Fills the bundle's members only at the very end, after every check has passed. A failure returns
// with m_archive still null, which is what IsLoaded and the load methods test.
bool AssetBundle::Open(std::string& error) {
    if (m_bytes.size() > format::kMaxBundleBytes) {
        error = "larger than the limit of " + std::to_string(format::kMaxBundleBytes) + " bytes";
        return false;
    }
    auto archive = std::make_unique<Archive>();
    archive->stream.data = m_bytes.data();
    archive->stream.size = m_bytes.size();
    zlib_filefunc64_def functions = detail::ZipMemoryFunctions(archive->stream);
    archive->file = unzOpen2_64("bundle", &functions);
    if (!archive->file) {
        error = "not a zip archive";
        return false;
    }
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(archive->file, &global) != UNZ_OK) {
        error = "the archive's directory cannot be read";
        return false;
    }
    // One more than the asset limit, because the table takes an entry of its own: 65536 assets
    // make 65537 entries.
    if (global.number_entry > format::kMaxAssets + 1) {
        error = "the archive has " + std::to_string(global.number_entry) + " entries, more than the limit of " +
                std::to_string(format::kMaxAssets + 1);
        return false;
    }
    for (int status = unzGoToFirstFile(archive->file); status == UNZ_OK; status = unzGoToNextFile(archive->file)) {
        unz_file_info64 info{};
        char name[1024];
        if (unzGetCurrentFileInfo64(archive->file, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
            error = "the archive's directory is damaged";
            return false;
        }
        Archive::Located located;
        located.size = info.uncompressed_size;
        // Bit 0 of a zip entry's flags marks encryption. Such an entry is still indexed, and is
        // refused only when something reads it.
        located.encrypted = (info.flag & 1u) != 0;
        unzGetFilePos64(archive->file, &located.position);
        // If the archive repeats an entry name, emplace keeps the first. The length is bounded
        // because a name that fills the buffer is left without a terminating zero.
        archive->entries.emplace(std::string(name, strnlen(name, sizeof name)), located);
    }

    const auto table = archive->entries.find(format::kTableEntry);
    if (table == archive->entries.end()) {
        error = "no " + std::string(format::kTableEntry) + " in the archive";
        return false;
    }
    if (table->second.size > format::kMaxTableBytes) {
        error = std::string(format::kTableEntry) + " declares " + std::to_string(table->second.size) +
                " bytes, more than the limit of " + std::to_string(format::kMaxTableBytes);
        return false;
    }
    std::vector<std::uint8_t> tableBytes;
    std::string readError;
    if (!archive->Read(table->second, tableBytes, readError)) {
        error = std::string(format::kTableEntry) + ": " + readError;
        return false;
    }
    // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
    // check turns into an ordinary error.
    const nlohmann::json json = nlohmann::json::parse(tableBytes.begin(), tableBytes.end(), nullptr, false);
    const std::string where = std::string(format::kTableEntry) + ": ";
    if (json.is_discarded() || !json.is_object()) {
        error = where + "not a JSON object";
        return false;
    }
    const auto version = json.find("format");
    // The number must be written as an integer: 1 is accepted, while 1.0 parses as a float and is
    // refused.
    if (version == json.end() || !version->is_number_integer() || *version != format::kFormat) {
        error = where + "\"format\" must be " + std::to_string(format::kFormat);
        return false;
    }
    const auto assets = json.find("assets");
    if (assets == json.end() || !assets->is_object()) {
        error = where + "\"assets\" must be an object";
        return false;
    }
    if (assets->size() > format::kMaxAssets) {
        error = where + "more than " + std::to_string(format::kMaxAssets) + " assets";
        return false;
    }
    std::map<std::string, Entry, std::less<>> listed;
    for (const auto& [name, value] : assets->items()) {
        const std::string asset = where + "asset " + Quoted(name) + ": ";
        if (name.empty()) {
            error = where + "an asset has an empty name";
            return false;
        }
        if (!value.is_object()) {
            error = asset + "not an object";
            return false;
        }
        const auto entry = value.find("entry");
        const auto kind = value.find("kind");
        if (entry == value.end() || !entry->is_string() || entry->get_ref<const std::string&>().empty()) {
            error = asset + "\"entry\" must be a non-empty text";
            return false;
        }
        if (kind == value.end() || !kind->is_string()) {
            error = asset + "\"kind\" must be a text";
            return false;
        }
        const auto parsedKind = ParseAssetKind(kind->get_ref<const std::string&>());
        if (!parsedKind) {
            error = asset + "unknown kind " + Quoted(kind->get_ref<const std::string&>());
            return false;
        }
        const std::string& entryName = entry->get_ref<const std::string&>();
        const auto located = archive->entries.find(entryName);
        // The table's own entry cannot be listed as an asset. Two assets may name the same entry,
        // and each then reads the same bytes.
        if (located == archive->entries.end() || entryName == format::kTableEntry) {
            error = asset + "its entry " + Quoted(entryName) + " is not in the archive";
            return false;
        }
        if (located->second.size > format::kMaxEntryBytes) {
            error = asset + "its entry declares " + std::to_string(located->second.size) +
                    " bytes, more than the limit of " + std::to_string(format::kMaxEntryBytes);
            return false;
        }
        listed.emplace(name, Entry{entryName, *parsedKind, located->second.size});
    }
    m_assets = std::move(listed);
    m_archive = std::move(archive);
    return true;
}

void AssetBundle::Fail(std::string_view what) const { ModuleLog::Error("bundle " + Quoted(Name()) + ": " + std::string(what)); }

bool AssetBundle::Contains(std::string_view name) const { return m_assets.find(name) != m_assets.end(); }

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
    std::vector<std::string> names;
    names.reserve(m_assets.size());
    for (const auto& [name, entry] : m_assets) names.push_back(name);
    return names;
}

std::optional<AssetKind> AssetBundle::KindOf(std::string_view name) const {
    const auto it = m_assets.find(name);
    if (it == m_assets.end()) return std::nullopt;
    return it->second.kind;
}

// Reads the archive anew on each call and caches nothing. An unknown name gives nothing without a
// log line, unlike an unloaded bundle or a damaged entry.
std::optional<std::vector<std::uint8_t>> AssetBundle::ReadBytes(std::string_view name) {
    if (!m_archive) {
        Fail("cannot read " + Quoted(name) + ": the bundle is unloaded");
        return std::nullopt;
    }
    const auto asset = m_assets.find(name);
    if (asset == m_assets.end()) return std::nullopt;
    const auto located = m_archive->entries.find(asset->second.entry);
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (located == m_archive->entries.end() || !m_archive->Read(located->second, bytes, error)) {
        Fail("asset " + Quoted(name) + ": " + (error.empty() ? "its entry is missing" : error));
        return std::nullopt;
    }
    return bytes;
}

std::shared_ptr<Asset> AssetBundle::LoadAsset(std::string_view name) {
    const auto kind = KindOf(name);
    if (!kind) return LoadErased(std::nullopt, name);  // logs when unloaded
    switch (*kind) {
        case AssetKind::Texture:
        // Passing no type lets the file extension choose the loader. The other kinds ask for
        // TextAsset by type, so they share a cache slot with LoadAsset<TextAsset> and give the
        // same object.
        case AssetKind::Audio: return LoadErased(std::nullopt, name);
        default: return LoadErased(std::type_index(typeid(TextAsset)), name);
    }
}

std::shared_ptr<Asset> AssetBundle::LoadErased(std::optional<std::type_index> type, std::string_view name) {
    if (!m_archive) {
        Fail("cannot load " + Quoted(name) + ": the bundle is unloaded");
        return nullptr;
    }
    const auto asset = m_assets.find(name);
    if (asset == m_assets.end()) return nullptr;
    const std::string& entry = asset->second.entry;
    const AssetKind kind = asset->second.kind;

    // An untyped texture or audio entry is found under the type its loader made.
    if (type) {
        // The key is the exact type asked for, so asking for a base class does not find an object
        // stored under a derived one. An object destroyed while someone still holds it fails
        // IsAlive and is loaded again.
        const auto cached = m_loaded.find({*type, std::string(name)});
        if (cached != m_loaded.end()) {
            if (auto held = cached->second.lock(); held && held->IsAlive()) return held;
        }
    } else {
        for (const auto& [key, weak] : m_loaded) {
            if (key.second != name) continue;
            // TextAsset is passed over because a texture may have been read earlier as raw bytes,
            // and an untyped request must still get the decoded form.
            if (auto held = weak.lock(); held && held->IsAlive() && key.first != std::type_index(typeid(TextAsset)))
                return held;
        }
    }

    auto bytes = ReadBytes(name);
    if (!bytes) return nullptr;
    // The extension comes from the zip entry, not the asset name: an asset "icon" stored in
    // "ui/icon.png" is decoded as ".png".
    ResourceFile file{std::string(name), entry, fs::path(entry).extension().string(), std::move(*bytes)};
    std::shared_ptr<Asset> loaded;
    if (type && *type == std::type_index(typeid(TextAsset))) {
        loaded = std::make_shared<TextAsset>(file.name, std::move(file.bytes));
    } else {
        loaded = type ? Resources::LoadFile(*type, file) : Resources::LoadFileByExtension(file);
        if (!loaded) {
            Fail("asset " + Quoted(name) + " (" + AssetKindName(kind) + ") could not be decoded" +
                 (type ? " as the type asked for" : ""));
            return nullptr;
        }
    }
    const Asset& made = *loaded;
    // Without a requested type the object's own dynamic type becomes the key. Assignment replaces
    // an expired or destroyed object left by an earlier load.
    m_loaded[{type.value_or(std::type_index(typeid(made))), std::string(name)}] = loaded;
    return loaded;
}

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
    if (unloadAllLoadedObjects) {
        // Copied: destroying an asset may release other assets.
        const auto loaded = std::move(m_loaded);
        for (const auto& [key, weak] : loaded) {
            // The locked pointer keeps the object's memory valid until DestroyImmediate has
            // returned.
            if (auto asset = weak.lock()) DestroyImmediate(*asset);
        }
    }
    m_loaded.clear();
    // The archive must go before m_bytes, which it reads from. Calling Unload again finds
    // everything empty and does nothing.
    m_archive.reset();
    m_assets.clear();
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    std::vector<std::uint8_t>().swap(m_bytes);
}

void AssetBundle::OnObjectDestroyed() { Unload(false); }

}  // namespace engine
