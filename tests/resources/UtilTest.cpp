/*
 * Calls the Util helpers straight from C++ and compares them with known values, with md5sum and
 * with what is left on disk. Each test builds its own files, textures or scene objects in the
 * fixture's world, whose folders stand for the persistent, package and application paths. Helpers
 * that depend on the platform are run again after the device profile is switched. Those that reach
 * a script host, analytics or the Android activity get lambdas that record the calls. Error tests
 * tell three outcomes apart: an exception, an empty result with a log line, and a silent nothing.
 */
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/log/Log.h"
#include "engine/platform/Application.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Texture2D.h"
#include "resources/Util.h"
#include "tests/support/World.h"

namespace {

namespace fs = std::filesystem;
using engine::Application;
using engine::Color;
using engine::Color32;
using engine::DeviceProfile;
using engine::Value;
using LuaFramework::Util;
using ::testing::HasSubstr;

// The log lines written while it lives.
class LogLines {
public:
    // The callback holds this, so the object has to stay where it was made, and a copy would
    // unsubscribe the same id a second time. lines is declared before m_id and is therefore ready
    // when the subscription starts.
    LogLines()
        : m_id(engine::Log::Subscribe([this](const std::string& text, const std::string&, engine::LogKind kind) {
              lines.push_back({kind, text});
          })) {}
    // Unsubscribing here, before the members are destroyed, keeps a later log line from being
    // written into a vector that is gone.
    ~LogLines() { engine::Log::Unsubscribe(m_id); }
    struct Line {
        engine::LogKind kind;
        std::string text;
    };
    std::vector<Line> lines;

private:
    engine::Log::SubscriptionId m_id;
};

// md5sum's answer for a file.
std::string Md5sum(const fs::path& file) {
    // The quotes let the path contain spaces, but a single quote in it would end the argument
    // early.
    const std::string command = "md5sum '" + file.string() + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return "(md5sum did not run)";
    char buffer[128] = {};
    // One byte is left free for the closing zero. The digest is the first 32 characters of the
    // output, so it does not matter if a long file name after it is cut off.
    const std::size_t read = std::fread(buffer, 1, sizeof buffer - 1, pipe);
    ::pclose(pipe);
    return std::string(buffer, read).substr(0, 32);
}

class UtilTest : public ::testing::Test {
protected:
    fs::path Package() const { return world.DataFolder() / "package"; }
    fs::path Persistent() const { return world.PersistentDataFolder(); }
    // Creates the package folder but only names the "app" folder, so a test that needs something
    // in there has to write it first.
    void SetUp() override {
        fs::create_directories(Package());
        Application::SetStreamingAssetsPath(Package().string());
        Application::SetDataPath((world.DataFolder() / "app").string());
    }
    engine::test::World world;
};

// --- conversions ---

struct IntCase {
    // A Value lets one table mix numbers, texts and booleans. The result is wide enough for both
    // ends of the 32-bit range.
    Value in;
    std::int64_t out;
};

// Rounding comes before the range check: 2147483647.4 becomes 2147483647 and fits, while
// 2147483647.5 goes to the even 2147483648 and is refused. Texts are parsed as whole numbers,
// spaces around them allowed, so "1.5" raises an error where the number 2.5 is rounded. An empty
// Value is refused too, not read as 0.
TEST_F(UtilTest, IntRoundsHalvesToEvenAndParsesTexts) {
    const std::vector<IntCase> cases = {
        {2.5, 2},      {3.5, 4},    {-2.5, -2}, {-3.5, -4},     {2.4999, 2},    {7, 7},
        {"12", 12},    {"-3", -3},  {" 8 ", 8}, {"+5", 5},      {true, 1},      {false, 0},
        {2147483647.4, 2147483647}, {-2147483648.0, -2147483648}, {"2147483647", 2147483647},
    };
    for (const IntCase& c : cases) EXPECT_EQ(Util::Int(c.in), c.out) << c.in.ToString();
    for (const Value& bad : {Value("abc"), Value("1.5"), Value(""), Value(3e9), Value(2147483647.5),
                             Value("99999999999"), Value(std::numeric_limits<double>::quiet_NaN()), Value()}) {
        EXPECT_ANY_THROW(Util::Int(bad)) << bad.ToString();
    }
}

TEST_F(UtilTest, LongCoversSixtyFourBits) {
    EXPECT_EQ(Util::Long(3e9), 3000000000LL);
    EXPECT_EQ(Util::Long(0.5), 0);
    EXPECT_EQ(Util::Long(1.5), 2);
    // A double cannot hold each 64-bit number, so the exact limits are given as texts. The last
    // check is one above the maximum, 9223372036854775807.
    EXPECT_EQ(Util::Long("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(Util::Long(Value(std::int64_t{1} << 62)), std::int64_t{1} << 62);
    EXPECT_ANY_THROW(Util::Long(9.3e18));
    EXPECT_ANY_THROW(Util::Long("9223372036854775808"));
}

// 0.125, 0.375 and 0.625 are exact in binary, so times 100 they are true halves: 12.5 goes to 12,
// 37.5 to 38 and 62.5 to 62. Unlike Int, Float accepts a text with a decimal point.
TEST_F(UtilTest, FloatRoundsToTwoDecimalsHalvesToEven) {
    const std::vector<std::pair<Value, float>> cases = {
        {0.125, 0.12f}, {0.375, 0.38f}, {0.625, 0.62f}, {-0.125, -0.12f}, {1.0, 1.0f},
        {"0.5", 0.5f},  {"2.25", 2.25f}, {3, 3.0f},     {1.239, 1.24f},   {true, 1.0f},
    };
    for (const auto& [in, out] : cases) EXPECT_FLOAT_EQ(Util::Float(in), out) << in.ToString();
    EXPECT_ANY_THROW(Util::Float("x"));
    EXPECT_ANY_THROW(Util::Float(Value()));
}

TEST_F(UtilTest, RandomRanges) {
    // The fixed seed makes the draws repeatable, so the check that four values turn up in 400
    // draws does not depend on luck from run to run.
    Util::SeedRandom(7);
    std::set<int> seen;
    for (int i = 0; i < 400; ++i) {
        const int v = Util::RandomInt(3, 7);
        ASSERT_GE(v, 3);
        ASSERT_LT(v, 7);
        seen.insert(v);
        const float f = Util::Random(-1.0f, 1.0f);
        ASSERT_GE(f, -1.0f);
        ASSERT_LE(f, 1.0f);
    }
    // The upper bound 7 is left out for integers, while Random for floats may return either end.
    EXPECT_EQ(seen, (std::set<int>{3, 4, 5, 6}));
    EXPECT_EQ(Util::RandomInt(5, 5), 5);
    // A reversed range is no error and gives its first argument.
    EXPECT_EQ(Util::RandomInt(5, 2), 5);
    EXPECT_EQ(Util::Random(2.0f, 2.0f), 2.0f);
    // The range holds a single value at the lowest int, so the result is certain and the bounds
    // are tried at the edge of the type.
    EXPECT_EQ(Util::RandomInt(std::numeric_limits<int>::min(), std::numeric_limits<int>::min() + 1),
              std::numeric_limits<int>::min());
}

TEST_F(UtilTest, UidAndGuid) {
    // The part after the last underscore counts: "abc_def_12" gives "12", a text without an
    // underscore comes back whole, and a trailing one leaves nothing.
    EXPECT_EQ(Util::Uid("abc_def_12"), "12");
    EXPECT_EQ(Util::Uid("abc"), "abc");
    EXPECT_EQ(Util::Uid("abc_"), "");
    EXPECT_EQ(Util::Uid("_x"), "x");
    // regex_match has to cover the whole text, so extra characters before or after the five groups
    // would fail.
    const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    std::set<std::string> guids;
    for (int i = 0; i < 50; ++i) {
        const std::string guid = Util::GUID();
        EXPECT_TRUE(std::regex_match(guid, shape)) << guid;
        guids.insert(guid);
    }
    EXPECT_EQ(guids.size(), 50u);
}

TEST_F(UtilTest, TimeStringIsMillisecondsRoundedHalvesToEven) {
    // 10000 ticks make a millisecond, so 10015000 is 1001.5 and goes to the even 1002. The two
    // extremes show a limit: 9223372036854775807 ticks are 922337203685477.58 ms, which would
    // round up to ...478, but the result stays at ...477 on both sides of zero.
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {10004000, "1000"},  // 1970-01-01 00:00:01.0004
        {10005000, "1000"},  // 1000.5 ms
        {10015000, "1002"},  // 1001.5 ms
        {10006000, "1001"},
        {0, "0"},
        {-10015000, "-1002"},
        {std::numeric_limits<std::int64_t>::max(), "922337203685477"},
        {std::numeric_limits<std::int64_t>::min(), "-922337203685477"},
    };
    for (const auto& [ticks, text] : cases) EXPECT_EQ(Util::TimeStringFromTicks(ticks), text) << ticks;

    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const long long now = std::stoll(Util::GetTimeString());
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    // The clock readings are cut to whole milliseconds, while the time string is rounded. At
    // 1000.7 ms the reading is 1000 and the string "1001", hence the allowance of one.
    EXPECT_GE(now, before - 1);
    EXPECT_LE(now, after + 1);
}

// --- digests ---

TEST_F(UtilTest, Md5OfTextMatchesMd5sumOfItsBytes) {
    // The texts cover no bytes, bytes above 127 and, with 1000 characters, more than one of MD5's
    // 64-byte blocks.
    const std::vector<std::string> texts = {"", "abc", "The quick brown fox", "\xE4\xB8\xAD\xE6\x96\x87",
                                            std::string(1000, 'z')};
    // The two fixed digests are known answers, so they hold without the md5sum program that the
    // loop relies on.
    EXPECT_EQ(Util::md5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Util::md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    int i = 0;
    for (const std::string& text : texts) {
        const fs::path file = world.DataFolder() / ("text" + std::to_string(i++));
        engine::test::WriteFile(file, text);
        EXPECT_EQ(Util::md5(text), Md5sum(file)) << text;
    }
}

TEST_F(UtilTest, Md5fileMatchesMd5sumAcrossReadBoundaries) {
    // Sizes around the reader's 64 KiB chunks, and a file of several chunks.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536},
                                   std::size_t{65537}, std::size_t{300000}}) {
        std::string content(size, '\0');
        // 131 is odd, so a run of 256 bytes holds each byte value once, zeros and line ends
        // included. Adding size makes files of different length start differently. The largest,
        // 300000 bytes, is four full chunks and a rest of 37856.
        for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 131 + size) & 0xFF);
        const fs::path file = world.DataFolder() / ("blob" + std::to_string(size));
        engine::test::WriteFile(file, content);
        EXPECT_EQ(Util::md5file(file.string()), Md5sum(file)) << size;
    }
}

