#pragma once
// The updater's test bench: a world on a device profile with a simulated
// SDK, a loopback content server, a package content folder, a fresh
// key-value store in the persistent data folder, a build configuration
// naming the server, and recorders for the updater's listeners, its log
// lines and the analytics events it sends.

#include <openssl/evp.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "content/AppUpdateAndDownloader.h"
#include "content/ContentAddress.h"
#include "content/ContentServerSession.h"
#include "content/DownloadSingleFiles.h"
#include "engine/log/Log.h"
#include "engine/loop/Time.h"
#include "engine/platform/Application.h"
#include "engine/platform/sdk/SdkScript.h"
#include "engine/platform/sdk/SimulatedSdk.h"
#include "shell/AppConst.h"
#include "shell/SQLite.h"
#include "tests/support/TempDir.h"
#include "tests/support/World.h"
#include "tests/support/http/HttpTestServer.h"

namespace updatertest {

namespace fs = std::filesystem;
using LuaFramework::AppConst;

inline const std::string kAnalytics = "com.common.android.analyticscenter.AnalyticsManager.";
inline const std::string kInternal = "com.common.android.InternalInterfaceManager.";

inline std::string Md5(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0xF];
    }
    return text;
}

// Log lines with the virtual time at which they were written.
class LogRecorder {
public:
    struct Line {
        engine::LogKind kind;
        std::string text;
        double time;
    };
    LogRecorder() {
        m_id = engine::Log::Subscribe([this](const std::string& text, const std::string&, engine::LogKind kind) {
            lines.push_back({kind, text, engine::Time::time});
        });
    }
    ~LogRecorder() { engine::Log::Unsubscribe(m_id); }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    // Lines exactly equal to `text`.
    int Count(const std::string& text) const {
        int n = 0;
        for (const Line& l : lines) n += l.text == text;
        return n;
    }
    // Lines that start with `prefix`.
    std::vector<Line> StartingWith(const std::string& prefix) const {
        std::vector<Line> found;
        for (const Line& l : lines)
            if (l.text.rfind(prefix, 0) == 0) found.push_back(l);
        return found;
    }
    // The texts from the first line equal to `first` on, `count` of them.
    std::vector<std::string> From(const std::string& first, std::size_t count) const {
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].text != first) continue;
            for (std::size_t j = i; j < lines.size() && texts.size() < count; ++j) texts.push_back(lines[j].text);
            break;
        }
        return texts;
    }
    std::string All() const {
        std::string all;
        for (const Line& l : lines) all += l.text + "\n";
        return all;
    }

    std::vector<Line> lines;

private:
    engine::Log::SubscriptionId m_id = 0;
};

// What the updater's four listener slots were called with.
struct Outcome {
    std::vector<std::string> completed;
    std::vector<std::string> failed;
    int noUpdate = 0;
    std::vector<float> progress;

    bool Ended() const { return !completed.empty() || !failed.empty() || noUpdate > 0; }
    void Attach(AppUpdateAndDownloader& updater) {
        updater.OnComplete = [this](std::string app) { completed.push_back(std::move(app)); };
        updater.OnFail = [this](std::string app) { failed.push_back(std::move(app)); };
        updater.OnNoUpdate = [this] { ++noUpdate; };
        updater.OnProgress = [this](float p) { progress.push_back(p); };
    }
};

struct BenchOptions {
    engine::DeviceProfile profile = engine::DeviceProfile::Android;
    std::string sdkScript = "{}";
    int wrapVersion = 4;
    int resVersion = 1;
};

// One content app on the server: its files (path as listed, content).
using Files = std::vector<std::pair<std::string, std::string>>;

class UpdaterBench {
public:
    explicit UpdaterBench(BenchOptions options = {}) : m_options(std::move(options)) {
        engine::Application::SetDeviceProfile(m_options.profile);
        if (engine::Application::IsMobilePlatform()) {
            engine::SdkScriptParse parsed = engine::ParseSdkScript(m_options.sdkScript);
            if (!parsed.script) throw std::runtime_error("bad test SDK script: " + parsed.error);
            sdk = engine::SimulatedSdk::Install(std::move(*parsed.script));
        }
        fs::create_directories(package);
        engine::Application::SetStreamingAssetsPath(package.string());
        AppConst::Reset();
        ContentServerSession::ClearBuiltInServers();
        SQLiteExtension::SQLite::ResetInstance();
        Configure(nlohmann::json::array({server.Url("/a/")}));
        AppConst::UpdateMode = true;
        AppConst::DebugMode = false;
    }
    ~UpdaterBench() {
        SQLiteExtension::SQLite::ResetInstance();
        ContentServerSession::ClearBuiltInServers();
        AppConst::Reset();
    }

