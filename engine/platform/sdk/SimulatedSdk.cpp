/*
 * Plays the Java side of an SDK: it hands out object ids, answers calls from a script, records
 * them and posts scripted messages later. An id comes from GetStaticObject, CurrentActivity or
 * NewObject. Call looks it up in m_objects, gets a result, for a kept instance from Answer, and on
 * success lets Schedule queue the callbacks tied to that call. The queue moves only in OnFrame,
 * which has to run once per frame for the delays to hold. Queued entries point into the script, so
 * it must stay unchanged after construction.
 */
#include "engine/platform/sdk/SimulatedSdk.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "engine/platform/sdk/JavaBridge.h"

namespace engine {
namespace {

constexpr const char* kString = "java.lang.String";
constexpr const char* kHashMap = "java.util.HashMap";

// Cuts at the last dot, so "a.B.c" gives "a.B". The result is a view into key and must not outlive
// it.
std::string_view ClassPart(std::string_view key) { return key.substr(0, key.rfind('.')); }

// The scripted JSON value as a result of the wanted kind.
JavaResult<JavaValue> Convert(const nlohmann::json& v, JavaType type, const std::string& key) {
    auto wrong = [&] {
        return JavaResult<JavaValue>::Failure("the SDK script answers " + v.dump() + " to " + key + ", which returns " +
                                              JavaTypeName(type));
    };
    switch (type) {
        // A void method ignores the scripted value, whatever its kind.
        case JavaType::Void: return JavaResult<JavaValue>::Success(JavaValue());
        case JavaType::Boolean:
            if (!v.is_boolean()) return wrong();
            return JavaResult<JavaValue>::Success(JavaValue(v.get<bool>()));
        case JavaType::Int:
            // The unsigned test has to come first: 18446744073709551615 read as long long gives
            // -1, which would pass the range test below. A value such as 3.0 is a float to the
            // library and is refused.
            if (!v.is_number_integer() || (v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX)) return wrong();
            if (v.get<long long>() < std::numeric_limits<std::int32_t>::min() ||
                v.get<long long>() > std::numeric_limits<std::int32_t>::max())
                return wrong();
            return JavaResult<JavaValue>::Success(JavaValue(static_cast<std::int32_t>(v.get<long long>())));
        case JavaType::Long:
            if (!v.is_number_integer() || (v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX)) return wrong();
            return JavaResult<JavaValue>::Success(JavaValue(static_cast<std::int64_t>(v.get<long long>())));
        case JavaType::Float:
            // Beyond a float's range the answer could not have come from Java.
            if (!v.is_number() || !(std::fabs(v.get<double>()) <= std::numeric_limits<float>::max())) return wrong();
            // Whole numbers are accepted as well, so 3 gives 3.0f, while 1e39 is past the float
            // limit of about 3.4e38 and does not get here.
            return JavaResult<JavaValue>::Success(JavaValue(static_cast<float>(v.get<double>())));
        case JavaType::String:
            if (v.is_null()) return JavaResult<JavaValue>::Success(JavaValue());
            if (!v.is_string()) return wrong();
            return JavaResult<JavaValue>::Success(JavaValue(v.get<std::string>()));
        // JSON cannot express a Java object, so a scripted value for an Object result is refused.
        case JavaType::Object: break;
    }
    return wrong();
}

// The answer for a method the script does not name. Void, String and Object share the null value.
JavaValue Default(JavaType type) {
    switch (type) {
        case JavaType::Boolean: return JavaValue(false);
        case JavaType::Int: return JavaValue(std::int32_t(0));
        case JavaType::Long: return JavaValue(std::int64_t(0));
        case JavaType::Float: return JavaValue(0.0f);
        default: return JavaValue();
    }
}

}  // namespace

std::string SdkCallRecord::ToString() const {
    std::string text = className + "." + method + "(";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) text += ", ";
        text += args[i];
    }
    return text + ") -> " + result;
}

