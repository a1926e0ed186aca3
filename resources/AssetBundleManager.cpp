/*
 * Loads asset bundles in frame-stepped tasks and shares each loaded one by url. LoadAsset answers
 * from m_LoadedKV, joins a request already listed in m_LoadingAssets, or starts LoadAssetAsyn,
 * which waits for a slot, fetches manifest and dependencies, opens the bundle and lets
 * InvokeCallBack answer everyone waiting. Bundles are keyed by lower-cased url, manifests by the
 * url exactly as given. Callbacks may dispose bundles or destroy the manager, so code that runs
 * after them compares m_disposals and a Ref to the manager before touching its state.
 */
#include "resources/AssetBundleManager.h"

#include <algorithm>
#include <cctype>

#include "engine/bundle/TextAsset.h"
#include "engine/log/Log.h"
#include "engine/platform/Application.h"
#include "engine/platform/PathGuard.h"
#include "engine/scene/SceneManager.h"
#include "resources/ResManager.h"
#include "resources/ResourcePaths.h"

namespace LuaFramework {

using engine::Log;

namespace {

std::string Lower(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes of non-ASCII text can be where char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A dependency's url: its name in the bundle's folder, lower-cased like
// every url; a bundle without a folder depends on bundles without one.
std::string DependencyUrl(const std::string& folder, const std::string& name) {
    // Only the name is lowered, as both callers cut the folder from a url that is lower-case
    // already: "mainapp" and "UI.bndl" give "mainapp/ui.bndl".
    return folder.empty() ? Lower(name) : folder + "/" + Lower(name);
}

}  // namespace

void AssetBundleManager::LogDebug(const std::string& line) const {
    if (debug) Log::Info(line);
}

void AssetBundleManager::Awake() {
    // A limit of 0 would leave every LoadAssetAsyn waiting for good, since its loop runs while the
    // count is at or above the limit.
    maxLoadingCount = std::clamp(maxLoadingCount, 1, 20);
    // The listener captures this, so OnDestroy has to remove it. The flag is read at each scene
    // load and can be switched at any time; scenes loaded in a mode other than Single leave the
    // bundles alone.
    m_sceneListener = engine::SceneManager::SceneLoaded().Add([this](engine::Scene&, engine::LoadSceneMode mode) {
        if (mode == engine::LoadSceneMode::Single && disposeAssetsOnSceneLoad) DisposeAll();
    });
}

void AssetBundleManager::OnDestroy() {
    if (m_sceneListener) engine::SceneManager::SceneLoaded().Remove(m_sceneListener);
    m_sceneListener = 0;
}

// The manifest bundle is named after the last folder: "mainapp/ui.bndl" gives "mainapp/mainapp",
// and "a/b/c.bndl" gives "a/b/b".
std::string AssetBundleManager::GetManifestUrlByBundleUrl(std::string bundleUrl) {
    // One slash goes per round and the search starts over, so a longer run shrinks fully: "a///b",
    // "a//b", "a/b".
    for (std::size_t at; (at = bundleUrl.find("//")) != std::string::npos;) bundleUrl.erase(at, 1);
    // The search starts at index 1 so that a leading slash does not count as a folder: "/ui.bndl"
    // still belongs to "StreamingAssets".
    if (bundleUrl.size() < 2 || bundleUrl.find('/', 1) == std::string::npos) return "StreamingAssets";
    const std::string folder = bundleUrl.substr(0, bundleUrl.rfind('/'));
    const auto slash = folder.rfind('/');
    return folder + "/" + (slash == std::string::npos ? folder : folder.substr(slash + 1));
}

std::optional<std::string> AssetBundleManager::GetFileRealUrl(const std::string& url) const {
    const bool android = engine::Application::Platform() == engine::RuntimePlatform::Android;
    // The order sets the priority: a file in the persistent folder hides the packaged one of the
    // same url. On Android the second root is empty and skipped, so only the persistent folder is
    // searched.
    const std::vector<std::string> roots = {engine::Application::PersistentDataPath(),
                                            android ? std::string() : engine::Application::StreamingAssetsPath()};
    for (const std::string& root : roots) {
        if (root.empty()) continue;
        const std::string candidate = root + "/" + url;
        // Script-given urls may not climb out of the folder.
        if (ResourcePaths::FileExists(candidate) && engine::PathGuard::IsInside(candidate, {root})) return candidate;
    }
    if (debug) Log::Warning("AssetBundleManager>>> 文件不存在:" + url);
    return std::nullopt;
}

// Reads the file anew on each call and stores nothing; callers check m_LoadedKV first and decide
// whether to keep the result. Null means no file was found, it could not be read, or the bundle
// did not load from its bytes.
AssetBundleManager::BundlePtr AssetBundleManager::OpenBundle(const std::string& url) const {
    const auto file = GetFileRealUrl(url);
    if (!file) return nullptr;
    auto bytes = ReadFileBytes(*file);
    if (!bytes) return nullptr;
    return engine::AssetBundle::LoadFromMemory(std::move(*bytes), url);
}

AssetBundleManager::BundlePtr AssetBundleManager::GetAssetBundle(const std::string& bundleUrl) const {
    const auto it = m_LoadedKV.find(Lower(bundleUrl));
    return it != m_LoadedKV.end() ? it->second : nullptr;
}

std::vector<std::string> AssetBundleManager::LoadedUrls() const {
    std::vector<std::string> urls;
    for (const auto& [url, bundle] : m_LoadedKV) urls.push_back(url);
    return urls;
}

std::vector<std::string> AssetBundleManager::GetDependBundles(const std::string& bundleUrl) const {
    const std::string url = Lower(bundleUrl);
    std::vector<std::string> result;
    // Works only from manifests loaded earlier and never loads one, so an empty list can also mean
    // that the manifest is not there yet. The urls are the plain ones, without the shared
    // "comm.bndl" substitution that LoadDependencies makes.
    const auto manifest = m_ManifestKV.find(GetManifestUrlByBundleUrl(url));
    if (manifest == m_ManifestKV.end()) return result;
    const auto slash = url.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : url.substr(0, slash);
    const std::string file = slash == std::string::npos ? url : url.substr(slash + 1);
    for (const auto& dep : manifest->second->GetAllDependencies(file)) result.push_back(DependencyUrl(folder, dep));
    return result;
}

void AssetBundleManager::StoreManifest(const std::string& url, const BundlePtr& bundle) {
    const auto text = bundle->LoadAsset<engine::TextAsset>(BundleManifest::kManifestAsset);
    // Preset for the case where the bundle has no manifest text, since Parse does not run then and
    // could not give a reason.
    std::string error = "no " + std::string(BundleManifest::kManifestAsset);
    std::shared_ptr<BundleManifest> manifest = text ? BundleManifest::Parse(text->Text(), error) : nullptr;
    // The bundle is only the carrier: it is unloaded once the text is parsed, whether or not that
    // worked.
    bundle->Unload(false);
    if (!manifest) {
        Log::Error("AssetBundleManager>>> " + url + ": " + error);
        return;
    }
    m_ManifestKV[url] = std::move(manifest);
    LogDebug("AssetBundleManager>>>>> 加载Manifest成功 :" + url);
}

void AssetBundleManager::LoadAssetBundleManifest(const std::string& mainifestUrl) {
    if (m_ManifestKV.count(mainifestUrl)) return;
    // A failure leaves no entry behind, so the next call for this url tries the disk again.
    if (auto bundle = OpenBundle(mainifestUrl)) StoreManifest(mainifestUrl, bundle);
}

void AssetBundleManager::LoadAssetBundleManifest(const std::string& mainifestUrl, std::function<void()> onLoaded) {
    if (m_ManifestKV.count(mainifestUrl)) {
        if (onLoaded) onLoaded();
        return;
    }
    // The empty manifest url is what marks this as a manifest request. The success callback means
    // only that the bundle opened, so the entry is checked again after StoreManifest, which may
    // have refused the text.
    StartTask(LoadAssetAsyn(
        mainifestUrl, std::string(),
        [this, mainifestUrl, onLoaded](const BundlePtr& bundle) {
            StoreManifest(mainifestUrl, bundle);
            if (onLoaded && m_ManifestKV.count(mainifestUrl)) onLoaded();
        },
        nullptr));
}

void AssetBundleManager::LoadAsset(const std::string& bundleUrl, OnBundle onLoaded, OnFailed onLoadFailed) {
    const std::string url = Lower(bundleUrl);
    if (const auto loaded = m_LoadedKV.find(url); loaded != m_LoadedKV.end()) {
        // Copied because the callback may dispose this url, which erases the map entry that
        // `loaded` points to.
        const BundlePtr bundle = loaded->second;
        if (onLoaded) onLoaded(bundle);
        return;
    }
    const bool waiting = std::any_of(m_LoadingAssets.begin(), m_LoadingAssets.end(),
                                     [&](const Bundles& b) { return b.name == url; });
    if (waiting) {
        // A joined request starts no task and takes no slot; the InvokeCallBack of the load under
        // way answers it, on success and on failure.
        m_LoadingAssets.emplace_back(url, std::move(onLoaded), std::move(onLoadFailed));
        return;
    }
    StartTask(LoadAssetAsyn(url, GetManifestUrlByBundleUrl(url), std::move(onLoaded), std::move(onLoadFailed)));
}

// The strings and callbacks are taken by value because the coroutine outlives the call that
// started it.
engine::Task AssetBundleManager::LoadAssetAsyn(std::string bundleUrl, std::string manifestUrl, OnBundle onLoaded,
                                               OnFailed onLoadFailed) {
    while (m_CurrentCount >= maxLoadingCount) co_await engine::WaitNextFrame{};
    // Bundle urls are lower-case; a manifest's is kept as given, like the
    // same-frame manifest load keeps it ("StreamingAssets" has capitals on disk).
    const std::string url = manifestUrl.empty() ? bundleUrl : Lower(bundleUrl);
    m_LoadingAssets.emplace_back(url, std::move(onLoaded), std::move(onLoadFailed));
    ++m_CurrentCount;
    LogDebug("AssetBundleManager>>>>> Load CurrentCount :" + std::to_string(m_CurrentCount));
    // Both are taken before anything can run a callback. DisposeAllExcept sets the count to 0, so
    // a load that still counted itself out afterwards would bring it to -1.
    const unsigned disposals = m_disposals;
    const engine::Ref<AssetBundleManager> self(this);

    if (!manifestUrl.empty()) {
        // The manifest is read within this frame. If there is none, the bundle is still loaded,
        // just without dependencies.
        if (!m_ManifestKV.count(manifestUrl)) LoadAssetBundleManifest(manifestUrl);
        if (m_ManifestKV.count(manifestUrl)) co_await LoadDependencies(url, manifestUrl);
    }
    // Checked again because the url may have been loaded while this task waited for a slot or for
    // its dependencies. A request made while another task for the same url has no slot yet is not
    // joined but gets its own task, and this test keeps that one from opening the bundle a second
    // time.
    if (const auto loaded = m_LoadedKV.find(url); loaded != m_LoadedKV.end()) {
        const BundlePtr bundle = loaded->second;
        InvokeCallBack(url, true, bundle);
    } else if (BundlePtr bundle = OpenBundle(url)) {
        if (!manifestUrl.empty()) {
            // Stored before the callbacks run, so that they can already find the bundle through
            // GetAssetBundle. A manifest bundle is left out, as StoreManifest unloads it.
            m_LoadedKV[url] = bundle;
            LogDebug("AssetBundleManager>>> 加载成功:" + url);
        }
        InvokeCallBack(url, true, bundle);
    } else {
        InvokeCallBack(url, false, nullptr);
    }
    // A callback may have destroyed the manager itself: then nothing of it is left to count.
    if (!self || disposals != m_disposals) co_return;
    --m_CurrentCount;
    LogDebug("AssetBundleManager>>>>> Load CurrentCount :" + std::to_string(m_CurrentCount));
}

// Loads the dependencies one after another, with a frame's pause after each attempt to open one;
// names skipped earlier in the loop cost no frame. A dependency that is missing or fails to open
// is passed over and does not fail the bundle that needs it.
engine::Task AssetBundleManager::LoadDependencies(std::string bundleUrl, std::string manifestUrl) {
    const auto slash = bundleUrl.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : bundleUrl.substr(0, slash);
    const std::string file = slash == std::string::npos ? bundleUrl : bundleUrl.substr(slash + 1);
    // Copied: the manifest may be replaced while this waits between names.
    const std::vector<std::string> names = m_ManifestKV.at(manifestUrl)->GetAllDependencies(file);
    for (const std::string& name : names) {
        // Until the shared bundle is loaded, a folder's own copy is used: for "shop/ui.bndl" that
        // is "shop/comm.bndl".
        if (name == "comm.bndl" && m_LoadedKV.count("mainapp/comm.bndl")) continue;
        const std::string url = DependencyUrl(folder, name);
        LogDebug("AssetBundleManager>>> 加载依赖:" + url);
        if (m_LoadedKV.count(url)) continue;
        if (!GetFileRealUrl(url)) continue;
        if (BundlePtr bundle = OpenBundle(url)) {
            m_LoadedKV[url] = bundle;
            LogDebug("AssetBundleManager>>> 加载依赖成功:" + url);
        } else if (debug) {
            Log::Warning("AssetBundleManager>>> 加载失败:" + url);
        }
        co_await engine::WaitNextFrame{};
    }
}

void AssetBundleManager::InvokeCallBack(const std::string& name, bool isSuccess, const BundlePtr& ab) {
    // Taken out first, last made first: a callback that asks again starts afresh.
    std::vector<Bundles> answered;
    // Walking backwards makes erasing harmless to the index, as only entries already visited move.
    // Requests made in the order A, B, C are answered C, B, A.
    for (std::size_t i = m_LoadingAssets.size(); i-- > 0;) {
        if (m_LoadingAssets[i].name != name) continue;
        answered.push_back(std::move(m_LoadingAssets[i]));
        m_LoadingAssets.erase(m_LoadingAssets.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // A DisposeAll from one of the callbacks drops the rest unanswered, as
    // it drops every other waiting request: the bundle is unloaded by then.
    // One that destroys the manager drops them as well.
    const unsigned disposals = m_disposals;
    const engine::Ref<AssetBundleManager> self(this);
    for (const Bundles& request : answered) {
        // The Ref is tested first because m_disposals belongs to the manager and may not be read
        // once that is gone. The requests being answered live in a local vector, so clearing
        // m_LoadingAssets does not destroy the callback that is running.
        if (!self || disposals != m_disposals) break;
        if (isSuccess) {
            if (request.onSuccess) request.onSuccess(ab);
        } else if (request.onFailed) {
            request.onFailed();
        }
    }
}

void AssetBundleManager::Unload(const BundlePtr& bundle) {
    // The pointer is shared with the callbacks' owners, so the bundle may have been unloaded
    // elsewhere already.
    if (bundle && bundle->IsAlive()) bundle->Unload(true);
}

void AssetBundleManager::DisposeAsset(const std::string& bundleUrl) {
    const std::string url = Lower(bundleUrl);
    const auto it = m_LoadedKV.find(url);
    if (it == m_LoadedKV.end()) return;
    // The copy keeps the bundle reachable after its entry is erased. Only this url goes: the
    // dependencies loaded for it stay in m_LoadedKV until they are disposed themselves.
    const BundlePtr bundle = it->second;
    m_LoadedKV.erase(it);
    Unload(bundle);
    LogDebug("AssetBundleManager>>> Dispose:" + url);
}

void AssetBundleManager::DisposeAll() { DisposeAllExcept({}); }

void AssetBundleManager::DisposeAll(const std::vector<std::string>& excludes) { DisposeAllExcept(excludes); }

void AssetBundleManager::DisposeAllExcept(const std::vector<std::string>& excludes) {
    // Stopping the tasks comes first, so no load suspended between frames can resume and add to
    // the state reset below. Raising m_disposals covers the load whose callback made this call.
    StopAllTasks();
    ++m_disposals;
    m_CurrentCount = 0;
    std::map<std::string, BundlePtr> kept;
    for (const auto& entry : m_LoadedKV) {
        const std::string& url = entry.first;
        // Matching is by part of the url and by case: "comm" keeps "mainapp/comm.bndl", while
        // "Comm" matches nothing, as the stored urls are lower-case.
        const bool excluded = std::any_of(excludes.begin(), excludes.end(), [&url](const std::string& text) {
            return url.find(text) != std::string::npos;
        });
        if (excluded) kept.emplace(url, entry.second);
        else Unload(entry.second);
    }
    // Waiting requests are dropped without their failure callback, so a caller that still wants
    // its bundle has to ask again. The manifests stay loaded and serve the next requests.
    m_LoadingAssets.clear();
    m_LoadedKV = std::move(kept);
}

}  // namespace LuaFramework
