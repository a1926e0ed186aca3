// The content updater in a process of its own, for the crash tests: runs a
// sequence of updates and installs against a content server, stepping a
// virtual-clock engine as fast as the transfers allow, and says how it went
// by its exit status. Linked with FileOpKillSwitch.cpp, so the environment
// can kill it at a chosen file operation.
//
//   content_crash_driver DATA_FOLDER SERVER_URL STEP...
//     STEP: update:APP[:VERSION] or install:APP[:VERSION]
//   exit 0: every step completed (or found nothing to update)
//        1: a step reported failure   2: a step timed out   64: usage

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "content/AppUpdateAndDownloader.h"
#include "content/ContentServerSession.h"
#include "engine/loop/Clock.h"
#include "engine/loop/Engine.h"
#include "engine/platform/Application.h"
#include "shell/AppConst.h"
#include "tests/content/crash/FileOpKillSwitch.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Step {
    std::string kind, app;
    std::int32_t version = 0;
};

bool ParseStep(const std::string& text, Step* step) {
    const auto first = text.find(':');
    if (first == std::string::npos) return false;
    step->kind = text.substr(0, first);
    const auto second = text.find(':', first + 1);
    step->app = text.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (second != std::string::npos) step->version = std::atoi(text.c_str() + second + 1);
    return (step->kind == "update" || step->kind == "install") && !step->app.empty();
}

enum class Outcome { Running, Done, Failed };

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s DATA_FOLDER SERVER_URL STEP...\n", argv[0]);
        return 64;
    }
    std::vector<Step> steps;
    for (int i = 3; i < argc; ++i) {
        Step step;
        if (!ParseStep(argv[i], &step)) {
            std::fprintf(stderr, "bad step: %s\n", argv[i]);
            return 64;
        }
        steps.push_back(step);
    }
    const std::filesystem::path data = argv[1];
    std::filesystem::create_directories(data / "persistent");
    std::filesystem::create_directories(data / "cache");
    engine::Application::SetPersistentDataPath((data / "persistent").string());
    engine::Application::SetTemporaryCachePath((data / "cache").string());
    LuaFramework::AppConst::SetConfig(R"({"wrapVersion":4,"resVersion":1,"subappName":["demo07"],"subappVersion":[5]})");
    LuaFramework::AppConst::UpdateMode = true;
    LuaFramework::AppConst::DebugMode = false;
    std::string url = argv[2];
    if (url.empty() || url.back() != '/') url += '/';
    ContentServerSession::SetBuiltInServers({ConfigUrls{url, "/", ""}});

    int status = 0;
    {
        engine::Engine engine(std::make_unique<engine::VirtualClock>());
        AppUpdateAndDownloader& updater = AppUpdateAndDownloader::Instance();
        for (const Step& step : steps) {
            Outcome outcome = Outcome::Running;
            updater.OnComplete = [&](const std::string&) { outcome = Outcome::Done; };
            updater.OnNoUpdate = [&] { outcome = Outcome::Done; };
            updater.OnFail = [&](const std::string&) { outcome = Outcome::Failed; };
            updater.OnProgress = {};
            if (step.kind == "update")
                updater.UpdateGame(step.app, step.version);
            else
                updater.DownloadSonApp(step.app, step.version);
            const auto deadline = Clock::now() + std::chrono::seconds(60);
            while (outcome == Outcome::Running && Clock::now() < deadline) {
                engine.Step(1.0f / 60.0f);
                // Room for the transfer threads between frames.
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
            if (outcome != Outcome::Done) {
                std::fprintf(stderr, "%s:%s %s\n", step.kind.c_str(), step.app.c_str(),
                             outcome == Outcome::Failed ? "failed" : "timed out");
                status = outcome == Outcome::Failed ? 1 : 2;
                break;
            }
        }
        updater.OnComplete = {};
        updater.OnNoUpdate = {};
        updater.OnFail = {};
    }
    if (std::getenv("CRAYON_KILL_COUNT")) std::printf("%s\n", FileOpKillSwitch::Summary().c_str());
    return status;
}
