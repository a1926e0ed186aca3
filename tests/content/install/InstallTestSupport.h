#pragma once
// A world for the install and pre-cache tests: the Android device profile
// with a simulated SDK (which records the analytics events), update mode on,
// production mode, a loopback content server as the only built-in server,
// and helpers that publish real zip archives with their descriptions in the
// server's version roots.

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "content/AppBackgroundDownload.h"
#include "content/AppUpdateAndDownloader.h"
#include "content/ContentServerSession.h"
#include "engine/loop/Time.h"
#include "engine/log/LogSinks.h"
#include "engine/platform/Application.h"
#include "engine/platform/sdk/SdkScript.h"
#include "engine/platform/sdk/SimulatedSdk.h"
#include "shell/AppConst.h"
#include "shell/SQLite.h"
#include "tests/content/downloads/DownloadTestSupport.h"
#include "tests/content/unzip/TestZip.h"
#include "tests/support/World.h"
#include "tests/support/http/HttpTestServer.h"

namespace installtest {

namespace fs = std::filesystem;
using ziptest::ZipEntry;

// What the listeners of one operation were told, in order.
struct Heard {
    std::vector<float> progress;
    std::vector<std::string> completes;
    std::vector<std::string> fails;
    int noUpdates = 0;
    std::size_t Reports() const { return completes.size() + fails.size(); }
};

// One analytics event as the SDK received it.
struct Event {
    std::string name;
    std::string map;  // "{key=value, ...}" as the simulated SDK records a map
    bool Has(const std::string& key, const std::string& value) const {
        return map.find(key + "=" + value) != std::string::npos;
    }
    // The value under `key` when it is a whole decimal number.
    std::optional<long long> Number(const std::string& key) const {
        const std::size_t at = map.find(key + "=");
        if (at == std::string::npos) return std::nullopt;
        std::size_t i = at + key.size() + 1;
        long long n = 0;
        const std::size_t start = i;
        for (; i < map.size() && map[i] >= '0' && map[i] <= '9'; ++i) n = n * 10 + (map[i] - '0');
        if (i == start || (i < map.size() && map[i] != ',' && map[i] != '}')) return std::nullopt;
        return n;
    }
    // "download_time": whole seconds of engine time, so at most the time the
    // whole run took (frames are stepped while the loopback server answers,
    // so the figure depends on how busy the machine is).
    bool HasPlausibleDownloadTime() const {
        const std::optional<long long> seconds = Number("download_time");
        return seconds && *seconds >= 0 && *seconds <= static_cast<long long>(engine::Time::realtimeSinceStartup);
    }
};

class InstallWorld {
public:
    static constexpr const char* kEventCall = "com.common.android.analyticscenter.AnalyticsManager.sendEventByMap";

