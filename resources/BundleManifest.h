#pragma once
// The manifest of one folder of bundles: for each bundle file of the folder
// (by its name, "x.bndl") the names of every bundle it depends on, indirect
// ones included, relative to the folder. A folder's manifest bundle is the
// bundle at folder + "/" + the folder's last name ("mainapp/mainapp"; the
// package root's is "StreamingAssets"); it holds the manifest as the JSON
// text asset kManifestAsset:
//     { "format": 1, "bundles": { "x.bndl": ["comm.bndl", "y.bndl"] } }
//
// PackBundles builds bundles and manifests from a source tree: every folder
// named "<name>.bndl" under the source becomes the bundle <name>.bndl of its
// parent folder, holding the folder's files (sub-folders included) by their
// relative paths; a file "depends.txt" in it (one bundle name a line,
// relative to the parent folder) lists its direct dependencies and is not
// packed. The manifests list complete dependency lists, so a bundle's
// dependencies need no walking at load time.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Asset.h"

class BundleManifest : public engine::Asset {
public:
    static constexpr std::string_view kManifestAsset = "AssetBundleManifest";

    // Nothing (with `error` set) when the text is not a manifest.
    static std::shared_ptr<BundleManifest> Parse(std::string_view json, std::string& error);
    std::string ToJson() const;

    // Empty for a bundle the manifest does not list.
    const std::vector<std::string>& GetAllDependencies(const std::string& bundleName) const;
    std::vector<std::string> GetAllAssetBundles() const;
    void Set(std::string bundleName, std::vector<std::string> dependencies);

private:
    std::map<std::string, std::vector<std::string>> m_bundles;
};

struct PackReport {
    std::size_t bundles = 0;
    std::size_t manifests = 0;
};

// Writes OUT/<folder>/<name>.bndl for every bundle source folder and one
// manifest bundle per folder. False with `error` set on the first fault
// (an unreadable file, a dependency on a bundle the source lacks, two
// sources whose lower-cased names make one bundle, a write that failed).
bool PackBundles(const std::filesystem::path& source, const std::filesystem::path& out, std::string& error,
                 PackReport* report = nullptr);
