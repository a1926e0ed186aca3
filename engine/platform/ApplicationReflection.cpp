/*
 * Lists what scripts may read about the app, its platform and the screen. RegisterApplicationTypes
 * hands the type registry two enums as name and value pairs, then two classes, each with the
 * address of a reflect function that names its static getters. Those functions are local to this
 * source and reached only through the pointers passed there.
 */
#include "engine/platform/ApplicationReflection.h"

#include "engine/core/Reflector.h"
#include "engine/platform/Application.h"
#include "engine/platform/Screen.h"

namespace engine {
namespace {

void ReflectApplication(Reflector<Application>& r) {
    // Each entry ties a script name to the getter itself, not to a value read here.
    r.StaticProperty("platform", &Application::Platform, Access::ScriptRead)
        .StaticProperty("isEditor", &Application::IsEditor, Access::ScriptRead)
        .StaticProperty("isMobilePlatform", &Application::IsMobilePlatform, Access::ScriptRead)
        .StaticProperty("dataPath", &Application::DataPath, Access::ScriptRead)
        .StaticProperty("streamingAssetsPath", &Application::StreamingAssetsPath, Access::ScriptRead)
        .StaticProperty("persistentDataPath", &Application::PersistentDataPath, Access::ScriptRead)
        .StaticProperty("temporaryCachePath", &Application::TemporaryCachePath, Access::ScriptRead)
        .StaticProperty("internetReachability", &Application::InternetReachability, Access::ScriptRead)
        .StaticProperty("isFocused", &Application::IsFocused, Access::ScriptRead);
}

void ReflectScreen(Reflector<Screen>& r) {
    // Screen's setters and Reset are not listed, so this table gives scripts the three getters
    // alone.
    r.StaticProperty("width", &Screen::Width, Access::ScriptRead)
        .StaticProperty("height", &Screen::Height, Access::ScriptRead)
        .StaticProperty("dpi", &Screen::Dpi, Access::ScriptRead);
}

}  // namespace

void RegisterApplicationTypes() {
    // The strings are written by hand: renaming an enumerator leaves its string as it was, and a
    // new one has no entry until a pair is added.
    TypeRegistry::RegisterEnum<RuntimePlatform>("RuntimePlatform", {{"Desktop", RuntimePlatform::Desktop},
                                                                    {"Editor", RuntimePlatform::Editor},
                                                                    {"Android", RuntimePlatform::Android},
                                                                    {"IPhonePlayer", RuntimePlatform::IPhonePlayer}});
    TypeRegistry::RegisterEnum<NetworkReachability>("NetworkReachability",
                                                    {{"NotReachable", NetworkReachability::NotReachable},
                                                     {"ViaCarrier", NetworkReachability::ViaCarrier},
                                                     {"ViaLocalArea", NetworkReachability::ViaLocalArea}});
    TypeRegistry::Register<Application>("Application", &ReflectApplication);
    TypeRegistry::Register<Screen>("Screen", &ReflectScreen);
}

}  // namespace engine
