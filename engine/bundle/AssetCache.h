#pragma once
// Loaded assets a loader keeps for the next request of the same key (the
// built-in resources; asset bundles likewise). A cache is the one place
// that may keep an asset nobody uses, since every other holder is a user:
// whatever else lets go of an asset frees it through its shared_ptr. So
// unloading unused assets is sweeping the caches: DropUnusedAssets() drops
// every entry whose asset nothing else holds (or that was destroyed), in
// every cache, until no more go (an asset dropped from one cache may have
// been the last holder of one in another).
//
// Main thread only.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "engine/core/Asset.h"

namespace engine {

namespace detail {
// What the sweep sees of a cache; caches join it for their lifetime.
class SweptAssetCache {
public:
    SweptAssetCache(const SweptAssetCache&) = delete;
    SweptAssetCache& operator=(const SweptAssetCache&) = delete;
    // Drops the entries nothing else holds, or whose asset was destroyed.
    virtual std::size_t DropUnused() = 0;

protected:
    SweptAssetCache();
    virtual ~SweptAssetCache();
};
}  // namespace detail

template <typename Key>
class AssetCache final : public detail::SweptAssetCache {
public:
    AssetCache() = default;

    // The cached asset; null when none is, or it was destroyed.
    std::shared_ptr<Asset> Find(const Key& key) const {
        const auto it = m_entries.find(key);
        return it != m_entries.end() && it->second->IsAlive() ? it->second : nullptr;
    }
    void Insert(Key key, std::shared_ptr<Asset> asset) {
        if (asset) m_entries.insert_or_assign(std::move(key), std::move(asset));
    }
    // Drops the entries whose key matches; how many.
    std::size_t EraseIf(const std::function<bool(const Key&)>& match) {
        return std::erase_if(m_entries, [&](const auto& entry) { return match(entry.first); });
    }
    void Clear() { m_entries.clear(); }
    std::size_t Size() const { return m_entries.size(); }

    std::size_t DropUnused() override {
        return std::erase_if(m_entries, [](const auto& entry) {
            return entry.second.use_count() == 1 || !entry.second->IsAlive();
        });
    }

private:
    std::map<Key, std::shared_ptr<Asset>> m_entries;
};

// Sweeps every cache now; the number of entries dropped.
std::size_t DropUnusedAssets();

}  // namespace engine
