/*
 * Describes three classes to the type registry so that scripts can reach them: a configuration
 * record, a set of application constants with mode flags, and a key-value store. Each Reflect
 * function fills a Reflector with names and accessors, and RegisterShellTypes hands those
 * functions to the registry. Lambdas stand in where a C++ result has to be converted first.
 * Optional lists and text go through OptionalList and OptionalValue, which turn a missing result
 * into a default Value, while numbers go through StoredNumber, which throws instead.
 */
#include "shell/ShellTypes.h"

#include <optional>
#include <stdexcept>

#include "engine/core/Reflector.h"
#include "shell/AppConst.h"
#include "shell/Config.h"
#include "shell/SQLite.h"

namespace {

using engine::Access;
using engine::Overload;
using engine::Reflector;
using engine::Value;
using LuaFramework::AppConst;
using LuaFramework::Config;
using SQLiteExtension::SQLite;

// Keeps a missing list apart from an empty one: nullopt gives a default Value, while a list
// without elements gives a Value holding an empty list. Elements keep their order, and T has to be
// a type that Value can be built from.
template <typename T>
Value OptionalList(const std::optional<std::vector<T>>& list) {
    if (!list) return Value();
    Value::List items;
    items.reserve(list->size());
    for (const T& item : *list) items.emplace_back(item);
    return Value(std::move(items));
}

template <typename T>
Value OptionalValue(const std::optional<T>& value) {
    // The test is on the optional, not on its content, so an empty string that is present still
    // becomes a Value of its own.
    return value ? Value(*value) : Value();
}

// Every entry is read-only for scripts. The two sub-app lists are optionals, so they are
// properties that convert on reading instead of plain fields.
void ReflectConfig(Reflector<Config>& r) {
    r.Field("wrapVersion", &Config::wrapVersion, Access::ScriptRead)
        .Field("resVersion", &Config::resVersion, Access::ScriptRead)
        .Field("prelaunch", &Config::prelaunch, Access::ScriptRead)
        .Field("testLocalUrl", &Config::testLocalUrl, Access::ScriptRead)
        .Field("iosLocalPro", &Config::iosLocalPro, Access::ScriptRead)
        .Field("androidLocalPro", &Config::androidLocalPro, Access::ScriptRead)
        .Property("subappName", [](const Config& c) { return OptionalList(c.subappName); }, Access::ScriptRead)
        .Property("subappVersion", [](const Config& c) { return OptionalList(c.subappVersion); }, Access::ScriptRead);
}

// UpdateMode and DebugMode are the entries registered with Access::Script; the other fields and
// properties use ScriptRead.
void ReflectAppConst(Reflector<AppConst>& r) {
    r.Constructor<>()
        .StaticMethod("SetConfig", &AppConst::SetConfig)
        .StaticMethod("Is64bit", &AppConst::Is64bit)
        .StaticMethod("getIosLocalPro", &AppConst::getIosLocalPro)
        .StaticMethod("getAndroidLocalPro", &AppConst::getAndroidLocalPro)
        .StaticMethod("getAllSubAppName", [] { return OptionalList(AppConst::getAllSubAppName()); })
        .StaticMethod("getAllSubAppVersion", [] { return OptionalList(AppConst::getAllSubAppVersion()); })
        .StaticMethod("getSubAppVersion", &AppConst::getSubAppVersion)
        .StaticProperty("appKey", [] { return std::string(AppConst::appKey); }, Access::ScriptRead)
        .StaticProperty("LuaTempDir", [] { return std::string(AppConst::LuaTempDir); }, Access::ScriptRead)
        .StaticProperty("ExtName", [] { return std::string(AppConst::ExtName); }, Access::ScriptRead)
        .StaticProperty("AssetDir", [] { return std::string(AppConst::AssetDir); }, Access::ScriptRead)
        .StaticField("UpdateMode", &AppConst::UpdateMode, Access::Script)
        .StaticField("DebugMode", &AppConst::DebugMode, Access::Script)
        .StaticProperty("config", [] { return AppConst::config(); }, Access::ScriptRead)
        .StaticProperty("wrapVersion", &AppConst::wrapVersion, Access::ScriptRead)
        .StaticProperty("resVersion", &AppConst::resVersion, Access::ScriptRead)
        .StaticProperty("isPrelaunch", &AppConst::isPrelaunch, Access::ScriptRead)
        .StaticProperty("LuaBundleMode", [] { return AppConst::LuaBundleMode; }, Access::ScriptRead);
}

// A typed read whose stored text is no number of its type (or a NULL row)
// fails in the script that asked: nil would pass for a stored value.
template <typename T>
T StoredNumber(const std::optional<T>& value, std::string_view table, std::string_view key) {
    // A stored 0 passes, since only an empty optional throws. The string_views are turned into
    // std::string because the message is built with operator+.
    if (!value)
        throw std::runtime_error("the value of \"" + std::string(key) + "\" in table \"" + std::string(table) +
                                 "\" is not a number of that type");
    return *value;
}

// Lua numbers are doubles: whole ones are stored through the 64-bit
// integer overload (the same text as the 32-bit one), others through the
// double one. A NULL row read as text is nil.
void ReflectSQLite(Reflector<SQLite>& r) {
    using Table = std::string_view;
    // Instance hands out the address of the store, so scripts work on that object and not on a
    // copy. SetValue and GetValue are registered four times each under one name, told apart by the
    // last parameter; Overload is needed because the bare member name is ambiguous. The bool
    // GetValue returns a plain bool and so needs no wrapper.
    r.StaticProperty("Instance", [] { return &SQLite::Instance(); }, Access::ScriptRead)
        .Method("Open", &SQLite::Open)
        .Method("CreateTable", &SQLite::CreateTable)
        .Method("DeleteTable", &SQLite::DeleteTable)
        .Method("ContainKey", &SQLite::ContainKey)
        .Method("Delete", &SQLite::Delete)
        .Method("SetValue", Overload<bool(Table, Table, std::string_view)>(&SQLite::SetValue))
        .Method("SetValue", Overload<bool(Table, Table, std::int64_t)>(&SQLite::SetValue))
        .Method("SetValue", Overload<bool(Table, Table, double)>(&SQLite::SetValue))
        .Method("SetValue", Overload<bool(Table, Table, bool)>(&SQLite::SetValue))
        .Method("GetValue",
                [](SQLite& db, Table t, Table k, std::string_view d) { return OptionalValue(db.GetValue(t, k, d)); })
        .Method("GetValue",
                [](SQLite& db, Table t, Table k, std::int64_t d) { return StoredNumber(db.GetValue(t, k, d), t, k); })
        .Method("GetValue", [](SQLite& db, Table t, Table k, double d) { return StoredNumber(db.GetValue(t, k, d), t, k); })
        .Method("GetValue", Overload<bool(Table, Table, bool)>(&SQLite::GetValue))
        .Method("CloseDB", &SQLite::CloseDB);
}

}  // namespace

// Keeps no state of its own, so the header's promise about repeated calls rests on Register.
void RegisterShellTypes() {
    engine::TypeRegistry::Register<Config>("LuaFramework.Config", &ReflectConfig);
    engine::TypeRegistry::Register<AppConst>("LuaFramework.AppConst", &ReflectAppConst);
    engine::TypeRegistry::Register<SQLite>("SQLiteExtension.SQLite", &ReflectSQLite);
}
