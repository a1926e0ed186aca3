/*
 * Keeps one process-wide record of platform facts behind a mutex and serves it through static
 * getters and setters. Folders and language left unset are worked out on request, and the two
 * writable folders are also created then, with ready flags that let later calls skip the disk
 * work. Folder creation, which may log, and the focus and pause events run after the lock is
 * released, because listeners may call back into the getters and the mutex is not recursive. Reset
 * restores the defaults and is registered with ProcessState.
 */
#include "engine/platform/Application.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "engine/log/Log.h"
#include "engine/log/ModuleLog.h"
#include "engine/log/ProcessState.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// Fields are read and written with mutex held. An empty path means "not chosen", so passing an
// empty string to a path setter goes back to the default.
struct State {
    std::mutex mutex;
    DeviceProfile profile = DeviceProfile::Desktop;
    std::string dataPath;
    std::string streamingAssetsPath;
    std::string persistentDataPath;
    std::string temporaryCachePath;
    // Folders already created (or found) once; cleared when a path changes.
    bool persistentReady = false;
    // When true, temporaryCachePath holds the final path, which may differ from the preferred
    // default.
    bool cacheReady = false;
    // Empty until first asked for or set; after that the environment is not read again until
    // Reset.
    std::optional<SystemLanguage> language;
    NetworkReachability reachability = NetworkReachability::ViaLocalArea;
    bool focused = true;
    bool paused = false;
};

// A function-local static is built on first use, so this also works during the start-up of other
// static objects.
State& GetState() {
    static State state;
    return state;
}

// Lives outside State, so Reset does not touch its listeners and raising it needs no lock on the
// state.
Event<bool>& FocusEvent() {
    static Event<bool> event;
    return event;
}

Event<bool>& PauseEvent() {
    static Event<bool> event;
    return event;
}

// Follows the Linux link to the running program; if that cannot be read, the current working
// directory stands in.
std::string ExecutableFolder() {
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error) return fs::current_path(error).string();
    return exe.parent_path().string();
}

std::string DefaultPersistentDataPath() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // The XDG rules ignore a relative value.
    if (xdg && xdg[0] == '/') return (fs::path(xdg) / "crayonbox").string();
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return (fs::path(home) / ".local/share/crayonbox").string();
    // Without a usable home, the user id in the name keeps the folders of different users apart.
    return (fs::temp_directory_path() / ("crayonbox-data-" + std::to_string(getuid()))).string();
}

// /tmp unless TMPDIR says otherwise.
std::string DefaultTemporaryCachePath() {
    // The error_code overload reports an unusable TMPDIR instead of throwing, and /tmp then takes
    // over.
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    return (base / ("crayonbox-" + std::to_string(getuid()))).string();
}

// Creates missing parents as well, and an existing folder is no error. A failure is only logged,
// so the caller carries on with the path.
void EnsureFolder(const std::string& path) {
    std::error_code error;
    fs::create_directories(path, error);
    if (error) ModuleLog::Warning("cannot create folder " + path + ": " + error.message());
}

