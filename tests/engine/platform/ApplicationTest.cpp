/*
 * Checks the process-wide settings held by Application and Screen: platform, folders, language,
 * reachability, focus, pause and screen size. That state is static and would leak from one test
 * into the next, so the fixture resets Application before and after each test and Screen
 * afterwards. Tests that depend on environment variables change them first and then call
 * Application::Reset, so that the next query starts from the new values. EnvGuard objects live
 * inside the test body and are destroyed before TearDown, so the final reset already runs with the
 * original environment.
 */
#include "engine/platform/Application.h"
#include "tests/support/TempDir.h"
#include "engine/platform/Screen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace engine;
using engine::test::TempDir;


// Restores an environment variable on scope exit.
class EnvGuard {
public:
    // The value is copied because the pointer from getenv may stop being valid once the variable
    // is changed.
    explicit EnvGuard(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) old_ = value;
    }
    // A variable that was not set is removed again, not left as an empty string, since the two can
    // mean different things to a reader.
    ~EnvGuard() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }
    void Set(const std::string& value) { setenv(name_, value.c_str(), 1); }
    void Unset() { unsetenv(name_); }

private:
    // Only the pointer is kept, so the name must outlive the guard; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override { Application::Reset(); }
    void TearDown() override {
        Application::Reset();
        Screen::Reset();
    }
};