TEST_F(UtilTest, Md5fileRaisesOpenErrorsAndLogsReadErrors) {
    // A file that cannot be opened raises an exception. Once it is open, a failure gives an empty
    // digest and one log line, so a caller has to check for the empty text as well.
    EXPECT_THROW(Util::md5file((world.DataFolder() / "missing").string()), std::runtime_error);
    // A folder opens but cannot be read.
    LogLines log;
    EXPECT_EQ(Util::md5file(world.DataFolder().string()), "");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_THAT(log.lines[0].text, ::testing::StartsWith("md5file() fail, error:"));
    EXPECT_THAT(log.lines[0].text, HasSubstr("directory"));
}

TEST_F(UtilTest, Md5fileOfAFifoOrADeviceFailsAtOnce) {
    // Neither has an end to read to: a FIFO without a writer would block the
    // open, /dev/zero the reading, for ever.
    const fs::path fifo = world.DataFolder() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A new LogLines in each round makes the count of one refer to this file alone.
    for (const std::string& file : {fifo.string(), std::string("/dev/zero")}) {
        LogLines log;
        EXPECT_EQ(Util::md5file(file), "") << file;
        ASSERT_EQ(log.lines.size(), 1u) << file;
        EXPECT_EQ(log.lines[0].text, "md5file() fail, error:not a regular file");
    }
}