// The default cache folder has a predictable name in a shared /tmp: only use
// it when it is a real folder of ours, so nobody can plant it for us.
bool IsPrivateFolder(const std::string& path) {
    // Creating first and inspecting only on EEXIST leaves no gap between a check and the creation.
    // Mode 0700 shuts out other users. mkdir makes one level only, so a missing parent gives
    // false.
    if (mkdir(path.c_str(), 0700) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat info {};
    // lstat describes the name itself, not what it points to, so a symbolic link fails the S_ISDIR
    // test below.
    if (lstat(path.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == getuid();
}

std::string MakePrivateCacheFolder(const std::string& preferred) {
    if (IsPrivateFolder(preferred)) return preferred;
    std::string pattern = preferred + "-XXXXXX";
    // mkdtemp replaces the six X's in the string's own buffer, so pattern holds the real name
    // afterwards, such as crayonbox-1000-a1B2c3. The folder is open to its owner only.
    if (mkdtemp(pattern.data()) != nullptr) {
        ModuleLog::Warning(preferred + " is not a private folder; using " + pattern);
        return pattern;
    }
    ModuleLog::Warning("cannot create a cache folder next to " + preferred);
    return preferred;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    // tolower is undefined for negative values other than EOF, which a plain char above 127 can
    // be, hence the cast to unsigned char.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

const char* RuntimePlatformName(RuntimePlatform platform) {
    switch (platform) {
        case RuntimePlatform::Desktop: return "Desktop";
        case RuntimePlatform::Editor: return "Editor";
        case RuntimePlatform::Android: return "Android";
        case RuntimePlatform::IPhonePlayer: return "IPhonePlayer";
    }
    // Reached only by a value outside the enum; the switch has no default, so compilers can warn
    // about a missing case.
    return "Desktop";
}

// ParseDeviceProfile compares lower-cased input with these names, so they must stay lower case.
const char* DeviceProfileName(DeviceProfile profile) {
    switch (profile) {
        case DeviceProfile::Desktop: return "desktop";
        case DeviceProfile::Editor: return "editor";
        case DeviceProfile::Android: return "android";
        case DeviceProfile::Ios: return "ios";
    }
    return "desktop";
}

const char* NetworkReachabilityName(NetworkReachability reachability) {
    switch (reachability) {
        case NetworkReachability::NotReachable: return "NotReachable";
        case NetworkReachability::ViaCarrier: return "ViaCarrier";
        case NetworkReachability::ViaLocalArea: return "ViaLocalArea";
    }
    return "NotReachable";
}

namespace {

struct LanguageEntry {
    SystemLanguage language;
    const char* name;
    const char* code;  // ISO 639-1, as in locale names
};

// The size must match the number of rows: a larger one would add rows with null pointers, which
// LanguageFromLocale would dereference. Rows with an empty code can be looked up by name but are
// skipped when matching a locale.
constexpr std::array<LanguageEntry, 30> kLanguages{{
    {SystemLanguage::Unknown, "Unknown", ""},
    {SystemLanguage::Arabic, "Arabic", "ar"},
    {SystemLanguage::Chinese, "Chinese", "zh"},
    {SystemLanguage::ChineseSimplified, "ChineseSimplified", ""},
    {SystemLanguage::ChineseTraditional, "ChineseTraditional", ""},
    {SystemLanguage::Czech, "Czech", "cs"},
    {SystemLanguage::Danish, "Danish", "da"},
    {SystemLanguage::Dutch, "Dutch", "nl"},
    {SystemLanguage::English, "English", "en"},
    {SystemLanguage::Finnish, "Finnish", "fi"},
    {SystemLanguage::French, "French", "fr"},
    {SystemLanguage::German, "German", "de"},
    {SystemLanguage::Greek, "Greek", "el"},
    {SystemLanguage::Hebrew, "Hebrew", "he"},
    {SystemLanguage::Hungarian, "Hungarian", "hu"},
    {SystemLanguage::Indonesian, "Indonesian", "id"},
    {SystemLanguage::Italian, "Italian", "it"},
    {SystemLanguage::Japanese, "Japanese", "ja"},
    {SystemLanguage::Korean, "Korean", "ko"},
    {SystemLanguage::Norwegian, "Norwegian", "nb"},
    {SystemLanguage::Polish, "Polish", "pl"},
    {SystemLanguage::Portuguese, "Portuguese", "pt"},
    {SystemLanguage::Romanian, "Romanian", "ro"},
    {SystemLanguage::Russian, "Russian", "ru"},
    {SystemLanguage::Spanish, "Spanish", "es"},
    {SystemLanguage::Swedish, "Swedish", "sv"},
    {SystemLanguage::Thai, "Thai", "th"},
    {SystemLanguage::Turkish, "Turkish", "tr"},
    {SystemLanguage::Ukrainian, "Ukrainian", "uk"},
    {SystemLanguage::Vietnamese, "Vietnamese", "vi"},
}};

}  // namespace

const char* SystemLanguageName(SystemLanguage language) {
    for (const auto& entry : kLanguages) {
        if (entry.language == language) return entry.name;
    }
    return "Unknown";
}

// Ignores case, so "Android" and "android" both match; unknown text gives nullopt. A new profile
// has to be added to this list as well as to DeviceProfileName.
std::optional<DeviceProfile> ParseDeviceProfile(std::string_view text) {
    const std::string lower = Lower(text);
    for (DeviceProfile profile :
         {DeviceProfile::Desktop, DeviceProfile::Editor, DeviceProfile::Android, DeviceProfile::Ios}) {
        if (lower == DeviceProfileName(profile)) return profile;
    }
    return std::nullopt;
}

SystemLanguage LanguageFromLocale(std::string_view locale) {
    // "language[_territory][.codeset][@modifier]"
    std::string_view rest = locale.substr(0, locale.find_first_of(".@"));
    // "pt_BR.UTF-8" has already lost its codeset, so language becomes "pt" and territory "br".
    // Both "_" and "-" separate them, so "pt-BR" reads the same.
    const std::string language = Lower(rest.substr(0, rest.find_first_of("_-")));
    const std::string territory =
        rest.find_first_of("_-") == std::string_view::npos ? "" : Lower(rest.substr(rest.find_first_of("_-") + 1));
    if (language.empty() || language == "c" || language == "posix") return SystemLanguage::English;
    // The table has one "zh" row, so the script is chosen here from the territory: "zh_TW" is
    // Traditional, "zh_SG" Simplified, and plain "zh" stays Chinese.
    if (language == "zh") {
        if (territory == "cn" || territory == "sg" || territory == "hans") return SystemLanguage::ChineseSimplified;
        if (territory == "tw" || territory == "hk" || territory == "mo" || territory == "hant") {
            return SystemLanguage::ChineseTraditional;
        }
        return SystemLanguage::Chinese;
    }
    // The table lists Norwegian only as "nb", so the general code and Nynorsk are mapped by hand.
    if (language == "no" || language == "nn") return SystemLanguage::Norwegian;
    // "iw" and "in" are the older codes for Hebrew and Indonesian, which the table lists as "he"
    // and "id".
    if (language == "iw") return SystemLanguage::Hebrew;
    if (language == "in") return SystemLanguage::Indonesian;
    for (const auto& entry : kLanguages) {
        if (entry.code[0] != '\0' && language == entry.code) return entry.language;
    }
    return SystemLanguage::Unknown;
}

DeviceProfile Application::GetDeviceProfile() {
    auto& state = GetState();
    std::lock_guard lock(state.mutex);
    return state.profile;
}

void Application::SetDeviceProfile(DeviceProfile profile) {
    auto& state = GetState();
    std::lock_guard lock(state.mutex);
    state.profile = profile;
}

// Derived from the profile on each call, so a profile change shows at once. Takes the state lock
// through GetDeviceProfile, so it must not be called with the lock held.
RuntimePlatform Application::Platform() {
    switch (GetDeviceProfile()) {
        case DeviceProfile::Desktop: return RuntimePlatform::Desktop;
        case DeviceProfile::Editor: return RuntimePlatform::Editor;
        case DeviceProfile::Android: return RuntimePlatform::Android;
        case DeviceProfile::Ios: return RuntimePlatform::IPhonePlayer;
    }
    return RuntimePlatform::Desktop;
}

bool Application::IsEditor() { return Platform() == RuntimePlatform::Editor; }

bool Application::IsMobilePlatform() {
    const RuntimePlatform platform = Platform();
    return platform == RuntimePlatform::Android || platform == RuntimePlatform::IPhonePlayer;
}

std::string Application::DataPath() {
    auto& state = GetState();
    std::lock_guard lock(state.mutex);
    // The default is stored on first use, so later calls return the same folder until it is set or
    // reset.
    if (state.dataPath.empty()) state.dataPath = ExecutableFolder();
    return state.dataPath;
}

void Application::SetDataPath(std::string path) {
    auto& state = GetState();
    std::lock_guard lock(state.mutex);
    state.dataPath = std::move(path);
}

std::string Application::StreamingAssetsPath() {
    {
        // This block ends the lock before DataPath() below takes the same mutex; holding it across
        // that call would deadlock.
        auto& state = GetState();
        std::lock_guard lock(state.mutex);
        if (!state.streamingAssetsPath.empty()) return state.streamingAssetsPath;
    }
    // Not stored, so a later SetDataPath moves this folder along with it.
    return (fs::path(DataPath()) / "StreamingAssets").string();
}

void Application::SetStreamingAssetsPath(std::string path) {
    auto& state = GetState();
    std::lock_guard lock(state.mutex);
    state.streamingAssetsPath = std::move(path);
}

std::string Application::PersistentDataPath() {
    auto& state = GetState();
    std::string path;
    {
        std::lock_guard lock(state.mutex);
        if (state.persistentDataPath.empty()) state.persistentDataPath = DefaultPersistentDataPath();
        if (state.persistentReady) return state.persistentDataPath;
        // Copied so that the folder can be created without the lock, even if another thread sets a
        // new path meanwhile.
        path = state.persistentDataPath;
    }
    // Created outside the lock: a failure is logged, and log subscribers may
    // ask for the folders themselves.
    EnsureFolder(path);
    std::lock_guard lock(state.mutex);
    // The path may have changed while unlocked; marking the new one ready would mean its folder is
    // never created.
    if (state.persistentDataPath == path) state.persistentReady = true;
    return path;
}

void Application::SetPersistentDataPath(std::string path) {
    auto& state = GetState();
    std::lock_guard lock(state.mutex);
    state.persistentDataPath = std::move(path);
    // Clearing the flag makes the next PersistentDataPath call create the new folder.
    state.persistentReady = false;
}

std::string Application::TemporaryCachePath() {
    auto& state = GetState();
    std::string configured;
    {
        std::lock_guard lock(state.mutex);
        if (state.cacheReady) return state.temporaryCachePath;
        // Remembers what was set, possibly nothing, to detect a change made while the lock is
        // released.
        configured = state.temporaryCachePath;
    }
    std::string path = configured;
    // Only the default name goes through the ownership check; a folder set by the caller is used
    // as given and created with its parents.
    if (configured.empty()) path = MakePrivateCacheFolder(DefaultTemporaryCachePath());
    else EnsureFolder(configured);
    std::lock_guard lock(state.mutex);
    // Stores the result only if the setting is still the one this call started from, so a path set
    // in the meantime wins. Keeping the path matters for the mkdtemp fallback, which would
    // otherwise yield a new folder on each call.
    if (state.temporaryCachePath == configured) {
        state.temporaryCachePath = path;
        state.cacheReady = true;
    }
    return path;
}

void Application::SetTemporaryCachePath(std::string path) {
    auto& state = GetState();
    std::lock_guard lock(state.mutex);
    state.temporaryCachePath = std::move(path);
    state.cacheReady = false;
}

SystemLanguage Application::GetSystemLanguage() {
    auto& state = GetState();
    std::lock_guard lock(state.mutex);
    if (!state.language) {
        const char* locale = nullptr;
        for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = std::getenv(variable);
            // An empty variable counts as unset: with LC_ALL="" and LANG="de_DE.UTF-8" the result
            // is German.
            if (value && value[0] != '\0') {
                locale = value;
                break;
            }
        }
        // With none of the three set, the empty name reads as English.
        state.language = LanguageFromLocale(locale ? locale : "");
    }
    return *state.language;
}

void Application::SetSystemLanguage(SystemLanguage language) {
    auto& state = GetState();
    std::lock_guard lock(state.mutex);
    state.language = language;
}

NetworkReachability Application::InternetReachability() {
    auto& state = GetState();
    std::lock_guard lock(state.mutex);
    return state.reachability;
}

void Application::SetInternetReachability(NetworkReachability reachability) {
    auto& state = GetState();
    std::lock_guard lock(state.mutex);
    state.reachability = reachability;
}

bool Application::IsFocused() {
    auto& state = GetState();
    std::lock_guard lock(state.mutex);
    return state.focused;
}

bool Application::IsPaused() {
    auto& state = GetState();
    std::lock_guard lock(state.mutex);
    return state.paused;
}

void Application::NotifyFocus(bool focused) {
    {
        auto& state = GetState();
        std::lock_guard lock(state.mutex);
        // The record starts out focused, so a first NotifyFocus(true) raises nothing.
        if (state.focused == focused) return;
        state.focused = focused;
    }
    // Raised after the block above has released the lock, so a listener can call IsFocused() and
    // already sees the new value.
    FocusEvent().Raise(focused);
}

void Application::NotifyPause(bool paused) {
    {
        auto& state = GetState();
        std::lock_guard lock(state.mutex);
        // The record starts out unpaused, so a first NotifyPause(false) raises nothing.
        if (state.paused == paused) return;
        state.paused = paused;
    }
    PauseEvent().Raise(paused);
}

Event<bool>& Application::FocusChanged() { return FocusEvent(); }
Event<bool>& Application::PauseChanged() { return PauseEvent(); }

// Writes the fields directly, so going back to focused or unpaused raises no event. Folders on
// disk are left alone; only the paths and flags are forgotten.
void Application::Reset() {
    auto& state = GetState();
    std::lock_guard lock(state.mutex);
    state.profile = DeviceProfile::Desktop;
    state.dataPath.clear();
    state.streamingAssetsPath.clear();
    state.persistentDataPath.clear();
    state.temporaryCachePath.clear();
    state.persistentReady = false;
    state.cacheReady = false;
    state.language.reset();
    state.reachability = NetworkReachability::ViaLocalArea;
    state.focused = true;
    state.paused = false;
}

namespace {
// The constant exists for its initialiser, which registers Reset during static initialisation;
// nothing reads it, hence maybe_unused.
[[maybe_unused]] const bool kResetRegistered =
    ProcessState::Register(ResetStage::Services, [] { Application::Reset(); });
}  // namespace

}  // namespace engine
