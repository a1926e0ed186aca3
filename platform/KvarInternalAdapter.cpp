/*
 * Turns internal-service answers into plain C++ values and saves pictures to the album.
 * SaveImageToAlbum runs in a fixed order: ask Java for the storage root, create the folder, write
 * the file, then have the gallery refreshed. Each step depends on the one before it, and the first
 * that fails ends the save.
 */
#include "platform/KvarInternalAdapter.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "engine/log/ModuleLog.h"

KvarInternalAdapter& KvarInternalAdapter::getInstance() {
    static KvarInternalAdapter instance;
    return instance;
}

engine::JavaResult<std::string> KvarInternalAdapter::CallText(const char* method) {
    const auto answer = Call<engine::JavaString>(method);
    if (!answer.Ok()) return engine::JavaResult<std::string>::FailureOf(answer);
    // value_or covers a successful call that answered null; a failed call has already left above
    // with its error.
    return engine::JavaResult<std::string>::Success(answer.Get().value_or(std::string()));
}

namespace {

// Local time as yyyyMMddHHmmss.
std::string TimeStamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return text;
}

}  // namespace

std::optional<std::string> KvarInternalAdapter::SaveImageToAlbum(const std::vector<std::uint8_t>& imageBytes,
                                                                  const std::string& dir) {
    namespace fs = std::filesystem;
    // Nothing here may reach the caller as a failure: every step that goes
    // wrong gives no path.
    const auto root = Call<engine::JavaString>(kGetSdCardPath);
    if (!root.Ok()) {
        engine::ModuleLog::Error("album save: " + root.Error());
        return std::nullopt;
    }
    if (!root.Get() || root.Get()->empty() || imageBytes.empty()) return std::nullopt;
    const std::string folder = *root.Get() + "/" + dir;
    // With an error_code the library reports a failure here instead of throwing, and a folder that
    // already exists is no error.
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        engine::ModuleLog::Error("album save: cannot create " + folder + ": " + error.message());
        return std::nullopt;
    }
    const std::string file = folder + "/" + TimeStamp() + ".png";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(imageBytes.data()), static_cast<std::streamsize>(imageBytes.size()));
        // Closing flushes the buffered bytes and a failure there sets the stream state, so the one
        // check below covers open, write and close.
        out.close();
        if (!out) {
            engine::ModuleLog::Error("album save: cannot write " + file);
            return std::nullopt;
        }
    }
    const auto refreshed = Call(kRefreshDCIM, file);
    if (!refreshed.Ok()) {
        engine::ModuleLog::Error("album save: " + refreshed.Error());
        return std::nullopt;
    }
    return file;
}