    InstallWorld() {
        engine::Application::SetDeviceProfile(engine::DeviceProfile::Android);
        engine::SdkScriptParse parsed = engine::ParseSdkScript(R"({ "calls": {
            "com.common.android.InternalInterfaceManager.isCN": false,
            "com.common.android.InternalInterfaceManager.getMainAppDynamicUrls": "" } })");
        sdk = engine::SimulatedSdk::Install(parsed.script ? std::move(*parsed.script) : engine::SdkScript{});
        LuaFramework::AppConst::UpdateMode = true;
        LuaFramework::AppConst::DebugMode = false;
        ContentServerSession::SetBuiltInServers({ConfigUrls{server.Url("/"), "/", ""}});
        fs::create_directories(Data());
        SQLiteExtension::SQLite::ResetInstance();  // the store of this world's data folder
    }
    ~InstallWorld() {
        SQLiteExtension::SQLite::ResetInstance();
        ContentServerSession::ClearBuiltInServers();
        LuaFramework::AppConst::Reset();
    }

    engine::test::World world;  // first: it resets the process state
    engine::test::HttpTestServer server{world.DataFolder() / "www"};
    std::shared_ptr<engine::SimulatedSdk> sdk;
    engine::MemorySink log;

    fs::path Data() const { return world.PersistentDataFolder(); }
    static std::string Root(int version) { return "android/production/" + std::to_string(version) + "/"; }

    // An archive in a version root, with its description "md5|size" beside
    // it unless `description` says otherwise ("" publishes none).
    std::string PublishArchive(int version, const std::string& name, const std::vector<ZipEntry>& entries,
                               const std::string* description = nullptr) {
        const fs::path file = server.Root() / Root(version) / name;
        ziptest::WriteZip(file, entries);
        const std::string bytes = downloadtest::ReadFile(file);
        const std::string text = description ? *description : ziptest::Md5Hex(bytes) + "|" + std::to_string(bytes.size());
        if (!text.empty()) server.WriteFile("/" + Root(version) + name + ".txt", text);
        return bytes;
    }
    void PublishList(int version, const std::string& app, const std::string& text) {
        server.WriteFile("/" + Root(version) + app + ".txt", text);
    }
    std::size_t Requests(int version, const std::string& name) const {
        return server.RequestCount("/" + Root(version) + name);
    }

    // Slots of the updater that record into `heard`.
    void Listen(AppUpdateAndDownloader& updater, Heard& heard) {
        updater.OnProgress = [&heard](float p) { heard.progress.push_back(p); };
        updater.OnComplete = [&heard](std::string app) { heard.completes.push_back(std::move(app)); };
        updater.OnFail = [&heard](std::string app) { heard.fails.push_back(std::move(app)); };
        updater.OnNoUpdate = [&heard] { ++heard.noUpdates; };
    }

    std::vector<Event> Events() const {
        std::vector<Event> events;
        for (const engine::SdkCallRecord& call : sdk->CallsTo(kEventCall)) {
            events.push_back(Event{call.args.size() > 0 ? Unquoted(call.args[0]) : "", call.args.size() > 1 ? call.args[1] : ""});
        }
        return events;
    }
    // The SDK records a text argument as: String "text".
    static std::string Unquoted(const std::string& arg) {
        const std::string prefix = "String \"";
        if (arg.rfind(prefix, 0) == 0 && arg.size() > prefix.size() && arg.back() == '"')
            return arg.substr(prefix.size(), arg.size() - prefix.size() - 1);
        return arg;
    }
    std::vector<std::string> EventNames() const {
        std::vector<std::string> names;
        for (const Event& e : Events()) names.push_back(e.name);
        return names;
    }

    bool Run(const std::function<bool()>& done, float limitSeconds = 600.0f) {
        return downloadtest::RunUntilNet(world, done, limitSeconds);
    }
    // Lets the transfers and frames of a finished operation settle.
    void Settle(int frames = 30) {
        for (int i = 0; i < frames; ++i) {
            world.RunFrames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::size_t LogCount(const std::string& text) const { return downloadtest::CountLines(log, text); }
    bool LogHas(const std::string& part) const {
        const auto texts = log.Texts();
        return std::any_of(texts.begin(), texts.end(),
                           [&](const std::string& t) { return t.find(part) != std::string::npos; });
    }
};

// An install world on version 4 with the updater's listeners recorded.
class InstallTest : public ::testing::Test {
public:
    InstallWorld w;
    Heard heard;

    void SetUp() override { LuaFramework::AppConst::SetConfig(R"({"wrapVersion": 4})"); }
    AppUpdateAndDownloader& Updater() {
        AppUpdateAndDownloader& updater = AppUpdateAndDownloader::Instance();
        w.Listen(updater, heard);
        return updater;
    }
    bool RunUntilReported(std::size_t reports = 1) {
        const bool done = w.Run([&] { return heard.Reports() >= reports; });
        w.Settle();
        return done;
    }
};

inline std::vector<ZipEntry> Files(std::initializer_list<std::pair<const char*, const char*>> files) {
    std::vector<ZipEntry> entries;
    for (const auto& [name, data] : files) entries.push_back(ZipEntry{name, data});
    return entries;
}

}  // namespace installtest
