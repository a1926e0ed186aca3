// Server addresses: version roots, encoding and every request kind, on
// plain servers and on servers with their own slash and a query suffix.

#include <gtest/gtest.h>

#include "content/ContentAddress.h"
#include "content/ContentLayout.h"
#include "engine/platform/Application.h"
#include "shell/AppConst.h"
#include "tests/support/TempDir.h"

namespace {

// Plain slashes and no suffix: an address is the base followed by the path.
const ConfigUrls kPlain{"http://h/base/", "/", ""};
// Slashes in the path become "%2F" and a query is already present, so a cache stamp has to be
// joined with "&" instead of "?".
const ConfigUrls kFlat{"http://h/b/o/", "%2F", "k=v"};
// A suffix with plain slashes, which tests the query apart from the slash encoding.
const ConfigUrls kSuffixOnly{"http://h/", "/", "token=1"};

// The addresses are computed while the table is built. The name is what tells the rows apart when
// one fails.
struct AddressCase {
    const char* name;
    std::string actual;
    std::string expected;
};

// A root is platform, mode and version, each followed by a slash, so a file name can be appended
// directly. The version is printed as it stands, -1 included.
TEST(ContentAddress, VersionRoots) {
    EXPECT_EQ(ContentAddress::GetResRootPath(true, false, 3), "android/production/3/");
    EXPECT_EQ(ContentAddress::GetResRootPath(true, true, 3), "android/test/3/");
    EXPECT_EQ(ContentAddress::GetResRootPath(false, false, 12), "ios/production/12/");
    EXPECT_EQ(ContentAddress::GetResRootPath(false, true, -1), "ios/test/-1/");

    // The running platform and the current mode: every platform but Android is "ios/".
    const struct { engine::DeviceProfile profile; bool debug; const char* root; } cases[] = {
        {engine::DeviceProfile::Android, false, "android/production/7/"},
        {engine::DeviceProfile::Android, true, "android/test/7/"},
        {engine::DeviceProfile::Ios, false, "ios/production/7/"},
        {engine::DeviceProfile::Desktop, true, "ios/test/7/"},
        {engine::DeviceProfile::Editor, false, "ios/production/7/"},
    };
    for (const auto& c : cases) {
        // The one-argument form reads the platform and the mode from these global settings, so
        // both must be set before the call.
        engine::Application::SetDeviceProfile(c.profile);
        LuaFramework::AppConst::DebugMode = c.debug;
        EXPECT_EQ(ContentAddress::GetResRootPath(7), c.root);
    }
    // The settings outlive the test. Without the resets, later tests in the same process would run
    // with the values of the last row.
    engine::Application::Reset();
    LuaFramework::AppConst::Reset();
}

// An address is the server's base, the encoded path, the suffix after "?" and, for lists and
// files, the cache stamp as "ran". Probes, archives and descriptions carry no stamp.
TEST(ContentAddress, EveryRequestKind) {
    // The two roots differ in platform and version, so an address built from the wrong one cannot
    // match.
    const std::string android3 = ContentAddress::GetResRootPath(true, false, 3);
    const std::string ios5 = ContentAddress::GetResRootPath(false, false, 5);
    const std::string stamp = "20262124083001";
    // For a sub-app, "mainappraw/demo07/a.png" loses "mainappraw" and leaves "/demo07/a.png".
    // After the root this reads "5//demo07/a.png", and the double slash collapses to
    // "5/demo07/a.png". The main app's path keeps the folder. With kFlat the collapse has to come
    // before the encoding, or "%2F%2F" would remain.
    const AddressCase cases[] = {
        {"list, plain", ContentAddress::FileListUrl(kPlain, android3, "mainapp", stamp),
         "http://h/base/android/production/3/mainapp.txt?ran=20262124083001"},
        {"list, slash and suffix", ContentAddress::FileListUrl(kFlat, android3, "mainapp", stamp),
         "http://h/b/o/android%2Fproduction%2F3%2Fmainapp.txt?k=v&ran=20262124083001"},
        {"probe, plain", ContentAddress::ProbeUrl(kPlain, android3, "mainapp"),
         "http://h/base/android/production/3/mainapp.zip.txt"},
        {"probe, slash and suffix", ContentAddress::ProbeUrl(kFlat, android3, "mainapp"),
         "http://h/b/o/android%2Fproduction%2F3%2Fmainapp.zip.txt?k=v"},
        {"probe, pre-cache", ContentAddress::ProbeUrl(kFlat, ios5, "demo07", true),
         "http://h/b/o/ios%2Fproduction%2F5%2Fdemo07.txt?k=v"},
        {"sub-app file loses mainappraw, // collapses",
         ContentAddress::FileUrl(kPlain, ios5, "demo07", "mainappraw/demo07/a.png", "d"),
         "http://h/base/ios/production/5/demo07/a.png?ran=d"},
        {"sub-app file on a flat server", ContentAddress::FileUrl(kFlat, ios5, "demo07", "mainappraw/demo07/a.png", "d"),
         "http://h/b/o/ios%2Fproduction%2F5%2Fdemo07%2Fa.png?k=v&ran=d"},
        {"main app keeps mainappraw", ContentAddress::FileUrl(kPlain, android3, "mainapp", "mainappraw/x/a.png", "d"),
         "http://h/base/android/production/3/mainappraw/x/a.png?ran=d"},
        {"suffix only", ContentAddress::FileUrl(kSuffixOnly, android3, "mainapp", "lua/m.lua", "e"),
         "http://h/android/production/3/lua/m.lua?token=1&ran=e"},
        {"archive, plain", ContentAddress::ArchiveUrl(kPlain, ios5, "demo07.zip"),
         "http://h/base/ios/production/5/demo07.zip"},
        {"archive, slash and suffix", ContentAddress::ArchiveUrl(kFlat, ios5, "demo07raw.zip"),
         "http://h/b/o/ios%2Fproduction%2F5%2Fdemo07raw.zip?k=v"},
        {"description, plain", ContentAddress::ArchiveDescriptionUrl(kPlain, ios5, "demo07.zip"),
         "http://h/base/ios/production/5/demo07.zip.txt"},
        {"description, slash and suffix", ContentAddress::ArchiveDescriptionUrl(kFlat, ios5, "demo07lua.zip"),
         "http://h/b/o/ios%2Fproduction%2F5%2Fdemo07lua.zip.txt?k=v"},
    };
    for (const AddressCase& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

// Double slashes are collapsed first and the rest are then replaced by the server's own slash: on
// kFlat "a//b/c" becomes "a/b/c" and then "a%2Fb%2Fc".
TEST(ContentAddress, EncodeURL) {
    const ConfigUrls empty{"http://h/", "", ""};
    const struct { const ConfigUrls* server; const char* path; const char* encoded; } cases[] = {
        {&kPlain, "a//b/c", "a/b/c"},
        {&kPlain, "a///b", "a//b"},  // one pass, like a plain text replace
        {&kFlat, "a//b/c", "a%2Fb%2Fc"},
        {&kFlat, "", ""},
        {&empty, "a//b/c", "a/b/c"},  // an empty slash is read as a plain server
    };
    for (const auto& c : cases) EXPECT_EQ(ContentAddress::EncodeURL(*c.server, c.path), c.encoded) << c.path;
}

// The minute appears twice and the month not at all: 24 December 2026, 08:30:01 gives 2026, 30,
// 24, 08, 30, 01. Hours run from 12 through 11, so 23 is written as 11. Servers and caches see
// just this text, so its order is fixed here.
TEST(ContentAddress, CacheStampIsYearMinuteDayHour12MinuteSecond) {
    const struct { int year, month, day, hour, minute, second; const char* stamp; } cases[] = {
        {2026, 12, 24, 8, 30, 1, "20263024083001"},
        {2026, 1, 5, 0, 7, 9, "20260705120709"},   // midnight is 12
        {2026, 1, 5, 12, 0, 0, "20260005120000"},  // noon is 12
        {1999, 6, 30, 23, 59, 59, "19995930115959"},
    };
    for (const auto& c : cases) {
        std::tm t{};
        // std::tm counts years from 1900 and months from 0, so 2026 is stored as 126 and December
        // as 11.
        t.tm_year = c.year - 1900;
        t.tm_mon = c.month - 1;
        t.tm_mday = c.day;
        t.tm_hour = c.hour;
        t.tm_min = c.minute;
        t.tm_sec = c.second;
        EXPECT_EQ(ContentAddress::CacheStamp(t), c.stamp);
    }
    // The current time cannot be predicted, so its length is checked: four digits of year and five
    // pairs make 14.
    EXPECT_EQ(ContentAddress::CacheStamp().size(), 14u);
}

TEST(ContentLayout, InstalledTests) {
    engine::test::TempDir data;
    const auto& d = data.Path();
    EXPECT_FALSE(ContentLayout::IsAppIsInstalled(d, "demo07"));
    engine::test::WriteFile(d / "demo07.txt", "a|b\n");
    EXPECT_FALSE(ContentLayout::IsAppIsInstalled(d, "demo07"));  // list alone
    std::filesystem::create_directories(d / "demo07");
    EXPECT_TRUE(ContentLayout::IsAppIsInstalled(d, "demo07"));
    EXPECT_FALSE(ContentLayout::IsAppIsInstalled(d, ""));

    engine::test::WriteFile(d / "demo08.txt", "a|b\n");
    // demo08 has a list and a folder under "ab/", but no "demo08/" of its own. It is therefore not
    // installed, and the checks below are about pre-caching alone.
    std::filesystem::create_directories(d / "ab/demo08");
    // With both flags off the list is enough.
    EXPECT_TRUE(ContentLayout::IsPrecached(d, "demo08", false, "", false, ""));
    // The first flag also asks for "ab/demo08", which exists. The second is off, so the missing
    // "raw/demo08" does not count.
    EXPECT_TRUE(ContentLayout::IsPrecached(d, "demo08", true, "ab/", false, "raw/"));
    // With the second flag on, "raw/demo08" is required too, and it is created just after this
    // check.
    EXPECT_FALSE(ContentLayout::IsPrecached(d, "demo08", true, "ab/", true, "raw/"));
    std::filesystem::create_directories(d / "raw/demo08");
    EXPECT_TRUE(ContentLayout::IsPrecached(d, "demo08", true, "ab/", true, "raw/"));
    // Without a list nothing is pre-cached, even when no folder is asked for.
    EXPECT_FALSE(ContentLayout::IsPrecached(d, "demo09", false, "", false, ""));
}

}  // namespace
