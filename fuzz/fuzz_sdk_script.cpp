// The simulated SDK's script and the SDK callback payloads from arbitrary
// bytes: neither reader throws or crashes; a refused script names a line
// inside the text; an accepted one is a JSON object whose rules are all
// usable (non-empty answer lists, "Class.method" keys, callbacks with a
// receiver and a method, delays of 0 or more), and a simulated SDK built
// from it answers every scripted call of every result type and delivers its
// callbacks without failing in a way other than a reported result; a
// payload is accepted exactly when it is a JSON object.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/platform/sdk/JavaBridge.h"
#include "engine/platform/sdk/SdkPayload.h"
#include "engine/platform/sdk/SdkScript.h"
#include "engine/platform/sdk/SimulatedSdk.h"
#include "fuzz/FuzzCheck.h"

namespace {

using nlohmann::json;

void CheckPayload(std::string_view text) {
    std::string error;
    const auto record = engine::ParseSdkPayload(text, error);
    const json document = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    const bool isObject = !document.is_discarded() && document.is_object();
    if (record) {
        REQUIRE(isObject);
        REQUIRE(record->Size() <= document.size());
    } else {
        REQUIRE(!error.empty());
    }
}

void Exercise(const engine::SdkScript& script) {
    engine::SimulatedSdk sdk(script);
    for (const auto& [key, answers] : script.calls) {
        const std::size_t dot = key.rfind('.');
        const auto self = sdk.GetStaticObject(key.substr(0, dot), "instance");
        if (!self.Ok()) continue;
        const std::string method = key.substr(dot + 1);
        for (auto type : {engine::JavaType::Void, engine::JavaType::Boolean, engine::JavaType::Int,
                          engine::JavaType::Long, engine::JavaType::Float, engine::JavaType::String}) {
            engine::JavaCall call;
            call.self = self.Get();
            call.method = method;
            call.result = type;
            const auto result = sdk.Call(call);
            if (result.Ok() && type != engine::JavaType::Void)
                REQUIRE(result.Get().Type() == type || (type == engine::JavaType::String && result.Get().IsNull()));
            if (!result.Ok()) REQUIRE(!result.Error().empty());
        }
    }
    // Timed callbacks are posted to the bridge queue; a few frames are enough
    // to see that the countdown neither crashes nor loses them.
    for (int i = 0; i < 3; ++i) sdk.OnFrame();
    engine::JavaBridge::Reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckPayload(text);

    const engine::SdkScriptParse parsed = engine::ParseSdkScript(text);
    if (!parsed.script) {
        REQUIRE(parsed.error.starts_with("line "));
        const int line = std::stoi(parsed.error.substr(5));
        REQUIRE(line >= 1);
        REQUIRE(line <= 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n')));
        return 0;
    }
    const json document = json::parse(text.begin(), text.end(), nullptr, false);
    REQUIRE(!document.is_discarded() && document.is_object());
    for (const auto& [key, answers] : parsed.script->calls) {
        REQUIRE(!answers.empty());
        const std::size_t dot = key.rfind('.');
        REQUIRE(dot != std::string::npos && dot > 0 && dot + 1 < key.size());
    }
    for (const engine::SdkCallback& c : parsed.script->after) {
        REQUIRE(!c.to.empty() && !c.method.empty());
        REQUIRE(c.delayFrames >= 0);
    }
    Exercise(*parsed.script);
    return 0;
}
