#include "engine/bundle/AssetCache.h"

#include <algorithm>
#include <vector>

namespace engine {
namespace {
std::vector<detail::SweptAssetCache*>& Caches() {
    // Never torn down: caches in other statics leave it at exit in any order.
    static auto* caches = new std::vector<detail::SweptAssetCache*>();
    return *caches;
}
}  // namespace

namespace detail {
SweptAssetCache::SweptAssetCache() { Caches().push_back(this); }
SweptAssetCache::~SweptAssetCache() { std::erase(Caches(), this); }
}  // namespace detail

std::size_t DropUnusedAssets() {
    std::size_t total = 0;
    for (;;) {
        std::size_t dropped = 0;
        // Copied: freeing an asset may end a cache that held it.
        const std::vector<detail::SweptAssetCache*> caches = Caches();
        for (detail::SweptAssetCache* cache : caches)
            if (std::find(Caches().begin(), Caches().end(), cache) != Caches().end()) dropped += cache->DropUnused();
        if (dropped == 0) return total;
        total += dropped;
    }
}

}  // namespace engine
