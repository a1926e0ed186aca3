/*
 * Collects named byte blocks in a map, then writes them as a zip archive whose first entry is a
 * JSON table naming each one. Add does the checking of names and sizes, so ToBytes can write what
 * is pending without looking at it again. WriteToFile builds the whole archive in memory before it
 * touches the disk. Writing leaves the pending assets in place, so more can be added and the
 * archive written again.
 */
#include "engine/bundle/AssetBundleWriter.h"

#include <minizip/zip.h>

#include <nlohmann/json.hpp>
#include <system_error>

#include "engine/bundle/ZipMemory.h"
#include "engine/platform/AtomicFile.h"

namespace engine {

namespace fs = std::filesystem;
namespace format = bundle_format;

namespace {

// Returns false so that a caller can report and fail in one statement; a null `error` drops the
// text.
bool SetError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

bool ValidName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name == format::kTableEntry) return false;
    if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
    std::size_t start = 0;
    // Runs while start is at most the size, not just below it, so that a trailing slash is caught:
    // for "a/" the second pass starts at 2, finds an empty part and refuses the name. "a/b" passes
    // with the parts "a" and "b".
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    // The table is JSON: a name must be valid UTF-8 to be written there.
    try {
        (void)nlohmann::json(name).dump();
    } catch (const nlohmann::json::exception&) {
        return false;
    }
    return true;
}

bool AddEntry(zipFile zip, const std::string& name, const std::uint8_t* data, std::size_t size) {
    zip_fileinfo info{};
    if (zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, size >= 0xffffffffu ? 1 : 0) != ZIP_OK)
        return false;
    // An empty asset skips the write, since its data pointer may be null. The cast loses nothing
    // for assets, which Add holds to 256 MiB.
    const bool written = size == 0 || zipWriteInFileInZip(zip, data, static_cast<unsigned>(size)) == ZIP_OK;
    // The close comes first in the expression so that it also runs after a failed write.
    return zipCloseFileInZip(zip) == ZIP_OK && written;
}

}  // namespace

bool AssetBundleWriter::Add(std::string name, AssetKind kind, std::vector<std::uint8_t> bytes, std::string* error) {
    if (!ValidName(name)) return SetError(error, "refused asset name \"" + name + "\"");
    if (bytes.size() > format::kMaxEntryBytes)
        return SetError(error, "asset \"" + name + "\" is larger than the limit of " +
                                   std::to_string(format::kMaxEntryBytes) + " bytes");
    // At the limit a name already present is still accepted, because replacing it does not raise
    // the count.
    if (m_assets.size() >= format::kMaxAssets && !m_assets.count(name))
        return SetError(error, "more than " + std::to_string(format::kMaxAssets) + " assets");
    m_assets.insert_or_assign(std::move(name), Pending{kind, std::move(bytes)});
    return true;
}

bool AssetBundleWriter::AddText(std::string name, std::string_view text, std::string* error) {
    return Add(std::move(name), AssetKind::Text, std::vector<std::uint8_t>(text.begin(), text.end()), error);
}

std::optional<std::vector<std::uint8_t>> AssetBundleWriter::ToBytes(std::string* error) const {
    nlohmann::json assets = nlohmann::json::object();
    for (const auto& [name, pending] : m_assets)
        assets[name] = {{"entry", name}, {"kind", AssetKindName(pending.kind)}};
    const std::string table = nlohmann::json{{"format", format::kFormat}, {"assets", assets}}.dump(1);

    std::vector<std::uint8_t> out;
    detail::ZipMemoryStream stream;
    stream.out = &out;
    zlib_filefunc64_def functions = detail::ZipMemoryFunctions(stream);
    zipFile zip = zipOpen2_64("bundle", APPEND_STATUS_CREATE, nullptr, &functions);
    if (!zip) {
        SetError(error, "cannot start the archive");
        return std::nullopt;
    }
    bool ok = AddEntry(zip, std::string(format::kTableEntry), reinterpret_cast<const std::uint8_t*>(table.data()),
                       table.size());
    for (const auto& [name, pending] : m_assets) {
        if (!ok) break;
        ok = AddEntry(zip, name, pending.bytes.data(), pending.bytes.size());
    }
    // zipClose stands first because it must run even after a failure, to release the handle. It
    // also writes the archive's directory, so stream.failed is looked at only afterwards.
    ok = zipClose(zip, nullptr) == ZIP_OK && ok && !stream.failed;
    if (!ok) {
        SetError(error, "writing the archive failed");
        return std::nullopt;
    }
    return out;
}

bool AssetBundleWriter::WriteToFile(const fs::path& path, std::string* error) const {
    auto bytes = ToBytes(error);
    if (!bytes) return false;
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    if (ec) return SetError(error, "cannot create " + path.parent_path().string() + ": " + ec.message());
    AtomicFile::Options options;
    // The temporary name extends the target path, which puts the file in the same folder:
    // "out/a.bndl" gives a name starting "out/a.bndl." and ending ".tmp".
    options.temporaryPrefix = path.string() + ".";
    options.temporarySuffix = ".tmp";
    std::string writeError;
    if (!AtomicFile::Write(path.string(), *bytes, options, writeError)) return SetError(error, writeError);
    return true;
}

}  // namespace engine