// Callbacks without a "when" are queued at once, so their delay runs from the first OnFrame. An
// entry holds the address of its callback, so m_script.after must not grow or be replaced while
// entries wait. The loop reads m_script because the parameter has been moved from.
SimulatedSdk::SimulatedSdk(SdkScript script) : m_script(std::move(script)) {
    for (const SdkCallback& callback : m_script.after)
        if (callback.when.empty()) m_pending.push_back({&callback, callback.delayFrames});
}

std::shared_ptr<SimulatedSdk> SimulatedSdk::FromFile(const std::string& path, std::string& error) {
    // A folder opens like a file but reads as nothing.
    std::error_code folderCheck;
    std::ifstream in(path, std::ios::binary);
    // With an error_code, is_directory reports a path it cannot examine as not a folder instead of
    // throwing.
    if (!in || std::filesystem::is_directory(path, folderCheck)) {
        error = path + ": cannot be read";
        return nullptr;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // The view refers to a temporary string that lives until the call returns; the result owns its
    // texts, so nothing dangles afterwards.
    SdkScriptParse parsed = ParseSdkScript(text.str());
    if (!parsed.script) {
        error = path + " " + parsed.error;
        return nullptr;
    }
    // Only builds the object. Install is the function that also hands one to JavaBridge.
    return std::make_shared<SimulatedSdk>(std::move(*parsed.script));
}

std::shared_ptr<SimulatedSdk> SimulatedSdk::Install(SdkScript script) {
    auto sdk = std::make_shared<SimulatedSdk>(std::move(script));
    JavaBridge::Install(sdk);
    return sdk;
}

JavaObjectId SimulatedSdk::Add(SimObject object) {
    // Ids only grow, so an id kept after Release is found missing and cannot reach a newer object
    // by mistake.
    const JavaObjectId id = m_nextId++;
    m_objects.emplace(id, std::move(object));
    return id;
}

JavaResult<JavaObjectId> SimulatedSdk::GetStaticObject(std::string_view className, std::string_view field) {
    SdkCallRecord record;
    record.className = std::string(className);
    record.method = "<static " + std::string(field) + ">";
    // Failed lookups are recorded as well, so m_calls shows what was asked for and not just what
    // worked.
    auto fail = [&](std::string message) {
        record.failed = true;
        record.result = "failed: " + message;
        m_calls.push_back(record);
        return JavaResult<JavaObjectId>::Failure(std::move(message));
    };
    if (field != "instance") return fail("java.lang.NoSuchFieldError: " + std::string(field));
    if (m_script.strict) {
        // In strict mode a class exists only if the script names it, as the class part of a
        // "calls" key or of a "when". Otherwise any class name is accepted.
        bool known = false;
        for (const auto& [key, answers] : m_script.calls) known = known || ClassPart(key) == className;
        for (const SdkCallback& c : m_script.after) known = known || ClassPart(c.when) == className;
        if (!known) return fail("java.lang.ClassNotFoundException: " + std::string(className));
    }
    auto it = m_instances.find(className);
    // A class gets one instance, made on first use with created set to false: later lookups return
    // the same id, and Release leaves it alone.
    if (it == m_instances.end()) it = m_instances.emplace(std::string(className), Add({std::string(className), false, {}, {}})).first;
    record.result = std::string(className) + "#" + std::to_string(it->second);
    m_calls.push_back(std::move(record));
    return JavaResult<JavaObjectId>::Success(it->second);
}

// Shares m_instances with GetStaticObject, so both give the same id for the activity class. This
// lookup is not recorded and does not depend on strict.
JavaResult<JavaObjectId> SimulatedSdk::CurrentActivity() {
    auto it = m_instances.find(kActivityClass);
    if (it == m_instances.end()) it = m_instances.emplace(kActivityClass, Add({kActivityClass, false, {}, {}})).first;
    return JavaResult<JavaObjectId>::Success(it->second);
}

JavaResult<JavaObjectId> SimulatedSdk::NewObject(std::string_view className, std::span<const JavaValue> args) {
    SdkCallRecord record;
    record.className = std::string(className);
    record.method = "<init>";
    for (const JavaValue& a : args) {
        record.argTypes.push_back(TypeOf(a));
        record.args.push_back(Describe(a));
    }
    SimObject object{std::string(className), true, {}, {}};
    std::string problem;
    // Just the two types below can be built, whatever the script says. A String needs exactly one
    // argument that holds a plain string, and its text is copied into the object.
    if (className == kString) {
        if (args.size() != 1 || !args[0].Get<std::string>()) problem = "java.lang.String(String) takes one String";
        else object.text = *args[0].Get<std::string>();
    } else if (className == kHashMap) {
        if (!args.empty()) problem = "java.util.HashMap() takes no arguments here";
    } else {
        problem = "java.lang.ClassNotFoundException: " + std::string(className);
    }
    // An empty problem means success. Nothing has been added to m_objects at this point, so a
    // refused constructor uses up no id.
    if (!problem.empty()) {
        record.failed = true;
        record.result = "failed: " + problem;
        m_calls.push_back(std::move(record));
        return JavaResult<JavaObjectId>::Failure(problem);
    }
    const JavaObjectId id = Add(std::move(object));
    record.result = std::string(className) + "#" + std::to_string(id);
    m_calls.push_back(std::move(record));
    return JavaResult<JavaObjectId>::Success(id);
}

std::string SimulatedSdk::TypeOf(const JavaValue& value) const {
    if (value.IsNull()) return "null";
    if (value.Type() != JavaType::Object) return JavaTypeName(value.Type());
    const auto it = m_objects.find(value.ObjectId());
    // A released object's class is gone with its entry, so the general name stands in for it.
    return it == m_objects.end() ? std::string("Object") : it->second.className;
}

std::string SimulatedSdk::Describe(const JavaValue& value) const {
    if (value.Type() != JavaType::Object || value.IsNull()) return value.ToString();
    // The text is a snapshot: a HashMap is written out with the entries it holds now, so later
    // puts do not alter a call already recorded.
    const auto it = m_objects.find(value.ObjectId());
    if (it == m_objects.end()) return "released object #" + std::to_string(value.ObjectId());
    const SimObject& o = it->second;
    if (o.className == kString) return "java.lang.String \"" + o.text + "\"";
    if (o.className == kHashMap) {
        std::string text = "java.util.HashMap{";
        for (std::size_t i = 0; i < o.entries.size(); ++i) {
            if (i) text += ", ";
            text += o.entries[i].first + "=" + o.entries[i].second;
        }
        return text + "}";
    }
    return o.className + "#" + std::to_string(value.ObjectId());
}

JavaResult<JavaValue> SimulatedSdk::Answer(const JavaCall& call, const std::string& key) {
    const auto rule = m_script.calls.find(key);
    if (rule == m_script.calls.end()) {
        if (m_script.strict) return JavaResult<JavaValue>::Failure("java.lang.NoSuchMethodError: " + key);
        return JavaResult<JavaValue>::Success(Default(call.result));
    }
    std::size_t& index = m_answerIndex[key];
    // The last answer repeats. With [false, true] the positions 0, 1 and 2 become 0, 1 and min(2,
    // 1) = 1, giving false, true, true. The list must not be empty, which a script built in code
    // has to respect as well.
    const SdkAnswer& answer = rule->second[std::min(index, rule->second.size() - 1)];
    // Moves on before the answer is judged, so a failure or a value of the wrong kind uses up its
    // turn too.
    ++index;
    if (answer.failure) return JavaResult<JavaValue>::Failure(*answer.failure);
    return Convert(answer.value, call.result, key);
}

JavaResult<JavaValue> SimulatedSdk::Call(const JavaCall& call) {
    SdkCallRecord record;
    const auto self = m_objects.find(call.self);
    // The class comes from the stored object, and call.className serves only when the id is
    // unknown. The script is therefore searched under the object's own class.
    record.className = self == m_objects.end() ? std::string(call.className) : self->second.className;
    record.method = std::string(call.method);
    record.signature = std::string(call.signature);
    for (const JavaValue& a : call.args) {
        record.argTypes.push_back(TypeOf(a));
        record.args.push_back(Describe(a));
    }
    JavaResult<JavaValue> result = JavaResult<JavaValue>::Failure("unreached");
    if (self == m_objects.end()) {
        result = JavaResult<JavaValue>::Failure("the object was released");
    } else if (self->second.className == kHashMap && call.method == "put") {
        // A put needs no script rule. It is handled ahead of the created test below, which would
        // refuse it as a missing method.
        if (call.args.size() != 2) {
            result = JavaResult<JavaValue>::Failure("java.util.HashMap.put takes two arguments");
        } else {
            auto text = [&](const JavaValue& v) -> std::string {
                // A plain string is used directly. For an object its text is looked up in the
                // table, and an id that is not there gives "null".
                if (const auto* s = v.Get<std::string>()) return *s;
                const auto it = m_objects.find(v.ObjectId());
                return it == m_objects.end() ? std::string("null") : it->second.text;
            };
            // The entry holds copies of the texts, so it stays complete when the key and value
            // objects are released.
            self->second.entries.emplace_back(text(call.args[0]), text(call.args[1]));
            result = JavaResult<JavaValue>::Success(JavaValue());
        }
    } else if (self->second.created) {
        // The script answers only for kept instances; objects built by NewObject have no other
        // methods than the put above.
        result = JavaResult<JavaValue>::Failure("java.lang.NoSuchMethodError: " + record.Key());
    } else {
        result = Answer(call, record.Key());
    }
    if (result.Ok()) {
        record.result = call.result == JavaType::Void ? std::string("void") : result.Get().ToString();
        // Reached only on success, so a failed call queues no callback.
        Schedule(record.Key());
    } else {
        record.failed = true;
        record.result = "failed: " + result.Error();
    }
    m_calls.push_back(std::move(record));
    return result;
}

// One call can start several callbacks, which are queued in script order. Repeated calls queue
// them again, each time with the full delay.
void SimulatedSdk::Schedule(std::string_view key) {
    for (const SdkCallback& callback : m_script.after)
        if (callback.when == key) m_pending.push_back({&callback, callback.delayFrames});
}

std::string SimulatedSdk::ClassOf(JavaObjectId object) {
    const auto it = m_objects.find(object);
    return it == m_objects.end() ? std::string() : it->second.className;
}

void SimulatedSdk::Release(JavaObjectId object) {
    // An id that is unknown or already released is ignored.
    const auto it = m_objects.find(object);
    // The kept instances stay: the class's static field still holds them.
    if (it != m_objects.end() && it->second.created) m_objects.erase(it);
}

void SimulatedSdk::OnFrame() {
    std::vector<Pending> later;
    for (const Pending& p : m_pending) {
        // Example: a delay of 3 is lowered to 2, 1 and 0 in three frames and posted in the fourth,
        // while a delay of 0 is posted in the next frame. Entries due together go out in queue
        // order.
        if (p.framesLeft <= 0) JavaBridge::PostMessage(p.callback->to, p.callback->method, p.callback->arg);
        else later.push_back({p.callback, p.framesLeft - 1});
    }
    m_pending = std::move(later);
}

std::vector<SdkCallRecord> SimulatedSdk::CallsTo(std::string_view key) const {
    std::vector<SdkCallRecord> found;
    // A leading dot leaves the class open: ".showAd" finds that method in any class, and ".<init>"
    // finds constructor calls. Matches are copied in the order the calls were made.
    const bool anyClass = !key.empty() && key.front() == '.';
    for (const SdkCallRecord& r : m_calls) {
        if (anyClass ? ("." + r.method) == key : r.Key() == key) found.push_back(r);
    }
    return found;
}

// Counts what NewObject made and Release has not yet removed. Kept instances are left out, so code
// that releases all it creates brings this back to 0.
std::size_t SimulatedSdk::LiveCreatedObjects() const {
    std::size_t n = 0;
    for (const auto& [id, o] : m_objects) n += o.created ? 1 : 0;
    return n;
}

}  // namespace engine
