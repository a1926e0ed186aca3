#pragma once
// What the app knows about the machine it runs on: the platform (chosen by
// the device profile, so the Android and iOS paths run on a desktop), the
// folders it reads and writes, the system language, internet reachability,
// and focus/pause notifications.
//
// Everything is configurable so tests can point the folders at temporary
// directories and pretend to be a phone without network. State is
// process-wide; Reset() brings back the defaults.

#include <optional>
#include <string>
#include <string_view>

#include "engine/signal/Event.h"

namespace engine {

enum class RuntimePlatform { Desktop, Editor, Android, IPhonePlayer };

// The profile given with `--device`.
enum class DeviceProfile { Desktop, Editor, Android, Ios };

enum class NetworkReachability { NotReachable, ViaCarrier, ViaLocalArea };

enum class SystemLanguage {
    Unknown,
    Arabic,
    Chinese,
    ChineseSimplified,
    ChineseTraditional,
    Czech,
    Danish,
    Dutch,
    English,
    Finnish,
    French,
    German,
    Greek,
    Hebrew,
    Hungarian,
    Indonesian,
    Italian,
    Japanese,
    Korean,
    Norwegian,
    Polish,
    Portuguese,
    Romanian,
    Russian,
    Spanish,
    Swedish,
    Thai,
    Turkish,
    Ukrainian,
    Vietnamese,
};

const char* RuntimePlatformName(RuntimePlatform platform);
const char* DeviceProfileName(DeviceProfile profile);
const char* NetworkReachabilityName(NetworkReachability reachability);
// The language's name as scripts and the shell compare it ("ChineseSimplified").
const char* SystemLanguageName(SystemLanguage language);

// "android", "ios", "desktop", "editor" (as on the command line).
std::optional<DeviceProfile> ParseDeviceProfile(std::string_view text);

// A POSIX locale name ("zh_CN.UTF-8", "pt_BR", "C") to a language. An empty
// name and the C/POSIX locales read as English.
SystemLanguage LanguageFromLocale(std::string_view locale);

class Application {
public:
    static DeviceProfile GetDeviceProfile();
    static void SetDeviceProfile(DeviceProfile profile);

    static RuntimePlatform Platform();
    static bool IsEditor();
    // Android or iOS.
    static bool IsMobilePlatform();

    // Application data folder: where the app's own files sit (by default the
    // folder of the executable).
    static std::string DataPath();
    static void SetDataPath(std::string path);

    // Package content folder, read-only (by default DataPath() + "/StreamingAssets").
    static std::string StreamingAssetsPath();
    static void SetStreamingAssetsPath(std::string path);

    // Writable data folder that survives restarts; created when first asked for.
    // Default: $XDG_DATA_HOME/crayonbox, else ~/.local/share/crayonbox.
    static std::string PersistentDataPath();
    static void SetPersistentDataPath(std::string path);

    // Writable cache folder the system may clear; created when first asked for.
    // Default: /tmp/crayonbox-<uid> ($TMPDIR instead of /tmp when set); a
    // folder of that name that is not ours, or a link, is not used.
    static std::string TemporaryCachePath();
    static void SetTemporaryCachePath(std::string path);

    // From LC_ALL, LC_MESSAGES or LANG (the first one set) unless set here.
    static SystemLanguage GetSystemLanguage();
    static void SetSystemLanguage(SystemLanguage language);

    static NetworkReachability InternetReachability();
    static void SetInternetReachability(NetworkReachability reachability);

    static bool IsFocused();
    static bool IsPaused();
    // Called by the window (or a test, or the simulated SDK) when the state
    // changes; raises the matching event only on a real change.
    static void NotifyFocus(bool focused);
    static void NotifyPause(bool paused);
    // Raised with the new focus flag / pause flag.
    static Event<bool>& FocusChanged();
    static Event<bool>& PauseChanged();

    // Back to the defaults (profile, folders, language, reachability, focus,
    // pause); listeners of the two events are kept.
    static void Reset();
};

}  // namespace engine
