#pragma once
// Loads the app's asset bundles from disk, the bundles they depend on
// first, and keeps each under its lower-cased url until it is disposed (no
// reference counting). A url resolves to the persistent data folder's file
// if there is one, else the package content folder's. Each folder's
// manifest bundle (BundleManifest.h) gives the dependencies; once
// "mainapp/comm.bndl" is loaded it stands in for every dependency named
// "comm.bndl".
//
// Requests for a url that is already loading join it and are answered
// together, the last made first. At most maxLoadingCount loads run at once;
// the rest wait frame by frame.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/bundle/AssetBundle.h"
#include "engine/scene/SingletonComponent.h"
#include "engine/signal/Event.h"
#include "engine/task/Task.h"
#include "resources/BundleManifest.h"

namespace LuaFramework {

class AssetBundleManager : public engine::SingletonComponent<AssetBundleManager> {
public:
    static constexpr const char* ClassName = "AssetBundleManager";

    using BundlePtr = std::shared_ptr<engine::AssetBundle>;
    using OnBundle = std::function<void(const BundlePtr&)>;
    using OnFailed = std::function<void()>;

    // One waiting request.
    struct Bundles {
        Bundles() = default;
        Bundles(std::string name_, OnBundle onSuccess_, OnFailed onFailed_)
            : name(std::move(name_)), onSuccess(std::move(onSuccess_)), onFailed(std::move(onFailed_)) {}
        std::string name;
        OnBundle onSuccess;
        OnFailed onFailed;
    };

    bool disposeAssetsOnSceneLoad = false;
    int maxLoadingCount = 5;
    bool debug = true;

    static bool IsInited() { return HasInstance(); }

    void LoadAsset(const std::string& bundleUrl, OnBundle onLoaded, OnFailed onLoadFailed = nullptr);
    BundlePtr GetAssetBundle(const std::string& bundleUrl) const;
    std::vector<std::string> GetDependBundles(const std::string& bundleUrl) const;
    // In the same frame.
    void LoadAssetBundleManifest(const std::string& mainifestUrl);
    // As a frame-stepped request; onLoaded (no arguments) when done, at once
    // when already loaded, never when the load fails.
    void LoadAssetBundleManifest(const std::string& mainifestUrl, std::function<void()> onLoaded);
    void DisposeAsset(const std::string& bundleUrl);
    void DisposeAll();
    // Keeps every loaded url containing one of the texts.
    void DisposeAll(const std::vector<std::string>& excludes);

    static std::string GetManifestUrlByBundleUrl(std::string bundleUrl);
    // The file for a url, or nothing (logged with debug on).
    std::optional<std::string> GetFileRealUrl(const std::string& url) const;

    // For inspection.
    int CurrentCount() const { return m_CurrentCount; }
    std::size_t WaitingCount() const { return m_LoadingAssets.size(); }
    bool HasManifest(const std::string& url) const { return m_ManifestKV.count(url) > 0; }
    std::vector<std::string> LoadedUrls() const;

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    // manifestUrl empty: the request loads a manifest bundle, which is
    // handed over but not kept.
    engine::Task LoadAssetAsyn(std::string bundleUrl, std::string manifestUrl, OnBundle onLoaded, OnFailed onLoadFailed);
    engine::Task LoadDependencies(std::string bundleUrl, std::string manifestUrl);
    void InvokeCallBack(const std::string& name, bool isSuccess, const BundlePtr& ab);
    BundlePtr OpenBundle(const std::string& url) const;
    void StoreManifest(const std::string& url, const BundlePtr& bundle);
    // With every object loaded from it.
    static void Unload(const BundlePtr& bundle);
    void LogDebug(const std::string& line) const;
    void DisposeAllExcept(const std::vector<std::string>& excludes);

    std::map<std::string, BundlePtr> m_LoadedKV;
    std::vector<Bundles> m_LoadingAssets;
    int m_CurrentCount = 0;
    // Counts DisposeAll calls: a load that a callback's DisposeAll stopped
    // while it ran does not count itself out of the fresh count.
    unsigned m_disposals = 0;
    std::map<std::string, std::shared_ptr<BundleManifest>> m_ManifestKV;
    engine::ListenerId m_sceneListener = 0;
};

}  // namespace LuaFramework