// --- files ---

TEST_F(UtilTest, GetFileTextHonoursByteOrderMarks) {
    // The mark is dropped and UTF-16 becomes UTF-8. The explicit lengths are needed because the
    // texts contain zero bytes, at which a plain literal would end. In the surrogate case, D83D
    // and DE00 join to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is the four bytes F0 9F 98
    // 80. Without a mark the bytes are returned as they are.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain \xE4\xB8\xAD", "plain \xE4\xB8\xAD"},
        {"\xEF\xBB\xBFwith mark", "with mark"},
        {std::string("\xFF\xFEh\0i\0\x2D\x4E", 8), "hi\xE4\xB8\xAD"},               // UTF-16 LE
        {std::string("\xFE\xFF\0h\0i\x4E\x2D", 8), "hi\xE4\xB8\xAD"},               // UTF-16 BE
        {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},           // a surrogate pair
        {"", ""},
    };
    int i = 0;
    for (const auto& [bytes, text] : cases) {
        const fs::path file = world.DataFolder() / ("t" + std::to_string(i++) + ".txt");
        engine::test::WriteFile(file, bytes);
        EXPECT_EQ(Util::GetFileText(file.string()), text);
    }
    // A missing file is an exception here, whereas LoadFileString gives nullopt for one.
    EXPECT_THROW(Util::GetFileText((world.DataFolder() / "none.txt").string()), std::runtime_error);
    // A folder is no empty text, and a FIFO does not wait for a writer.
    const fs::path fifo = world.DataFolder() / "fifo.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& notAFile : {world.DataFolder(), fifo})
        EXPECT_THROW(Util::GetFileText(notAFile.string()), std::runtime_error) << notAFile;
}