TEST_F(ApplicationTest, DeviceProfileChoosesPlatform) {
    struct Case {
        const char* argument;
        RuntimePlatform platform;
        bool editor;
        bool mobile;
    };
    // The last row shows that the case of the letters doesn't matter.
    const std::vector<Case> cases{
        {"desktop", RuntimePlatform::Desktop, false, false},
        {"editor", RuntimePlatform::Editor, true, false},
        {"android", RuntimePlatform::Android, false, true},
        {"ios", RuntimePlatform::IPhonePlayer, false, true},
        {"IOS", RuntimePlatform::IPhonePlayer, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        const auto profile = ParseDeviceProfile(c.argument);
        ASSERT_TRUE(profile.has_value());
        Application::SetDeviceProfile(*profile);
        EXPECT_EQ(Application::Platform(), c.platform);
        EXPECT_EQ(Application::IsEditor(), c.editor);
        EXPECT_EQ(Application::IsMobilePlatform(), c.mobile);
    }
    // Unknown and empty names give no profile instead of falling back to the desktop one.
    EXPECT_FALSE(ParseDeviceProfile("windows").has_value());
    EXPECT_FALSE(ParseDeviceProfile("").has_value());
    EXPECT_STREQ(RuntimePlatformName(RuntimePlatform::IPhonePlayer), "IPhonePlayer");

    // The last case left the platform at IPhonePlayer, so reading Desktop here proves that Reset
    // restores the default.
    Application::Reset();
    EXPECT_EQ(Application::Platform(), RuntimePlatform::Desktop);
}

TEST_F(ApplicationTest, ConfiguredFoldersAreUsedAndWritableOnesCreated) {
    TempDir temp;
    // Two levels are missing here, so creating the folder has to create its parent too.
    const fs::path persistent = temp.Path() / "data" / "nested";
    const fs::path cache = temp.Path() / "cache";
    Application::SetDataPath((temp.Path() / "app").string());
    Application::SetPersistentDataPath(persistent.string());
    Application::SetTemporaryCachePath(cache.string());

    EXPECT_EQ(Application::DataPath(), (temp.Path() / "app").string());
    // The package folder follows the data folder unless set on its own.
    EXPECT_EQ(Application::StreamingAssetsPath(), (temp.Path() / "app" / "StreamingAssets").string());
    Application::SetStreamingAssetsPath((temp.Path() / "package").string());
    EXPECT_EQ(Application::StreamingAssetsPath(), (temp.Path() / "package").string());

    EXPECT_EQ(Application::PersistentDataPath(), persistent.string());
    EXPECT_EQ(Application::TemporaryCachePath(), cache.string());
    // Checked after the paths have been asked for; nothing in the test creates these folders
    // itself.
    EXPECT_TRUE(fs::is_directory(persistent));
    EXPECT_TRUE(fs::is_directory(cache));
    // Read-only folders are never created by asking.
    EXPECT_FALSE(fs::exists(temp.Path() / "package"));

    // Switching folders again creates the new one too.
    Application::SetPersistentDataPath((temp.Path() / "other").string());
    EXPECT_EQ(Application::PersistentDataPath(), (temp.Path() / "other").string());
    EXPECT_TRUE(fs::is_directory(temp.Path() / "other"));
}

TEST_F(ApplicationTest, DefaultFoldersFollowTheDesktopConventions) {
    TempDir temp;
    // Both variables are guarded before either is changed, because the fallback from XDG_DATA_HOME
    // leads to HOME.
    EnvGuard xdg("XDG_DATA_HOME");
    EnvGuard home("HOME");

    xdg.Set((temp.Path() / "xdg").string());
    Application::Reset();
    EXPECT_EQ(Application::PersistentDataPath(), (temp.Path() / "xdg" / "crayonbox").string());
    EXPECT_TRUE(fs::is_directory(temp.Path() / "xdg" / "crayonbox"));

    // A relative XDG_DATA_HOME is ignored, as the XDG rules say.
    xdg.Set("relative/path");
    home.Set((temp.Path() / "home").string());
    Application::Reset();
    EXPECT_EQ(Application::PersistentDataPath(), (temp.Path() / "home" / ".local/share/crayonbox").string());

    // An unset variable must lead to the same folder under HOME as the relative one did.
    xdg.Unset();
    Application::Reset();
    EXPECT_EQ(Application::PersistentDataPath(), (temp.Path() / "home" / ".local/share/crayonbox").string());

    Application::Reset();
    const std::string cache = Application::TemporaryCachePath();
    // This test leaves TMPDIR as it finds it, so the expected parent folder is worked out from the
    // same variable, with /tmp when it is unset.
    const fs::path tmp = std::getenv("TMPDIR") ? fs::path(std::getenv("TMPDIR")) : fs::path("/tmp");
    // rfind with position 0 can only match at the start, which makes it a prefix test. A prefix is
    // enough because the name may carry a suffix when the plain one can't be used, as the next
    // test shows.
    EXPECT_EQ(cache.rfind((tmp / ("crayonbox-" + std::to_string(getuid()))).string(), 0), 0u) << cache;
    EXPECT_TRUE(fs::is_directory(cache));
    // The executable's folder holds the application data.
    EXPECT_TRUE(fs::exists(fs::path(Application::DataPath()) / "test_engine_platform"));
}

TEST_F(ApplicationTest, DefaultCacheFolderThatIsALinkIsNotUsed) {
    TempDir temp;
    EnvGuard tmpdir("TMPDIR");
    tmpdir.Set(temp.Path().string());
    // The user id in the name keeps users who share one temporary folder apart.
    const fs::path expected = temp.Path() / ("crayonbox-" + std::to_string(getuid()));

    Application::Reset();
    // The first round shows that the plain name is used when nothing stands in its way. It also
    // leaves an empty folder, which the fs::remove below can delete.
    EXPECT_EQ(Application::TemporaryCachePath(), expected.string());
    EXPECT_TRUE(fs::is_directory(expected));

    // Someone planted a link under the expected name: a fresh private folder
    // is made beside it instead.
    fs::remove(expected);
    fs::create_directory(temp.Path() / "elsewhere");
    fs::create_directory_symlink(temp.Path() / "elsewhere", expected);
    Application::Reset();
    const std::string cache = Application::TemporaryCachePath();
    EXPECT_NE(cache, expected.string());
    // The replacement keeps the expected name and adds a dash and a suffix, so it lies in the same
    // parent folder.
    EXPECT_EQ(cache.rfind(expected.string() + "-", 0), 0u) << cache;
    EXPECT_TRUE(fs::is_directory(cache));
    // is_directory follows links and would also accept a link to a folder, so this separate check
    // is needed.
    EXPECT_FALSE(fs::is_symlink(cache));
    // Owner access only, with nothing for group or others. The mask limits the comparison to the
    // ordinary permission bits.
    EXPECT_EQ(fs::status(cache).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(ApplicationTest, LanguageFromLocale) {
    struct Case {
        const char* locale;
        SystemLanguage language;
    };
    // The encoding after the dot and the modifier after the @ play no part in the result. For
    // Chinese the region picks the script: CN and SG give Simplified, TW and HK Traditional, and
    // zh alone stays plain Chinese. An unknown language is reported as Unknown, while the empty, C
    // and POSIX locales count as English.
    const std::vector<Case> cases{
        {"", SystemLanguage::English},
        {"C", SystemLanguage::English},
        {"C.UTF-8", SystemLanguage::English},
        {"POSIX", SystemLanguage::English},
        {"en_GB.UTF-8", SystemLanguage::English},
        {"zh_CN.UTF-8", SystemLanguage::ChineseSimplified},
        {"zh_SG", SystemLanguage::ChineseSimplified},
        {"zh_TW.Big5", SystemLanguage::ChineseTraditional},
        {"zh_HK.UTF-8", SystemLanguage::ChineseTraditional},
        {"zh", SystemLanguage::Chinese},
        {"de_DE@euro", SystemLanguage::German},
        {"pt_BR", SystemLanguage::Portuguese},
        {"nn_NO", SystemLanguage::Norwegian},
        {"xx_YY", SystemLanguage::Unknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LanguageFromLocale(c.locale), c.language) << c.locale;
    }
    EXPECT_STREQ(SystemLanguageName(SystemLanguage::ChineseSimplified), "ChineseSimplified");
    EXPECT_STREQ(SystemLanguageName(SystemLanguage::English), "English");
}

TEST_F(ApplicationTest, SystemLanguageReadsTheEnvironmentUnlessSet) {
    EnvGuard all("LC_ALL");
    EnvGuard messages("LC_MESSAGES");
    EnvGuard lang("LANG");
    // LC_ALL and LC_MESSAGES take precedence over LANG, so values inherited from the machine
    // running the test would hide the one set below.
    all.Unset();
    messages.Unset();

    lang.Set("zh_CN.UTF-8");
    Application::Reset();
    EXPECT_EQ(Application::GetSystemLanguage(), SystemLanguage::ChineseSimplified);

    // LC_ALL overrides LANG.
    all.Set("fr_FR.UTF-8");
    Application::Reset();
    EXPECT_EQ(Application::GetSystemLanguage(), SystemLanguage::French);

    all.Unset();
    lang.Unset();
    Application::Reset();
    // With none of the three variables set, the result is the same as for an empty locale.
    EXPECT_EQ(Application::GetSystemLanguage(), SystemLanguage::English);

    // A language set explicitly wins over the environment. It is set after the last Reset.
    Application::SetSystemLanguage(SystemLanguage::ChineseTraditional);
    EXPECT_EQ(Application::GetSystemLanguage(), SystemLanguage::ChineseTraditional);
}

TEST_F(ApplicationTest, ReachabilityIsConfigurable) {
    EXPECT_EQ(Application::InternetReachability(), NetworkReachability::ViaLocalArea);
    for (NetworkReachability r : {NetworkReachability::NotReachable, NetworkReachability::ViaCarrier,
                                  NetworkReachability::ViaLocalArea}) {
        Application::SetInternetReachability(r);
        EXPECT_EQ(Application::InternetReachability(), r);
    }
    // A value other than the default is set first, or the check after Reset would pass even if
    // Reset did nothing.
    Application::SetInternetReachability(NetworkReachability::NotReachable);
    Application::Reset();
    EXPECT_EQ(Application::InternetReachability(), NetworkReachability::ViaLocalArea);
}

TEST_F(ApplicationTest, FocusAndPauseNotifyOnChangesOnly) {
    std::vector<std::string> seen;
    const auto focusId = Application::FocusChanged().Add(
        [&](bool focused) { seen.push_back(focused ? "focus" : "blur"); });
    const auto pauseId = Application::PauseChanged().Add(
        [&](bool paused) { seen.push_back(paused ? "pause" : "resume"); });

    // These starting values decide which notifications count as changes: focused and not paused
    // means that the first NotifyFocus(true) is silent.
    EXPECT_TRUE(Application::IsFocused());
    EXPECT_FALSE(Application::IsPaused());
    Application::NotifyFocus(true);  // no change
    Application::NotifyFocus(false);
    Application::NotifyPause(true);
    Application::NotifyPause(true);  // no change
    EXPECT_FALSE(Application::IsFocused());
    EXPECT_TRUE(Application::IsPaused());
    Application::NotifyPause(false);
    Application::NotifyFocus(true);

    // Six notifications leave four entries, in the order in which they were sent.
    EXPECT_EQ(seen, (std::vector<std::string>{"blur", "pause", "resume", "focus"}));
    // The handlers hold a reference to seen, which is gone by the time TearDown calls Reset, so
    // they are removed while it still exists.
    Application::FocusChanged().Remove(focusId);
    Application::PauseChanged().Remove(pauseId);
}

TEST_F(ApplicationTest, ScreenIsConfigurable) {
    // SetUp resets only Application, so the screen is put back to its defaults here before they
    // are checked.
    Screen::Reset();
    EXPECT_EQ(Screen::Width(), 1280);
    EXPECT_EQ(Screen::Height(), 720);
    EXPECT_FLOAT_EQ(Screen::Dpi(), 96.0f);
    Screen::SetResolution(1080, 1920);
    Screen::SetDpi(440.0f);
    EXPECT_EQ(Screen::Width(), 1080);
    EXPECT_EQ(Screen::Height(), 1920);
    EXPECT_FLOAT_EQ(Screen::Dpi(), 440.0f);
    // Width and height are each raised to at least 1, so neither zero nor a negative size is ever
    // stored.
    Screen::SetResolution(0, -5);
    EXPECT_EQ(Screen::Width(), 1);
    EXPECT_EQ(Screen::Height(), 1);
}

}  // namespace
