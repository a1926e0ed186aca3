#pragma once
// A Java runtime for the device profiles that answers from an SDK script
// (SdkScript.h) and records every call it is asked, with the argument types,
// so tests and `crayonbox run --sdk FILE` can see what the shell asked of
// the SDK. It knows java.lang.String and java.util.HashMap ("put" keeps the
// entries, so a map passed to a call is recorded with its content); every
// other class has one "instance" object and, unless the script is strict,
// answers any method.

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/platform/sdk/JavaRuntime.h"
#include "engine/platform/sdk/SdkScript.h"

namespace engine {

struct SdkCallRecord {
    std::string className;
    std::string method;
    std::string signature;
    std::vector<std::string> argTypes;  // "String", "int", "long", "boolean", "float", "java.util.HashMap", "null"
    std::vector<std::string> args;      // each argument as text (a map as {key=value, ...})
    std::string result;                 // "boolean true", "void", "null", or "failed: <message>"
    bool failed = false;

    // "com.common.android.ads.AdsManager.showAd(int 2722) -> boolean true"
    std::string ToString() const;
    std::string Key() const { return className + "." + method; }
};

class SimulatedSdk final : public JavaRuntime {
public:
    static constexpr const char* kActivityClass = "android.app.Activity";

    explicit SimulatedSdk(SdkScript script = {});

    // The script read from a file; on refusal, nullptr and `error` as
    // "<path> line N: problem" (or why the file could not be read).
    static std::shared_ptr<SimulatedSdk> FromFile(const std::string& path, std::string& error);

    // Installs a simulated SDK as the bridge's runtime and returns it.
    static std::shared_ptr<SimulatedSdk> Install(SdkScript script = {});

    // JavaRuntime
    JavaResult<JavaObjectId> GetStaticObject(std::string_view className, std::string_view field) override;
    JavaResult<JavaObjectId> CurrentActivity() override;
    JavaResult<JavaObjectId> NewObject(std::string_view className, std::span<const JavaValue> args) override;
    JavaResult<JavaValue> Call(const JavaCall& call) override;
    std::string ClassOf(JavaObjectId object) override;
    void Release(JavaObjectId object) override;
    void OnFrame() override;

    // Every call, object creation and static lookup, in order (creations as
    // method "<init>", lookups as "<static instance>").
    const std::vector<SdkCallRecord>& Calls() const { return m_calls; }
    // The calls of one "Class.method" (or of every class for ".method").
    std::vector<SdkCallRecord> CallsTo(std::string_view key) const;
    void ClearCalls() { m_calls.clear(); }
    // Objects made by NewObject and not yet released.
    std::size_t LiveCreatedObjects() const;
    // Callbacks scheduled and not yet posted.
    std::size_t PendingCallbacks() const { return m_pending.size(); }

    const SdkScript& Script() const { return m_script; }

private:
    struct SimObject {
        std::string className;
        bool created = false;  // by NewObject
        std::string text;      // java.lang.String
        std::vector<std::pair<std::string, std::string>> entries;  // java.util.HashMap
    };
    struct Pending {
        const SdkCallback* callback;
        int framesLeft;
    };

    JavaObjectId Add(SimObject object);
    std::string Describe(const JavaValue& value) const;
    std::string TypeOf(const JavaValue& value) const;
    void Schedule(std::string_view key);
    JavaResult<JavaValue> Answer(const JavaCall& call, const std::string& key);

    SdkScript m_script;
    std::map<JavaObjectId, SimObject> m_objects;
    std::map<std::string, JavaObjectId, std::less<>> m_instances;
    std::map<std::string, std::size_t, std::less<>> m_answerIndex;
    std::vector<Pending> m_pending;
    std::vector<SdkCallRecord> m_calls;
    JavaObjectId m_nextId = 1;
};

}  // namespace engine