TEST_F(UtilTest, FileSystemWrappers) {
    const fs::path folder = world.DataFolder() / "a" / "b";
    // Neither "a" nor "b" exists yet, so writing also has to create the folders on the way.
    Util::WriteBytes((folder / "c.bin").string(), {1, 2, 3});
    EXPECT_EQ(engine::test::ReadFile(folder / "c.bin"), std::string("\x01\x02\x03"));
    // The second, shorter write replaces the file. Bytes 2 and 3 of the first one must not remain
    // behind the 9.
    Util::WriteBytes((folder / "c.bin").string(), {9});
    EXPECT_EQ(engine::test::ReadFile(folder / "c.bin"), std::string("\x09"));
    EXPECT_TRUE(Util::HaveDirectory(folder.string()));
    EXPECT_FALSE(Util::HaveDirectory((folder / "c.bin").string()));

    // Without the recursive flag a folder that has content is refused, and the next check makes
    // sure that nothing in it was removed before the error.
    EXPECT_ANY_THROW(Util::DeleteDirectory(folder.string(), false));  // not empty
    EXPECT_TRUE(fs::exists(folder / "c.bin"));
    Util::DeleteFile((folder / "c.bin").string());
    EXPECT_FALSE(fs::exists(folder / "c.bin"));
    EXPECT_NO_THROW(Util::DeleteFile((folder / "c.bin").string()));  // already gone
    EXPECT_ANY_THROW(Util::DeleteFile(folder.string()));             // a folder
    Util::DeleteDirectory(folder.string(), false);
    EXPECT_FALSE(fs::exists(folder));
    // Neither a folder nor a FIFO is replaced (the FIFO's open would wait for a reader).
    const fs::path fifo = world.DataFolder() / "fifo.bin";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& notAFile : {world.DataFolder() / "a", fifo})
        EXPECT_ANY_THROW(Util::WriteBytes(notAFile.string(), {1})) << notAFile;
    // An empty list still creates the file and its folder, which gives the recursive delete two
    // levels to take away.
    Util::WriteBytes((world.DataFolder() / "a" / "x" / "y.bin").string(), {});
    Util::DeleteDirectory((world.DataFolder() / "a").string(), true);
    EXPECT_FALSE(fs::exists(world.DataFolder() / "a"));
    // Deleting a missing folder raises an error, while deleting a missing file above does not.
    EXPECT_ANY_THROW(Util::DeleteDirectory((world.DataFolder() / "a").string(), true));
}

TEST_F(UtilTest, PathsWithANulNameNoOtherFile) {
    // The system would end each path at the NUL, at "keep.txt" or its folder.
    const fs::path keep = Persistent() / "keep.txt";
    engine::test::WriteFile(keep, "kept");
    // The zero byte is added as a string of length one, since a literal "\0.png" would end before
    // its first character.
    const std::string nul = keep.string() + std::string(1, '\0') + ".png";
    const std::string folderNul = Persistent().string() + std::string(1, '\0') + "x";
    // Each call would do visible harm if its path were cut at the zero byte: WriteBytes would
    // overwrite keep.txt, DeleteFile would remove it, and DeleteDirectory would take the whole
    // persistent folder. Reading the file afterwards shows that none of this happened.
    const std::vector<std::pair<const char*, std::function<void()>>> raising = {
        {"WriteBytes", [&] { Util::WriteBytes(nul, {1, 2}); }},
        {"GetFileText", [&] { Util::GetFileText(nul); }},
        {"md5file", [&] { Util::md5file(nul); }},
        {"DeleteFile", [&] { Util::DeleteFile(nul); }},
        {"DeleteDirectory", [&] { Util::DeleteDirectory(folderNul, true); }},
    };
    for (const auto& [name, call] : raising) EXPECT_THROW(call(), std::invalid_argument) << name;
    EXPECT_EQ(engine::test::ReadFile(keep), "kept");
    // The helpers that ask or look up answer false or nothing for such a path instead of raising.
    EXPECT_FALSE(Util::HaveDirectory(folderNul));
    EXPECT_EQ(Util::LoadFileString(std::string("keep.txt") + std::string(1, '\0') + "x"), std::nullopt);
}

