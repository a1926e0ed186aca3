#pragma once
// Confines paths that come from outside (scripts, server lists, archives)
// to folders the app owns. A path is inside a root when its canonical form,
// with every symbolic link of its existing part resolved, lies at or below
// the root's canonical form. Parts that do not exist yet are taken as
// written, so a download target can be checked before it is created; ".."
// in those parts is resolved lexically and may not climb out.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class PathGuard {
public:
    // The canonical form of `path` when it lies inside one of `roots`
    // (empty roots are skipped); nothing otherwise.
    static std::optional<std::string> Resolve(std::string_view path, const std::vector<std::string>& roots);

    static bool IsInside(std::string_view path, const std::vector<std::string>& roots) {
        return Resolve(path, roots).has_value();
    }

    // The folders downloaded files may be written to: the persistent data
    // folder and the temporary cache.
    static std::vector<std::string> WritableRoots();
    // Where local (file://) reads may come from: the package content folder,
    // the persistent data folder and the temporary cache.
    static std::vector<std::string> ReadableRoots();
};

}  // namespace engine
