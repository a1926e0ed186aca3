#include "engine/platform/PathGuard.h"

#include <filesystem>
#include <system_error>

#include "engine/platform/Application.h"

namespace engine {
namespace fs = std::filesystem;

namespace {

// weakly_canonical resolves the links of the part that exists and normalises
// the rest, so a planted link anywhere on the way is followed before the
// comparison.
std::optional<fs::path> Canonical(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) return std::nullopt;
    fs::path canonical = fs::weakly_canonical(absolute, error);
    if (error) return std::nullopt;
    return canonical.lexically_normal();
}

bool IsAtOrBelow(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // a trailing separator of the root
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> PathGuard::Resolve(std::string_view path, const std::vector<std::string>& roots) {
    if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
    const auto resolved = Canonical(fs::path(std::string(path)));
    if (!resolved) return std::nullopt;
    for (const std::string& root : roots) {
        if (root.empty()) continue;
        const auto canonicalRoot = Canonical(fs::path(root));
        if (canonicalRoot && IsAtOrBelow(*resolved, *canonicalRoot)) return resolved->string();
    }
    return std::nullopt;
}

std::vector<std::string> PathGuard::WritableRoots() {
    return {Application::PersistentDataPath(), Application::TemporaryCachePath()};
}

std::vector<std::string> PathGuard::ReadableRoots() {
    return {Application::StreamingAssetsPath(), Application::PersistentDataPath(), Application::TemporaryCachePath()};
}

}  // namespace engine