// The persistent folder is searched first, so a file there hides the one of the same name in the
// package. Giving the two copies different contents shows which one was read.
TEST_F(UtilTest, LoadFileStringPrefersThePersistentCopy) {
    engine::test::WriteFile(Persistent() / "cfg/both.txt", "persistent");
    engine::test::WriteFile(Package() / "cfg/both.txt", "package");
    engine::test::WriteFile(Package() / "cfg/package.txt", "only package");
    EXPECT_EQ(Util::LoadFileString("cfg/both.txt"), "persistent");
    EXPECT_EQ(Util::LoadFileString("cfg/package.txt"), "only package");
    EXPECT_EQ(Util::LoadFileString("cfg/none.txt"), std::nullopt);
    // The package folder is no plain folder on Android.
    Application::SetDeviceProfile(DeviceProfile::Android);
    // The file is still on disk, but with the Android profile the package is not searched as a
    // folder. The persistent copy is found as before.
    EXPECT_EQ(Util::LoadFileString("cfg/package.txt"), std::nullopt);
    EXPECT_EQ(Util::LoadFileString("cfg/both.txt"), "persistent");
}

TEST_F(UtilTest, LoadTexture2DDecodesFromEitherPlace) {
    engine::Texture2D source(3, 2);
    source.SetPixel(0, 0, Color(1, 0, 0, 1));
    source.SetPixel(2, 1, Color(0, 0, 1, 0.5f));
    const auto png = source.EncodeToPNG();
    engine::test::WriteFile(Package() / "pics/p.png", std::string(png.begin(), png.end()));

    auto texture = Util::LoadTexture2D("pics/p.png", false);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->Width(), 3);
    EXPECT_EQ(texture->Height(), 2);
    // Index 0 is pixel (0, 0), the one set to red above.
    EXPECT_EQ(texture->GetPixels32()[0], (Color32{255, 0, 0, 255}));
    EXPECT_TRUE(texture->IsReadable());
    // With true as the second argument, the texture's pixels are no longer readable after loading,
    // so a caller that needs GetPixels32 has to pass false.
    auto readOnly = Util::LoadTexture2D("pics/p.png", true);
    ASSERT_TRUE(readOnly);
    EXPECT_FALSE(readOnly->IsReadable());
    EXPECT_EQ(Util::LoadTexture2D("pics/none.png", false), nullptr);
}

// --- platform ---

struct PathCase {
    DeviceProfile profile;
    bool mobile, android, ios, editor;
};

// The two mobile profiles work from the persistent folder, Desktop and Editor from the package.
// Paths are joined as plain text and not tidied: in the Editor the package path is put after
// "/Assets/" as it stands, so an absolute one brings a second slash, and the expected texts are
// built the same way.
TEST_F(UtilTest, PlatformQueriesAndPathsFollowTheProfile) {
    const std::string package = Package().string();
    const std::string persistent = Application::PersistentDataPath();
    const std::string app = Application::DataPath();
    const std::string cwd = fs::current_path().string();
    struct Expect {
        DeviceProfile profile;
        std::array<bool, 4> flags;  // mobile, android, ios, editor
        std::string dataPath, relative, content;
    };
    const std::vector<Expect> cases = {
        {DeviceProfile::Desktop, {false, false, false, false}, package + "/", "file://" + package + "/", app + "/"},
        {DeviceProfile::Editor, {false, false, false, true}, package + "/",
         "file://" + cwd + "/Assets/" + package + "/", app + "/"},
        {DeviceProfile::Android, {true, true, false, false}, persistent + "/", "file:///" + persistent + "/",
         "jar:file://" + app + "!/assets/"},
        {DeviceProfile::Ios, {true, false, true, false}, persistent + "/", "file:///" + persistent + "/",
         app + "/Raw/"},
    };
    for (const Expect& c : cases) {
        Application::SetDeviceProfile(c.profile);
        // Names the profile in a failure, since the checks in the loop look the same for all four.
        SCOPED_TRACE(engine::DeviceProfileName(c.profile));
        EXPECT_EQ((std::array<bool, 4>{Util::IsMobile(), Util::IsAndroid(), Util::IsIOS(), Util::IsEditor()}),
                  c.flags);
        EXPECT_EQ(Util::DataPath(), c.dataPath);
        EXPECT_EQ(Util::GetRelativePath(), c.relative);
        EXPECT_EQ(Util::AppContentPath(), c.content);
    }
}

