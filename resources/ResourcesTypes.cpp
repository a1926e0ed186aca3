/*
 * Describes the C++ helpers Util, CSV and MathUtil to the type registry so that scripts can call
 * them by name. The three Reflect functions hold the member lists, and RegisterResourcesTypes
 * hands them over as callbacks, then adds the Lua-only functions and the manager classes. Where a
 * C++ signature does not suit a script, a lambda adapts it, turning missing results into an empty
 * Value and nested vectors into nested lists.
 */
#include "resources/ResourcesTypes.h"

#include "engine/core/Reflector.h"
#include "engine/render/Font.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Texture2D.h"
#include "resources/CSV.h"
#include "resources/MathUtil.h"
#include "resources/Util.h"
#include "resources/Util_lua.h"

using engine::Access;
using engine::Overload;
using engine::Reflector;
using engine::TypeRegistry;
using engine::Value;

namespace {

using LuaFramework::Util;
using engine::SceneObject;
using engine::Transform;

// A name listed twice, such as Child or WriteBytes, offers one entry per signature; the Overload
// wrapper is needed since &Util::Child alone does not say which function is meant. Hooks for the
// C++ side, such as SetScriptHost, SeedRandom and Reset, are not bound here.
void ReflectUtil(Reflector<Util>& r) {
    r.Constructor<>()
        .StaticMethod("Int", &Util::Int)
        .StaticMethod("Float", &Util::Float)
        .StaticMethod("Long", &Util::Long)
        .StaticMethod("RandomInt", &Util::RandomInt)
        .StaticMethod("Random", &Util::Random)
        .StaticMethod("Uid", &Util::Uid)
        .StaticMethod("GUID", &Util::GUID)
        .StaticMethod("GetTimeString", &Util::GetTimeString)
        .StaticMethod("Child", Overload<SceneObject*(SceneObject*, std::string_view)>(&Util::Child))
        .StaticMethod("Child", Overload<SceneObject*(Transform*, std::string_view)>(&Util::Child))
        .StaticMethod("Peer", Overload<SceneObject*(SceneObject*, std::string_view)>(&Util::Peer))
        .StaticMethod("Peer", Overload<SceneObject*(Transform*, std::string_view)>(&Util::Peer))
        .StaticMethod("Enable", &Util::Enable)
        .StaticMethod("md5", &Util::md5)
        .StaticMethod("md5file", &Util::md5file)
        .StaticMethod("HaveDirectory", &Util::HaveDirectory)
        .StaticMethod("DeleteDirectory", &Util::DeleteDirectory)
        .StaticMethod("DeleteFile", &Util::DeleteFile)
        .StaticMethod("ClearChild", &Util::ClearChild)
        .StaticMethod("ClearMemory", &Util::ClearMemory)
        .StaticMethod("GetRelativePath", &Util::GetRelativePath)
        .StaticMethod("GetFileText", &Util::GetFileText)
        .StaticMethod("RenderTextureToTexture2D", &Util::RenderTextureToTexture2D)
        .StaticMethod("WriteBytes", &Util::WriteBytes)
        // Scripts hold bytes as Lua strings.
        .StaticMethod("WriteBytes",
                      [](const std::string& path, std::string_view bytes) {
                          // The view carries its length, so zero bytes inside the Lua string are
                          // written too.
                          Util::WriteBytes(path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
                      })
        .StaticMethod("SaveRenderTexture", &Util::SaveRenderTexture)
        .StaticMethod("SaveTexture2D", &Util::SaveTexture2D)
        .StaticMethod("IsMobile", &Util::IsMobile)
        .StaticMethod("IsAndroid", &Util::IsAndroid)
        .StaticMethod("IsIOS", &Util::IsIOS)
        .StaticMethod("IsEditor", &Util::IsEditor)
        .StaticMethod("AppContentPath", &Util::AppContentPath)
        .StaticMethod("Log", &Util::Log)
        .StaticMethod("LogWarning", &Util::LogWarning)
        .StaticMethod("LogError", &Util::LogError)
        .StaticMethod("CheckRuntimeFile", &Util::CheckRuntimeFile)
        .StaticMethod("CheckEnvironment", &Util::CheckEnvironment)
        .StaticMethod("ClearAllEvents", &Util::ClearAllEvents)
        .StaticMethod("ClearEvents", &Util::ClearEvents)
        .StaticMethod("SendCanShowInterstitialAd", &Util::SendCanShowInterstitialAd)
        .StaticMethod("LoadTexture2D", &Util::LoadTexture2D)
        .StaticMethod("GetDefaultFont", &Util::GetDefaultFont)
        // Nothing (nil) when the file is in neither place.
        .StaticMethod("LoadFileString",
                      [](const std::string& relativePath) -> Value {
                          auto text = Util::LoadFileString(relativePath);
                          // An empty file still gives an empty text here, so a script can tell it
                          // from a missing one.
                          return text ? Value(std::move(*text)) : Value();
                      })
        .StaticMethod("RenderTextureCaptureRemoveWeirdOutline", &Util::RenderTextureCaptureRemoveWeirdOutline)
        .StaticProperty("DataPath", &Util::DataPath, Access::ScriptRead);
}

void ReflectCSV(Reflector<LuaFramework::CSV>& r) {
    // Takes a Value rather than a string so that the kind can be tested here: a number, for
    // example, gives nothing and is not converted to text.
    r.Constructor<>().StaticMethod("Decode", [](const Value& text) -> Value {
        // Nothing for no text.
        if (!text.Is(engine::ValueKind::Text)) return Value();
        Value::List rows;
        // The fields are moved out of Decode's result, which is not used again. Two rows of three
        // fields become a list of two lists with three texts in them.
        for (auto& row : LuaFramework::CSV::Decode(text.AsText())) {
            Value::List fields;
            fields.reserve(row.size());
            for (auto& field : row) fields.emplace_back(std::move(field));
            rows.emplace_back(std::move(fields));
        }
        return Value(std::move(rows));
    });
}

void ReflectMathUtil(Reflector<MathUtil>& r) {
    // A script has no reference to a rectangle: FlipNegative gives the flipped copy.
    r.Constructor<>().StaticMethod("Intersect", &MathUtil::Intersect).StaticMethod("FlipNegative", &MathUtil::Flipped);
}

}  // namespace

// The quoted names are the registered ones: Util carries its namespace, while CSV is registered
// without it although the C++ class is in LuaFramework.
void RegisterResourcesTypes() {
    TypeRegistry::Register<Util>("LuaFramework.Util", &ReflectUtil);
    TypeRegistry::Register<LuaFramework::CSV>("CSV", &ReflectCSV);
    TypeRegistry::Register<MathUtil>("MathUtil", &ReflectMathUtil);
    LuaFramework::RegisterUtilLuaFunctions();
    RegisterResourceManagerTypes();
}
