/*
 * Carries calls from the engine to an installed Java runtime and messages from the SDK back to
 * scene objects. Outgoing operations check that the bridge is usable, run the runtime inside Guard
 * so that exceptions become failed results, and wrap returned ids in handles that release them.
 * Incoming messages wait in a locked queue until Frame, hooked into the current engine's input
 * phase, delivers them. Both directions share one BridgeState, which the reset callbacks
 * registered here clear or hook again.
 */
#include "engine/platform/sdk/JavaBridge.h"

#include <exception>
#include <mutex>
#include <utility>

#include "engine/core/SceneObject.h"
#include "engine/log/MainThread.h"
#include "engine/log/ModuleLog.h"
#include "engine/log/ProcessState.h"
#include "engine/loop/Engine.h"
#include "engine/platform/Application.h"
#include "engine/scene/SceneManager.h"

namespace engine {

// Owned jointly by the copies of a JavaObject; the destructor releases the id when the last copy
// goes. The runtime is held weakly, so a leftover object neither keeps a removed runtime alive nor
// calls one that is gone.
struct JavaObject::Handle {
    JavaObjectId id = 0;
    std::string className;
    std::weak_ptr<JavaRuntime> runtime;
    ~Handle() {
        if (auto r = runtime.lock()) r->Release(id);
    }
};

namespace {

constexpr const char* kNoBridge = "no Java bridge on this platform";

// The mutex guards the queue alone. The other fields are used without a lock and belong to the
// main thread.
struct BridgeState {
    std::shared_ptr<JavaRuntime> runtime;
    std::mutex queueMutex;  // messages may be posted from any thread
    std::vector<JavaMessage> queue;
    Engine* hookedEngine = nullptr;
    ListenerId hook = 0;
};

BridgeState& State() {
    // Built on first use, so it is ready whichever static initialiser or caller asks first.
    static BridgeState state;
    return state;
}

// Runs the bridge's frame in the input phase of the engine alive now.
void HookEngine() {
    BridgeState& s = State();
    Engine* engine = Engine::Current();
    // A second listener on the same engine would run Frame twice per frame. With no engine yet
    // this does nothing, and a later call catches up.
    if (!engine || engine == s.hookedEngine) return;
    s.hookedEngine = engine;
    s.hook = engine->OnInput.Add([] { JavaBridge::Frame(); });
}

// A new engine (or the end of one) forgets the old hook; the engine being
// created is the current one already, so it is hooked at once.
[[maybe_unused]] const bool kFrameReset = ProcessState::Register(ResetStage::Frame, [] {
    // Cleared before hooking because a new engine could sit at the old one's address and pass for
    // already hooked.
    State().hookedEngine = nullptr;
    State().hook = 0;
    if (State().runtime) HookEngine();
});
[[maybe_unused]] const bool kServicesReset = ProcessState::Register(ResetStage::Services, [] { JavaBridge::Reset(); });

// A runtime that throws is treated as one that failed.
template <typename T, typename F>
JavaResult<T> Guard(std::string_view what, F&& f) {
    try {
        // f must itself return a JavaResult<T>, so a failure the runtime reports passes through
        // unchanged and only a throw is rewritten, as in "isTablet threw: ...".
        return f();
    } catch (const std::exception& e) {
        return JavaResult<T>::Failure(std::string(what) + " threw: " + e.what());
    } catch (...) {
        return JavaResult<T>::Failure(std::string(what) + " threw an unknown exception");
    }
}

}  // namespace

const char* JavaTypeName(JavaType type) {
    switch (type) {
        case JavaType::Void: return "void";
        case JavaType::Boolean: return "boolean";
        case JavaType::Int: return "int";
        case JavaType::Long: return "long";
        case JavaType::Float: return "float";
        case JavaType::String: return "String";
        case JavaType::Object: return "Object";
    }
    // Reached only by a value outside the enumerators.
    return "?";
}

JavaObjectId JavaObject::Id() const { return m_handle ? m_handle->id : 0; }

const std::string& JavaObject::ClassName() const {
    // Static, so the reference returned for a null object stays valid.
    static const std::string kNone;
    return m_handle ? m_handle->className : kNone;
}

JavaResult<JavaValue> JavaObject::CallDynamic(JavaMethod method, std::vector<JavaValue> args, JavaType result) const {
    return JavaBridge::Call(*this, method, std::move(args), result);
}

JavaType JavaValue::Type() const {
    // The numbers follow the order of the variant's alternatives in JavaValue; reordering those
    // means changing these cases. Null (0) and JavaObject (6) both land in the default.
    switch (m_value.index()) {
        case 1: return JavaType::Boolean;
        case 2: return JavaType::Int;
        case 3: return JavaType::Long;
        case 4: return JavaType::Float;
        case 5: return JavaType::String;
        default: return JavaType::Object;
    }
}

JavaObjectId JavaValue::ObjectId() const {
    const auto* object = std::get_if<JavaObject>(&m_value);
    return object ? object->Id() : 0;
}

std::string JavaValue::ToString() const {
    struct Visitor {
        std::string operator()(std::monostate) const { return "null"; }
        std::string operator()(bool v) const { return v ? "boolean true" : "boolean false"; }
        std::string operator()(std::int32_t v) const { return "int " + std::to_string(v); }
        std::string operator()(std::int64_t v) const { return "long " + std::to_string(v); }
        std::string operator()(float v) const {
            // to_string prints six decimals, so 1.5 arrives as "1.500000" and is cut to "1.5". The
            // test for the dot keeps one zero after it: 2 becomes "2.0", not "2.".
            std::string text = std::to_string(v);
            while (text.size() > 1 && text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
            return "float " + text;
        }
        std::string operator()(const std::string& v) const { return "String \"" + v + "\""; }
        std::string operator()(const JavaObject& v) const {
            return v ? v.ClassName() + "#" + std::to_string(v.Id()) : std::string("null");
        }
    };
    return std::visit(Visitor{}, m_value);
}

void JavaBridge::Install(std::shared_ptr<JavaRuntime> runtime) {
    CRAYON_ASSERT_MAIN_THREAD("JavaBridge::Install");
    State().runtime = std::move(runtime);
    // If no engine exists yet, hooking is left to the frame reset or to a later GetStatic or
    // CurrentActivity.
    if (State().runtime) HookEngine();
}

JavaRuntime* JavaBridge::Runtime() { return State().runtime.get(); }

bool JavaBridge::Exists() { return State().runtime && Application::IsMobilePlatform(); }

JavaObject JavaBridge::Wrap(JavaObjectId id, std::string className) {
    auto handle = std::make_shared<JavaObject::Handle>();
    handle->id = id;
    handle->className = std::move(className);
    // Remembers which runtime made the id, for Call to compare and for the handle's destructor to
    // release on.
    handle->runtime = State().runtime;
    return JavaObject(std::move(handle));
}

JavaResult<JavaObject> JavaBridge::GetStatic(std::string_view className, std::string_view field) {
    CRAYON_ASSERT_MAIN_THREAD("JavaBridge::GetStatic");
    if (!Exists()) return JavaResult<JavaObject>::Failure(kNoBridge);
    HookEngine();
    JavaRuntime& runtime = *State().runtime;
    const auto id = Guard<JavaObjectId>("GetStatic", [&] { return runtime.GetStaticObject(className, field); });
    if (!id.Ok()) return JavaResult<JavaObject>::FailureOf(id);
    if (id.Get() == 0)
        return JavaResult<JavaObject>::Failure(std::string(className) + "." + std::string(field) + " is null");
    // Labelled with the class whose field was read; the runtime is not asked for the object's own
    // class.
    return JavaResult<JavaObject>::Success(Wrap(id.Get(), std::string(className)));
}

JavaResult<JavaObject> JavaBridge::CurrentActivity() {
    CRAYON_ASSERT_MAIN_THREAD("JavaBridge::CurrentActivity");
    if (!Exists()) return JavaResult<JavaObject>::Failure(kNoBridge);
    HookEngine();
    JavaRuntime& runtime = *State().runtime;
    const auto id = Guard<JavaObjectId>("CurrentActivity", [&] { return runtime.CurrentActivity(); });
    if (!id.Ok()) return JavaResult<JavaObject>::FailureOf(id);
    if (id.Get() == 0) return JavaResult<JavaObject>::Failure("there is no current activity");
    // ClassOf returns a bare string, so it is wrapped to suit Guard. If it throws, the activity is
    // still returned, under the general class name.
    const std::string cls = Guard<std::string>("ClassOf", [&] {
                                return JavaResult<std::string>::Success(runtime.ClassOf(id.Get()));
                            }).ValueOr("android.app.Activity");
    return JavaResult<JavaObject>::Success(Wrap(id.Get(), cls));
}

JavaResult<JavaObject> JavaBridge::NewObject(std::string_view className, std::vector<JavaValue> args) {
    CRAYON_ASSERT_MAIN_THREAD("JavaBridge::NewObject");
    if (!Exists()) return JavaResult<JavaObject>::Failure(kNoBridge);
    JavaRuntime& runtime = *State().runtime;
    const auto id = Guard<JavaObjectId>("NewObject", [&] { return runtime.NewObject(className, args); });
    if (!id.Ok()) return JavaResult<JavaObject>::FailureOf(id);
    if (id.Get() == 0) return JavaResult<JavaObject>::Failure("new " + std::string(className) + " gave null");
    return JavaResult<JavaObject>::Success(Wrap(id.Get(), std::string(className)));
}

JavaResult<JavaValue> JavaBridge::Call(const JavaObject& self, JavaMethod method, std::vector<JavaValue> args,
                                       JavaType result) {
    CRAYON_ASSERT_MAIN_THREAD("JavaBridge::Call");
    // Must come before the next step, which dereferences the handle.
    if (!self) return JavaResult<JavaValue>::Failure("java.lang.NullPointerException: " + std::string(method.name));
    // The shared pointer keeps the runtime alive through the call, even if the call leads to
    // another being installed.
    const auto runtime = self.m_handle->runtime.lock();
    // An old runtime may still be alive because someone else holds it, so being lockable is not
    // enough: it must also be the installed one.
    if (!runtime || runtime != State().runtime || !Application::IsMobilePlatform())
        return JavaResult<JavaValue>::Failure(std::string(kNoBridge) + " (" + std::string(method.name) + ")");
    // The call holds views of the names and arguments, which live only until this function
    // returns; a runtime that needs them longer has to copy them.
    JavaCall call;
    call.self = self.Id();
    call.className = self.ClassName();
    call.method = method.name;
    call.signature = method.signature;
    call.args = args;
    call.result = result;
    auto answer = Guard<JavaValue>(call.method, [&] { return runtime->Call(call); });
    if (!answer.Ok()) return answer;
    // The runtime promised the result kind; a wrong one is its failure, not ours to read.
    const JavaValue& v = answer.Get();
    // Void accepts any answer and String also accepts null. Null reads as Object, so it fits an
    // Object result too. An int 1 for a Boolean call does not fit and gives "isTablet answered int
    // 1 for a boolean result".
    const bool fits = result == JavaType::Void || (result == JavaType::String && v.IsNull()) || v.Type() == result;
    if (!fits)
        return JavaResult<JavaValue>::Failure(std::string(method.name) + " answered " + v.ToString() + " for a " +
                                              JavaTypeName(result) + " result");
    return answer;
}

void JavaBridge::PostMessage(std::string receiver, std::string method, std::string arg) {
    BridgeState& s = State();
    const std::lock_guard lock(s.queueMutex);
    s.queue.push_back({std::move(receiver), std::move(method), std::move(arg)});
}

std::size_t JavaBridge::PendingMessages() {
    BridgeState& s = State();
    const std::lock_guard lock(s.queueMutex);
    return s.queue.size();
}

std::size_t JavaBridge::DeliverMessages() {
    CRAYON_ASSERT_MAIN_THREAD("JavaBridge::DeliverMessages");
    std::vector<JavaMessage> batch;
    {
        BridgeState& s = State();
        const std::lock_guard lock(s.queueMutex);
        // Swapping under the lock and delivering after it lets a handler call PostMessage without
        // deadlock; its message lands in the emptied queue for the next round.
        batch.swap(s.queue);
    }
    std::size_t delivered = 0;
    for (const JavaMessage& m : batch) {
        SceneObject* receiver = FindSceneObject(m.receiver);
        if (!receiver) {
            ModuleLog::Warning("SDK message " + m.method + " for a missing scene object \"" + m.receiver +
                               "\" dropped");
            continue;
        }
        // Only handled messages count: of three, one with no receiver and one with no handler, the
        // result is 1.
        if (receiver->SendMessage(m.method, Value(m.arg))) {
            ++delivered;
        } else {
            ModuleLog::Warning("SDK message " + m.method + " to \"" + m.receiver + "\" has no handler; dropped");
        }
    }
    return delivered;
}

void JavaBridge::Frame() {
    // The hook runs before delivery, so messages it posts go out in the same frame. If it throws,
    // the queue is still delivered.
    if (JavaRuntime* runtime = Runtime()) {
        try {
            runtime->OnFrame();
        } catch (const std::exception& e) {
            ModuleLog::Error(std::string("SDK frame hook threw: ") + e.what());
        } catch (...) {
            ModuleLog::Error("SDK frame hook threw an unknown exception");
        }
    }
    DeliverMessages();
}

void JavaBridge::Reset() {
    BridgeState& s = State();
    // The stored engine is dereferenced only when it is the current one; otherwise it may be gone,
    // and its hook is just forgotten.
    if (s.hookedEngine && s.hookedEngine == Engine::Current()) s.hookedEngine->OnInput.Remove(s.hook);
    s.hookedEngine = nullptr;
    s.hook = 0;
    // Dropped before the lock is taken: if this destroys the runtime and its destructor posts a
    // message, that cannot deadlock, and the message is cleared below.
    s.runtime.reset();
    const std::lock_guard lock(s.queueMutex);
    s.queue.clear();
}

}  // namespace engine