// Each step adds what the previous answer lacked, so the order matters. -1 stands until
// StreamingAssets holds files.txt, -2 until the Generate folder has something in it, and 0 means
// that both are there. The first check gives 0 with neither in place, because the profile is not
// yet Editor.
TEST_F(UtilTest, CheckRuntimeFileOnlyLooksInTheEditor) {
    const fs::path app = Application::DataPath();
    EXPECT_EQ(Util::CheckRuntimeFile(), 0);
    Application::SetDeviceProfile(DeviceProfile::Editor);
    EXPECT_EQ(Util::CheckRuntimeFile(), -1);
    engine::test::WriteFile(app / "StreamingAssets/other.txt", "x");
    EXPECT_EQ(Util::CheckRuntimeFile(), -1);  // no files.txt
    engine::test::WriteFile(app / "StreamingAssets/files.txt", "x");
    EXPECT_EQ(Util::CheckRuntimeFile(), -2);
    fs::create_directories(app / "Framework/LuaBinding/Source/Generate");
    EXPECT_EQ(Util::CheckRuntimeFile(), -2);  // empty
    engine::test::WriteFile(app / "Framework/LuaBinding/Source/Generate/Wrap.cpp", "x");
    EXPECT_EQ(Util::CheckRuntimeFile(), 0);
    EXPECT_TRUE(Util::CheckEnvironment());
}

TEST_F(UtilTest, LogHelpersWriteAtTheirLevel) {
    // Subscribed before the three calls, so that their order and kind can be compared by index.
    LogLines log;
    Util::Log("i");
    Util::LogWarning("w");
    Util::LogError("e");
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[0].kind, engine::LogKind::Info);
    EXPECT_EQ(log.lines[1].kind, engine::LogKind::Warning);
    EXPECT_EQ(log.lines[2].kind, engine::LogKind::Error);
    EXPECT_EQ(log.lines[2].text, "e");
}

// --- textures ---

// A render texture whose pixel (x, y) is (x, y, 7, 255).
std::shared_ptr<engine::RenderTexture> Gradient(int w, int h) {
    // x and y are cut to a byte, so width and height must stay within 256 for a pixel to tell its
    // own place. Create comes before Target, whose pixels are then filled row by row.
    auto rt = std::make_shared<engine::RenderTexture>(w, h);
    rt->Create();
    engine::RenderTarget target = rt->Target();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            target.pixels[y * w + x] = Color32{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7, 255};
    return rt;
}

TEST_F(UtilTest, RenderTextureToTexture2DCopiesTheRectangle) {
    auto rt = Gradient(8, 6);
    // The rectangle starts at (2, 1), so the copy's first pixel is (2, 1, 7). Its last, index 2 *
    // 4 + 3 = 11, is (3, 2) in the copy and (5, 3) in the source.
    auto texture = Util::RenderTextureToTexture2D(rt.get(), engine::Rect(2, 1, 4, 3));
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->Width(), 4);
    EXPECT_EQ(texture->Height(), 3);
    EXPECT_EQ(texture->Format(), engine::TextureFormat::ARGB32);
    const auto pixels = texture->GetPixels32();
    EXPECT_EQ(pixels[0], (Color32{2, 1, 7, 255}));
    EXPECT_EQ(pixels[2 * 4 + 3], (Color32{5, 3, 7, 255}));
    // The copy must not leave its source set as the active render texture.
    EXPECT_EQ(engine::RenderTexture::Active(), nullptr);

    // No source gives no texture, while a size that is zero, negative or far too large is an
    // exception.
    EXPECT_EQ(Util::RenderTextureToTexture2D(nullptr, engine::Rect(0, 0, 1, 1)), nullptr);
    for (const engine::Rect& bad : {engine::Rect(0, 0, 0, 1), engine::Rect(0, 0, -4, 2), engine::Rect(0, 0, 1e9f, 1e9f)})
        EXPECT_THROW(Util::RenderTextureToTexture2D(rt.get(), bad), std::invalid_argument);
}