    // Replaces the simulated SDK's script (answers that need the server's port).
    void InstallSdk(const nlohmann::json& script) {
        engine::SdkScriptParse parsed = engine::ParseSdkScript(script.dump());
        if (!parsed.script) throw std::runtime_error("bad test SDK script: " + parsed.error);
        sdk = engine::SimulatedSdk::Install(std::move(*parsed.script));
    }

    // The build configuration, with these built-in servers for the region.
    // (China gets its own list when `china` is given.)
    void Configure(const nlohmann::json& servers, bool testLocalUrl = false, const nlohmann::json& china = nullptr) {
        nlohmann::json config = {{"wrapVersion", m_options.wrapVersion},
                                 {"resVersion", m_options.resVersion},
                                 {"testLocalUrl", testLocalUrl},
                                 {"contentServers", {{"elsewhere", servers}, {"china", china.is_null() ? servers : china}}}};
        AppConst::SetConfig(config.dump());
    }

    fs::path Data() const { return world.PersistentDataFolder(); }
    std::string Platform() const {
        return engine::Application::Platform() == engine::RuntimePlatform::Android ? "android/" : "ios/";
    }
    // The served path of a version root below a base ("/a/").
    std::string Root(const std::string& base, int version) const {
        return base + Platform() + (AppConst::DebugMode ? "test/" : "production/") + std::to_string(version) + "/";
    }

    static std::string ListText(const Files& files) {
        std::string text;
        for (const auto& [path, content] : files) text += path + "|" + Md5(content) + "\n";
        return text;
    }

    // Publishes an app's version on the server below `base`: every file at
    // its server path, the list, and the archive description the probe asks for.
    void Publish(const std::string& app, int version, const Files& files, const std::string& base = "/a/") {
        const std::string root = Root(base, version);
        for (const auto& [path, content] : files) server.WriteFile(root + ContentAddress::ServerPath(app, path), content);
        server.WriteFile(root + app + ".txt", ListText(files));
        server.WriteFile(root + app + ".zip.txt", Md5("zip") + "|3");
    }

    // Local content as an earlier update left it: the files and the list.
    void Install(const std::string& app, const Files& files) {
        for (const auto& [path, content] : files) engine::test::WriteFile(Data() / path, content);
        engine::test::WriteFile(Data() / (app + ".txt"), ListText(files));
    }

    std::string Local(const std::string& path) const { return engine::test::ReadFile(Data() / path); }
    bool LocalExists(const std::string& path) const { return fs::exists(Data() / path); }

    std::size_t Requests(const std::string& app, int version, const std::string& path,
                         const std::string& base = "/a/") const {
        return server.RequestCount(Root(base, version) + ContentAddress::ServerPath(app, path));
    }

    // Keys of table "mainapp" (empty text when missing).
    static std::string Stored(const std::string& key) {
        return SQLiteExtension::SQLite::Instance().GetValue("mainapp", key, "").value_or("");
    }

    // The analytics events sent, as "name{key=value, ...}".
    std::vector<std::string> Events() const {
        std::vector<std::string> events;
        if (!sdk) return events;
        for (const engine::SdkCallRecord& call : sdk->CallsTo(kAnalytics + "sendEventByMap")) {
            if (call.args.size() != 2) continue;
            std::string name = call.args[0];
            const std::string quote = "String \"";
            if (name.rfind(quote, 0) == 0) name = name.substr(quote.size(), name.size() - quote.size() - 1);
            std::string map = call.args[1];
            const std::string prefix = "java.util.HashMap";
            if (map.rfind(prefix, 0) == 0) map = map.substr(prefix.size());
            events.push_back(name + map);
        }
        return events;
    }

    AppUpdateAndDownloader& Updater() {
        AppUpdateAndDownloader& updater = AppUpdateAndDownloader::Instance();
        outcome.Attach(updater);
        return updater;
    }

    // Steps frames (virtual time) until `pred` holds, leaving the network
    // threads a millisecond of real time per frame.
    bool RunUntil(const std::function<bool()>& pred, float limitSeconds = 600.0f, float dt = 1.0f / 60.0f) {
        return world.RunUntil(
            [&] {
                if (pred()) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return false;
            },
            limitSeconds, dt);
    }
    bool RunUntilEnded(float limitSeconds = 600.0f, float dt = 1.0f / 60.0f) {
        return RunUntil([&] { return outcome.Ended(); }, limitSeconds, dt);
    }

private:
    BenchOptions m_options;

public:
    engine::test::World world;
    engine::test::HttpTestServer server{world.DataFolder() / "www"};
    fs::path package = world.DataFolder() / "package";
    std::shared_ptr<engine::SimulatedSdk> sdk;
    Outcome outcome;
    LogRecorder log;
};

}  // namespace updatertest
