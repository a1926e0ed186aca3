/*
 * Reads and writes the JSON list of bundle dependencies, and packs a source tree into bundles with
 * one such list per folder. PackBundles first walks the source and groups the .bndl folders by
 * parent; for each group it then resolves full dependency lists, writes the bundles and finally
 * the manifest, built with Set and ToJson. Parse is the way back and yields an object only if the
 * whole text fits. Packing lower-cases bundle names while lookups compare exactly, so packed
 * bundles must be asked for in lower case. A failure ends packing at once and leaves bundles
 * already written in place.
 */
#include "resources/BundleManifest.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "engine/bundle/AssetBundleFormat.h"
#include "engine/bundle/AssetBundleWriter.h"

namespace fs = std::filesystem;

namespace {

// ToJson writes this number and Parse accepts no other, so changing it makes existing manifests
// unreadable.
constexpr int kManifestFormat = 1;

std::string Lower(std::string text) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes outside ASCII can be.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool EndsWith(const std::string& text, std::string_view tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The file name's ending alone decides, in any letter case: "Hero.Sprite.JSON" is a Sprite, while
// a plain "hero.json" falls through to Text.
engine::AssetKind KindOf(const std::string& file) {
    const std::string name = Lower(file);
    for (const char* ext : {".png", ".jpg", ".jpeg"})
        if (EndsWith(name, ext)) return engine::AssetKind::Texture;
    for (const char* ext : {".wav", ".ogg"})
        if (EndsWith(name, ext)) return engine::AssetKind::Audio;
    if (EndsWith(name, ".template.json")) return engine::AssetKind::Template;
    if (EndsWith(name, ".material.json")) return engine::AssetKind::Material;
    if (EndsWith(name, ".sprite.json")) return engine::AssetKind::Sprite;
    return engine::AssetKind::Text;
}

bool ReadAll(const fs::path& path, std::vector<std::uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reaching the end of the file is normal here, so only a real read error counts as failure.
    return !in.bad();
}

struct SourceBundle {
    fs::path dir;
    std::string folder;  // relative, "/"-separated, "" for the root
    std::string name;    // "x.bndl"
    // Lower-cased names from depends.txt, in file order, before indirect ones are added.
    std::vector<std::string> direct;
};

}  // namespace

// The static empty list allows a reference to be returned for unknown names too. A reference to a
// listed bundle's names shows the new list after Set replaces it.
const std::vector<std::string>& BundleManifest::GetAllDependencies(const std::string& bundleName) const {
    static const std::vector<std::string> kNone;
    const auto it = m_bundles.find(bundleName);
    return it != m_bundles.end() ? it->second : kNone;
}

// Names come out sorted, as the map keeps them.
std::vector<std::string> BundleManifest::GetAllAssetBundles() const {
    std::vector<std::string> names;
    for (const auto& [name, deps] : m_bundles) names.push_back(name);
    return names;
}

void BundleManifest::Set(std::string bundleName, std::vector<std::string> dependencies) {
    m_bundles.insert_or_assign(std::move(bundleName), std::move(dependencies));
}

std::shared_ptr<BundleManifest> BundleManifest::Parse(std::string_view json, std::string& error) {
    // With exceptions switched off, malformed text gives a discarded value, which the next test
    // catches.
    const nlohmann::json root = nlohmann::json::parse(json, nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        error = "not a manifest: no JSON object";
        return nullptr;
    }
    const auto format = root.find("format");
    // The type is tested before the value is read, so a string is refused without a throw, and so
    // is 1.0, which is no integer.
    if (format == root.end() || !format->is_number_integer() || format->get<long long>() != kManifestFormat) {
        error = "not a manifest: unknown format";
        return nullptr;
    }
    const auto bundles = root.find("bundles");
    if (bundles == root.end() || !bundles->is_object()) {
        error = "not a manifest: no bundles";
        return nullptr;
    }
    auto manifest = std::make_shared<BundleManifest>();
    for (const auto& [name, deps] : bundles->items()) {
        if (!deps.is_array()) {
            error = "not a manifest: the dependencies of " + name + " are no list";
            return nullptr;
        }
        std::vector<std::string> list;
        for (const auto& dep : deps) {
            if (!dep.is_string()) {
                error = "not a manifest: a dependency of " + name + " is no name";
                return nullptr;
            }
            list.push_back(dep.get<std::string>());
        }
        manifest->Set(name, std::move(list));
    }
    return manifest;
}

std::string BundleManifest::ToJson() const {
    nlohmann::json bundles = nlohmann::json::object();
    for (const auto& [name, deps] : m_bundles) bundles[name] = deps;
    // Object keys are sorted, so equal manifests give the same text.
    return nlohmann::json{{"format", kManifestFormat}, {"bundles", bundles}}.dump(1);
}

bool PackBundles(const fs::path& source, const fs::path& out, std::string& error, PackReport* report) {
    std::error_code ec;
    if (!fs::is_directory(source, ec)) {
        error = "no source folder " + source.string();
        return false;
    }
    // Find the bundle source folders, by folder.
    std::map<std::string, std::vector<SourceBundle>> folders;
    // The error_code overloads report through ec instead of throwing; a failed step ends the loop
    // and is reported after it.
    for (auto it = fs::recursive_directory_iterator(source, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_directory(ec) || !EndsWith(Lower(it->path().filename().string()), ".bndl")) continue;
        it.disable_recursion_pending();  // a bundle's own folders are its content
        SourceBundle bundle;
        bundle.dir = it->path();
        bundle.name = Lower(it->path().filename().string());
        // "MainApp/Lobby.bndl" under the source gives folder "mainapp" and name "lobby.bndl". A
        // bundle directly in the source gives ".", which becomes the empty root folder.
        bundle.folder = Lower(it->path().parent_path().lexically_relative(source).generic_string());
        if (bundle.folder == ".") bundle.folder.clear();
        // Only a plain file is read: opening a FIFO would wait for a writer.
        const fs::path depends = bundle.dir / "depends.txt";
        std::error_code kind;
        // symlink_status does not follow links, so a dangling link counts as present and is
        // refused instead of passing for a missing file. A link to a regular file is accepted.
        if (fs::exists(fs::symlink_status(depends, kind)) && !fs::is_regular_file(depends, kind)) {
            error = "cannot read " + depends.string() + ": not a regular file";
            return false;
        }
        // Without a depends.txt the stream fails to open, the loop never runs and the bundle has
        // no direct dependencies.
        std::ifstream deps(depends);
        // Trailing white space goes, including the carriage return of Windows line ends, and blank
        // lines are skipped. Leading spaces stay part of the name.
        for (std::string line; std::getline(deps, line);) {
            while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
            if (!line.empty()) bundle.direct.push_back(Lower(line));
        }
        // Lower-cased names may meet: one would silently overwrite the other.
        auto& siblings = folders[bundle.folder];
        for (const SourceBundle& other : siblings) {
            if (other.name != bundle.name) continue;
            error = other.dir.string() + " and " + bundle.dir.string() + " both become the bundle " +
                    (bundle.folder.empty() ? bundle.name : bundle.folder + "/" + bundle.name) +
                    " (bundle names are lower-cased)";
            return false;
        }
        siblings.push_back(std::move(bundle));
    }
    if (ec) {
        error = "cannot read " + source.string() + ": " + ec.message();
        return false;
    }
    PackReport counts;
    for (auto& [folder, bundles] : folders) {
        std::map<std::string, const SourceBundle*> byName;
        // These pointers stay valid because the vector is not changed after the source walk.
        for (const auto& b : bundles) byName[b.name] = &b;
        BundleManifest manifest;
        for (const auto& bundle : bundles) {
            // Complete list: a walk over direct dependencies, in first-seen order.
            std::vector<std::string> all;
            // Starting with the bundle's own name keeps it out of its own list and lets cycles
            // end: if a needs b and b needs a, the list for a is just b.
            std::set<std::string> seen{bundle.name};
            std::vector<std::string> queue = bundle.direct;
            // The queue grows during the walk, hence the index loop and the copied name, since an
            // insert may move the elements. If a needs b and c, and both need d, the queue becomes
            // b, c, d, d and the list b, c, d.
            for (std::size_t i = 0; i < queue.size(); ++i) {
                const std::string dep = queue[i];
                if (!seen.insert(dep).second) continue;
                all.push_back(dep);
                const auto found = byName.find(dep);
                // comm.bndl may live in another folder (the main app's shared bundle).
                if (found == byName.end()) {
                    // The name stays in the list, but its own dependencies are not added, as they
                    // are unknown in this folder.
                    if (dep == "comm.bndl") continue;
                    error = bundle.folder + "/" + bundle.name + " depends on " + dep + ", which the source lacks";
                    return false;
                }
                queue.insert(queue.end(), found->second->direct.begin(), found->second->direct.end());
            }
            manifest.Set(bundle.name, all);

            engine::AssetBundleWriter writer;
            for (auto file = fs::recursive_directory_iterator(bundle.dir, ec);
                 !ec && file != fs::recursive_directory_iterator(); file.increment(ec)) {
                if (!file->is_regular_file(ec)) continue;
                const std::string name = file->path().lexically_relative(bundle.dir).generic_string();
                // Only the file at the bundle's top is left out; "sub/depends.txt" is packed like
                // other content. Asset names keep their letter case, unlike bundle names.
                if (name == "depends.txt") continue;
                std::vector<std::uint8_t> bytes;
                if (!ReadAll(file->path(), bytes)) {
                    error = "cannot read " + file->path().string();
                    return false;
                }
                if (!writer.Add(name, KindOf(name), std::move(bytes), &error)) return false;
            }
            const fs::path target = out / folder / bundle.name;
            if (!writer.WriteToFile(target, &error)) return false;
            ++counts.bundles;
        }
        engine::AssetBundleWriter manifestWriter;
        manifestWriter.AddText(std::string(BundleManifest::kManifestAsset), manifest.ToJson());
        // A nested folder uses its last part only, so "mainapp/games" gets the manifest bundle
        // "mainapp/games/games". It is written after the folder's bundles, so it is not written if
        // one of them fails.
        const std::string manifestName =
            folder.empty() ? std::string("StreamingAssets") : fs::path(folder).filename().string();
        if (!manifestWriter.WriteToFile(out / folder / manifestName, &error)) return false;
        ++counts.manifests;
    }
    // Filled in only on full success; after a failure the caller's report keeps its earlier
    // values.
    if (report) *report = counts;
    return true;
}