TEST_F(UtilTest, SaveRenderTextureAndTexture2DWritePngs) {
    auto rt = Gradient(5, 4);
    const fs::path file = world.DataFolder() / "shots/new/rt.png";
    Util::SaveRenderTexture(file.string(), rt.get());
    const std::string bytes = engine::test::ReadFile(file);
    // The starting size of 2 by 2 differs from the picture on purpose: LoadImage has to take the
    // size, 5 by 4, from the PNG. Index 3 * 5 + 4 is the last pixel, (4, 3).
    engine::Texture2D decoded(2, 2);
    ASSERT_TRUE(decoded.LoadImage(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
    EXPECT_EQ(decoded.Width(), 5);
    EXPECT_EQ(decoded.GetPixels32()[3 * 5 + 4], (Color32{4, 3, 7, 255}));

    // With nothing to save, the helpers return quietly and create no empty file.
    Util::SaveTexture2D((world.DataFolder() / "none.png").string(), nullptr);
    Util::SaveRenderTexture((world.DataFolder() / "none2.png").string(), nullptr);
    EXPECT_FALSE(fs::exists(world.DataFolder() / "none.png"));
    EXPECT_FALSE(fs::exists(world.DataFolder() / "none2.png"));
}

TEST_F(UtilTest, RemoveWeirdOutlineUndoesPremultipliedEdges) {
    engine::Texture2D texture(3, 1);
    // Colours are divided by alpha: 60 * 255 / 128 is 119.5 and 30 * 255 / 128 is 59.8, hence the
    // tolerance of 1. Full alpha leaves a pixel unchanged. Zero alpha would mean dividing by zero,
    // and that pixel keeps its colour. The texture is changed in place, so the same pointer comes
    // back.
    texture.SetPixels32(std::vector<Color32>{{60, 30, 0, 128}, {200, 100, 50, 255}, {10, 20, 30, 0}});
    EXPECT_EQ(Util::RenderTextureCaptureRemoveWeirdOutline(&texture), &texture);
    const auto pixels = texture.GetPixels32();
    EXPECT_NEAR(pixels[0].r, 120, 1);
    EXPECT_NEAR(pixels[0].g, 60, 1);
    EXPECT_EQ(pixels[0].a, 128);
    EXPECT_EQ(pixels[1], (Color32{200, 100, 50, 255}));
    EXPECT_EQ(pixels[2], (Color32{10, 20, 30, 0}));
    EXPECT_EQ(Util::RenderTextureCaptureRemoveWeirdOutline(nullptr), nullptr);
}

// --- scene objects ---

class Marker : public engine::Behaviour {
public:
    // Points to a test's own list while that test watches the order of destruction. It is null
    // otherwise, so markers destroyed elsewhere are not recorded.
    static inline std::vector<std::string>* destroyed = nullptr;
    int tag = 0;

protected:
    void OnDestroy() override {
        if (destroyed) destroyed->push_back(GetSceneObject().Name());
    }
};

TEST_F(UtilTest, ChildPeerAddGetAndEnable) {
    engine::SceneObject& root = world.Spawn("Root");
    engine::SceneObject& panel = root.CreateChild("Panel");
    engine::SceneObject& button = panel.CreateChild("Button");
    engine::SceneObject& other = root.CreateChild("Other");
    EXPECT_EQ(Util::Child(&root, "Panel/Button"), &button);
    EXPECT_EQ(Util::Child(&root.GetTransform(), "Panel"), &panel);
    EXPECT_EQ(Util::Child(&root, "Nope"), nullptr);
    // The cast picks the overload, since a bare nullptr would fit both the scene object and the
    // transform.
    EXPECT_EQ(Util::Child(static_cast<engine::SceneObject*>(nullptr), "Panel"), nullptr);
    EXPECT_EQ(Util::Peer(&panel, "Other"), &other);
    // The path is looked up from Panel's parent, so Panel can be named in its own Peer path.
    EXPECT_EQ(Util::Peer(&panel.GetTransform(), "Panel/Button"), &button);
    EXPECT_EQ(Util::Peer(&root, "Panel"), nullptr);  // a root has no parent

    Marker& first = button.AddComponent<Marker>();
    first.tag = 1;
    // Add replaces a component of the same type instead of adding a second one. The list holds
    // just the new marker, and its tag of 0 shows that it is not the old one. first must not be
    // used after this call.
    Marker* added = Util::Add<Marker>(&button);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(button.GetComponents<Marker>(), (std::vector<Marker*>{added}));
    EXPECT_EQ(added->tag, 0);
    EXPECT_EQ(Util::Add<Marker>(static_cast<engine::SceneObject*>(nullptr)), nullptr);
    EXPECT_EQ(Util::Get<Marker>(&root, "Panel/Button"), added);
    EXPECT_EQ(Util::Get<Marker>(&root.GetTransform(), "Panel"), nullptr);
    EXPECT_EQ(Util::Get<Marker>(&root, "Missing"), nullptr);

    Util::Enable(added, false);
    EXPECT_FALSE(added->Enabled());
    Util::Enable(added, true);
    EXPECT_TRUE(added->Enabled());
    Util::Enable(nullptr, true);
}

TEST_F(UtilTest, ClearChildDestroysLastChildFirst) {
    std::vector<std::string> destroyed;
    Marker::destroyed = &destroyed;
    engine::SceneObject& root = world.Spawn("Root");
    for (const char* name : {"a", "b", "c"}) root.CreateChild(name).AddComponent<Marker>();
    Util::ClearChild(&root.GetTransform());
    // The markers report from OnDestroy, so a frame is run to let the destruction happen before
    // the list is read.
    world.RunFrames(1);
    // Reset before the local vector ends, because the world outlives this function and may still
    // destroy objects.
    Marker::destroyed = nullptr;
    EXPECT_EQ(destroyed, (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(root.ChildCount(), 0u);
    Util::ClearChild(nullptr);
}

// --- host, analytics and events ---

TEST_F(UtilTest, HostHelpersDoNothingWithoutAHost) {
    EXPECT_TRUE(Util::CallMethod("M", "f", {}).empty());
    int collected = 0;
    std::vector<std::string> called;
    bool alive = false;
    // alive is captured by reference, so the test can switch the host on later without setting it
    // again.
    Util::SetScriptHost({[&] { return alive; }, [&] { ++collected; },
                         [&](const std::string& name, engine::ValueArgs args) {
                             called.push_back(name);
                             return std::vector<Value>{Value(static_cast<std::int64_t>(args.size()))};
                         }});
    // A host that says it is not alive counts as none: nothing is collected and the call gives no
    // results.
    Util::ClearMemory();
    EXPECT_TRUE(Util::CallMethod("M", "f", {}).empty());
    alive = true;
    Util::ClearMemory();
    const Value args[] = {Value(1), Value("x")};
    // The host returns the number of arguments, so Value(2) shows that both arrived. Module and
    // function reach it as one name joined by a dot, "Game.Run".
    EXPECT_EQ(Util::CallMethod("Game", "Run", args), (std::vector<Value>{Value(2)}));
    EXPECT_EQ(collected, 1);
    EXPECT_EQ(called, (std::vector<std::string>{"Game.Run"}));
}

TEST_F(UtilTest, SendEventMapReusesTheSharedMap) {
    std::vector<std::pair<std::string, std::string>> labelled;
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> withData;
    // Without a sink the event is dropped, not kept for later: it appears in neither list.
    Util::SendEventMap("ignored without a sink", nullptr);
    Util::SetAnalytics({[&](const std::string& a, const std::string& l) { labelled.emplace_back(a, l); },
                        [&](const std::string& e, const std::map<std::string, std::string>& d) {
                            withData.emplace_back(e, d);
                        }});
    Util::SendEventMap("open", nullptr);
    const std::map<std::string, std::string> first = {{"a", "1"}, {"b", "x"}};
    const std::map<std::string, std::string> second = {{"c", "True"}};
    Util::SendEventMap("level", &first);
    // The second map lacks "a" and "b", so the shared map has to be emptied before it is filled
    // again. Otherwise the entries of the first event would be sent along with "c".
    Util::SendEventMap("level", &second);
    EXPECT_EQ(labelled, (std::vector<std::pair<std::string, std::string>>{{"open", ""}}));
    ASSERT_EQ(withData.size(), 2u);
    EXPECT_EQ(withData[0].second, first);
    // withData keeps copies, which is why the first entry still holds its own data after the
    // shared map was reused.
    EXPECT_EQ(withData[1].second, second);
    EXPECT_EQ(Util::map, second);
    EXPECT_EQ(Util::ConvertTableToDic(nullptr), (std::map<std::string, std::string>{}));
    EXPECT_EQ(Util::ConvertTableToDic(&first), first);
}

TEST_F(UtilTest, SendCanShowInterstitialAdOnlyOnAndroid) {
    std::vector<std::pair<std::string, bool>> calls;
    // The calls under the starting profile and under Ios pass true and the one under Android
    // false, so the single recorded false shows which of them got through.
    Util::SetActivityCall([&](const std::string& m, bool b) { calls.emplace_back(m, b); });
    Util::SendCanShowInterstitialAd(true);
    Application::SetDeviceProfile(DeviceProfile::Ios);
    Util::SendCanShowInterstitialAd(true);
    Application::SetDeviceProfile(DeviceProfile::Android);
    Util::SendCanShowInterstitialAd(false);
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, bool>>{{"setCanShowAd", false}}));
}

}  // namespace
