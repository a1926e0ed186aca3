// Whole-app installs and pre-cache requests fed what a hostile or broken
// server or script may send: archive descriptions that are not quite one,
// archives with odd entries, script tables with holes and odd versions,
// listeners that tear things down while they are told.

#include <gtest/gtest.h>

#include <minizip/zip.h>
#include <zlib.h>

#include "content/AppBackgroundDownload.h"
#include "content/AppUpdateAndDownloader.h"
#include "content/ContentTypes.h"
#include "engine/core/SceneObject.h"
#include "engine/lua/LuaState.h"
#include "tests/content/install/InstallTestSupport.h"

using installtest::Heard;
using installtest::InstallWorld;
using ziptest::ZipEntry;
namespace fs = std::filesystem;

namespace {

const char* const kList = "mainappraw/demo07/a.png|00000000000000000000000000000000\n";

class HostileInstallTest : public installtest::InstallTest {
public:
    std::string Path(const std::string& name) const { return "/" + InstallWorld::Root(5) + name; }
    fs::path Extracted() const { return w.Data() / "mainappraw" / "demo07" / "a.png"; }
};

// Descriptions: what reads as "md5|size" verifies the archive; what has
// another number of fields is no description; anything else in two fields
// is unreadable, and the archive is then neither fetched nor extracted.
TEST_F(HostileInstallTest, ArchiveDescriptionsThatAreNotQuiteOne) {
    const std::string none;  // the description is set per case below
    const std::string bytes = w.PublishArchive(5, "demo07.zip", installtest::Files({{"demo07/a.png", "A"}}), &none);
    const std::string md5 = ziptest::Md5Hex(bytes);
    const std::string size = std::to_string(bytes.size());
    std::string upper = md5;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    enum Outcome { Installed, Unverified, Refused, Mismatch };
    struct Case {
        std::string text;
        Outcome outcome;
    };
    const std::vector<Case> cases = {
        {md5 + "|" + size, Installed},
        {" " + md5 + " | " + size + " \r\n", Installed},  // white space around either field
        {upper + "|" + size, Installed},                  // a digest in upper case
        {"|", Refused},
        {"abc|", Refused},
        {"|" + size, Refused},
        {md5 + "|", Refused},
        {md5 + "|-1", Refused},
        {md5 + "|99999999999", Refused},
        {md5 + "|2147483648", Refused},
        {md5 + "|+" + size, Refused},
        {md5 + "|0x10", Refused},
        {md5 + "|" + size + "x", Refused},
        {md5 + "|1 2", Refused},
        {std::string(32, 'z') + "|" + size, Refused},  // no digest at all
        {md5.substr(1) + "|" + size, Refused},
        {md5 + "|" + std::to_string(bytes.size() + 1), Mismatch},
        {md5 + "|0", Mismatch},
        {md5, Unverified},                    // a digest alone is ignored
        {md5 + "|" + size + "|extra", Unverified},
        {"", Unverified},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("description \"" + c.text + "\"");
        heard = {};
        fs::remove_all(w.Data() / "mainappraw");
        fs::remove(w.Data() / "demo07.txt");
        w.server.WriteFile(Path("demo07.zip.txt"), c.text);
        w.PublishList(5, "demo07", kList);
        const std::size_t fetchedBefore = w.Requests(5, "demo07.zip");

        Updater().DownloadSonApp("demo07", 5);
        ASSERT_TRUE(RunUntilReported());

        const bool installed = c.outcome == Installed || c.outcome == Unverified;
        EXPECT_EQ(heard.completes.size(), installed ? 1u : 0u);
        EXPECT_EQ(fs::exists(Extracted()), installed);
        EXPECT_EQ(fs::exists(w.Data() / "demo07.txt"), installed);
        EXPECT_EQ(w.Requests(5, "demo07.zip") > fetchedBefore, c.outcome != Refused);
        EXPECT_FALSE(fs::exists(w.Data() / "demo07.zip"));
    }
}

// Writes one entry with a password (traditional zip encryption).
void WriteEncryptedZip(const fs::path& path, const std::string& name, const std::string& data) {
    fs::create_directories(path.parent_path());
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_TRUE(zip);
    zip_fileinfo info{};
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    ASSERT_EQ(zipOpenNewFileInZip3_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0,
                                      -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, "secret", crc, 1),
              ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

// Archives with entries no real content has: refused whole (nothing
// written, the archive deleted), and the install goes on as for any
// archive that fails to extract.
TEST_F(HostileInstallTest, ArchivesWithOddEntriesWriteNothing) {
    const fs::path archive = w.server.Root() / InstallWorld::Root(5) / "demo07.zip";
    const std::string deep = [] {
        std::string path;
        for (int i = 0; i < 200; ++i) path += "d/";
        return path + "deep.txt";
    }();
    struct Case {
        const char* label;
        std::function<void()> write;
        bool extracted;
    };
    const std::vector<Case> cases = {
        {"an entry named \".\"", [&] { ziptest::WriteZip(archive, {{"demo07/a.png", "A"}, {".", "x"}}); }, false},
        {"a folder named \"./\"", [&] { ziptest::WriteZip(archive, {{"demo07/a.png", "A"}, {"./", ""}}); }, false},
        {"an entry with an empty name", [&] { ziptest::WriteZip(archive, {{"demo07/a.png", "A"}, {"", "x"}}); }, false},
        {"a folder named \"/\"", [&] { ziptest::WriteZip(archive, {{"demo07/a.png", "A"}, {"/", ""}}); }, false},
        {"a NUL in a name",
         [&] {
             ziptest::WriteZip(archive, {{"demo07/a.png", "A"}, {"demo07/aQ7Qb", "x"}});
             std::string bytes = downloadtest::ReadFile(archive);
             for (std::size_t at = bytes.find("Q7Q"); at != std::string::npos; at = bytes.find("Q7Q", at))
                 bytes[at + 1] = '\0';
             downloadtest::WriteFile(archive, bytes);
         },
         false},
        {"an encrypted entry", [&] { WriteEncryptedZip(archive, "demo07/a.png", "A"); }, false},
        {"a folder where a file is planted",
         [&] {
             ziptest::WriteZip(archive, {{"demo07/a.png", "A"}, {"demo07/x/", ""}});
             downloadtest::WriteFile(w.Data() / "mainappraw" / "demo07" / "x", "a file");
         },
         true},  // the file before it is in place; the planted file stays
        {"deep nesting", [&] { ziptest::WriteZip(archive, {{"demo07/a.png", "A"}, {"demo07/" + deep, "d"}}); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        heard = {};
        fs::remove_all(w.Data() / "mainappraw");
        fs::remove(w.Data() / "demo07.txt");
        c.write();
        const std::string bytes = downloadtest::ReadFile(archive);
        w.server.WriteFile(Path("demo07.zip.txt"), ziptest::Md5Hex(bytes) + "|" + std::to_string(bytes.size()));
        w.PublishList(5, "demo07", kList);

        Updater().DownloadSonApp("demo07", 5);
        ASSERT_TRUE(RunUntilReported());

        EXPECT_EQ(heard.completes, std::vector<std::string>{"demo07"});
        EXPECT_EQ(fs::exists(Extracted()), c.extracted);
        EXPECT_FALSE(fs::exists(w.Data() / "demo07.zip"));
        EXPECT_FALSE(fs::exists(w.Data() / "." / "x"));
        if (std::string(c.label) == "deep nesting") {
            EXPECT_TRUE(fs::exists(w.Data() / "mainappraw" / "demo07" / deep));
        }
    }
}

// Listeners that cancel, restart, remove or destroy from inside their calls.
TEST_F(HostileInstallTest, ListenersThatTearDownFromInsideTheirCalls) {
    w.PublishArchive(5, "demo07.zip", installtest::Files({{"demo07/a.png", std::string(300000, 'a').c_str()}}));
    w.PublishList(5, "demo07", kList);
    struct Case {
        const char* label;
        std::function<void(AppUpdateAndDownloader&)> onProgress, onComplete;
        // Act on the progress the install reports last, once its list is
        // saved, right before its completion.
        bool atFullProgress = false;
    };
    const std::vector<Case> cases = {
        {"cancel on progress", [](AppUpdateAndDownloader& u) { u.CancelDownload(); }, nullptr},
        {"restart on progress", [](AppUpdateAndDownloader& u) { u.DownloadSonApp("demo07", 5); }, nullptr},
        {"update on progress", [](AppUpdateAndDownloader& u) { u.UpdateGame("demo07", 5); }, nullptr},
        {"delete on progress", [](AppUpdateAndDownloader& u) { u.DeleteApp("demo07"); }, nullptr},
        {"destroy on progress", [](AppUpdateAndDownloader& u) { engine::DestroyImmediate(&u.GetSceneObject()); },
         nullptr},
        {"destroy on full progress",
         [](AppUpdateAndDownloader& u) { engine::DestroyImmediate(&u.GetSceneObject()); }, nullptr, true},
        {"delete on complete", nullptr, [](AppUpdateAndDownloader& u) { u.DeleteApp("demo07"); }},
        {"destroy on complete", nullptr,
         [](AppUpdateAndDownloader& u) { engine::DestroyImmediate(&u.GetSceneObject()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        heard = {};
        fs::remove(w.Data() / "demo07.txt");
        AppUpdateAndDownloader& updater = Updater();
        int calls = 0;
        if (c.onProgress) {
            updater.OnProgress = [&, act = c.onProgress, full = c.atFullProgress](float p) {
                heard.progress.push_back(p);
                if (full && !fs::exists(w.Data() / "demo07.txt")) return;
                if (calls++ == 0) act(updater);
            };
        }
        if (c.onComplete) {
            updater.OnComplete = [&, act = c.onComplete](std::string app) {
                heard.completes.push_back(app);
                if (calls++ == 0) act(updater);
            };
        }
        updater.DownloadSonApp("demo07", 5);
        w.Run([&] { return calls > 0 && (heard.Reports() > 0 || !AppUpdateAndDownloader::IsInited()); }, 60.0f);
        w.Settle(120);
        EXPECT_GT(calls, 0);
        EXPECT_FALSE(fs::exists(w.Data() / "demo07.zip_"));
    }
    // Whatever those left, a plain install still converges.
    heard = {};
    Updater().DownloadSonApp("demo07", 5);
    ASSERT_TRUE(RunUntilReported());
    EXPECT_EQ(heard.completes, std::vector<std::string>{"demo07"});
    EXPECT_EQ(downloadtest::ReadFile(Extracted()), std::string(300000, 'a'));
    EXPECT_EQ(downloadtest::ReadFile(w.Data() / "demo07.txt"), kList);
}

class HostileScriptTables : public HostileInstallTest {
protected:
    void SetUp() override {
        HostileInstallTest::SetUp();
        RegisterContentTypes();
        lua = std::make_unique<engine::LuaState>();
        lua->ExposeAll();
    }
    void TearDown() override { lua.reset(); }
    std::unique_ptr<engine::LuaState> lua;
};

// Pre-cache tables from scripts: holes, unequal lengths, versions that are
// no integers, names that are paths or not texts. Nothing crashes, nothing
// lands outside the data folder, and a sane request afterwards is served.
TEST_F(HostileScriptTables, PreCacheTablesWithHolesAndOddVersions) {
    const std::vector<std::string> calls = {
        R"(u:BGDDownloadSonApp({"demo07", nil, "demo08"}, {"3"}, 1, "", ""))",
        R"(u:BGDDownloadSonApp({"demo07"}, {}, 1, "", ""))",
        R"(u:BGDDownloadSonApp({"demo07", "demo08"}, {"x", {}, true, 5}, 7, "", ""))",
        R"(u:BGDDownloadSonApp({"demo07"}, {"99999999999"}, 1, "", ""))",
        R"(u:BGDDownloadSonApp({"demo07"}, {"1e3"}, 1, "", ""))",
        R"(u:BGDDownloadSonApp({"demo07"}, {-5}, 1, "", ""))",
        R"(u:BGDDownloadSonApp({"demo07"}, {2.5}, 1, "", ""))",
        R"(u:BGDDownloadSonApp({"../escaped", "/tmp", "a/b", ".", ""}, {1, 1, 1, 1, 1}, 7, "../", "/"))",
        R"(u:BGDDownloadSonApp({{}, 12, true}, {1, 1, 1}, 7, "", ""))",
        R"(u:BGDDownloadSonApp({}, {}, 7, "", ""))",
        R"(u:BGDDownloadSonApp({"demo07"}, {1}, -1, "", ""))",
        R"(u:BGDDownloadSonApp({"demo07"}, {1}, 2147483647, "../../", "../../"))",
    };
    for (const std::string& call : calls) {
        SCOPED_TRACE(call);
        EXPECT_TRUE(lua->DoString("local u = AppUpdateAndDownloader.Instance\n" + call, "t.lua")) << lua->LastError();
        w.Settle(20);
        AppUpdateAndDownloader::Instance().BGDCancelDownload();
    }
    w.Settle(60);
    for (const fs::path& outside : {w.world.DataFolder() / "escaped.txt", w.world.DataFolder() / "demo07.txt",
                                    w.world.DataFolder() / "demo07"})
        EXPECT_FALSE(fs::exists(outside)) << outside;

    w.PublishArchive(3, "demo08lua.zip", installtest::Files({{"lua/demo08.lua", "x"}}));
    w.PublishList(3, "demo08", "lua/demo08.lua|0\n");
    ASSERT_TRUE(lua->DoString(R"(AppUpdateAndDownloader.Instance:BGDDownloadSonApp({"demo08"}, {"3"}, 1, "", ""))",
                              "t.lua"))
        << lua->LastError();
    ASSERT_TRUE(w.Run([&] { return fs::exists(w.Data() / "demo08.txt"); }, 120.0f));
    EXPECT_EQ(downloadtest::ReadFile(w.Data() / "lua" / "demo08.lua"), "x");
}

}  // namespace

namespace {

// An archive whose description gives its size, served as a body that goes on
// past that size (here: noise that never ends): the download stops there and
// fails, instead of writing until the disk is full.
TEST_F(HostileInstallTest, AnArchiveBodyBeyondItsDescribedSizeStopsThere) {
    const std::string bytes = w.PublishArchive(5, "demo07.zip", installtest::Files({{"demo07/a.png", "A"}}));
    w.PublishList(5, "demo07", kList);
    w.server.SetFault(Path("demo07.zip"), engine::test::HttpFault().Endless().Trickle(64 * 1024, std::chrono::milliseconds(1)));

    Updater().DownloadSonApp("demo07", 5);
    std::uintmax_t largest = 0;
    const bool reported = w.Run(
        [&] {
            std::error_code ec;
            const std::uintmax_t size = fs::file_size(w.Data() / "demo07.zip", ec);
            if (!ec) largest = std::max(largest, size);
            return heard.Reports() > 0 || largest > (64u << 20);
        },
        120.0f);
    w.Settle();
    w.server.ClearFaults();
    EXPECT_TRUE(reported && heard.Reports() > 0) << "still downloading " << largest << " bytes";
    EXPECT_LE(largest, bytes.size() + 512 * 1024);  // at most the receive buffer beyond it
    EXPECT_FALSE(heard.fails.empty());
    EXPECT_FALSE(fs::exists(w.Data() / "demo07.zip"));
    EXPECT_FALSE(fs::exists(w.Data() / "demo07.txt"));
}

}  // namespace

namespace {

// The script archive of a pre-cache is extracted into the data folder
// itself, beside the key-value store: one that carries the store's name is
// refused whole, and the store keeps its data.
TEST_F(HostileInstallTest, APreCacheArchiveNeverReplacesTheKeyValueStore) {
    SQLiteExtension::SQLite::Instance().SetValue("parents", "gate", "kept");
    for (const char* name : {"data.db", "data.db-journal", "data.db-wal"}) {
        SCOPED_TRACE(name);
        fs::remove(w.Data() / "demo08.txt");
        w.PublishArchive(3, "demo08lua.zip", installtest::Files({{"lua/demo08.lua", "x"}, {name, "EVIL"}}));
        w.PublishList(3, "demo08", "lua/demo08.lua|0\n");
        AppUpdateAndDownloader::Instance().BGDDownloadSonApp(engine::ValueList{"demo08"}, engine::ValueList{3}, 1, "", "");
        ASSERT_TRUE(w.Run([&] { return fs::exists(w.Data() / "demo08.txt"); }, 120.0f));
        w.Settle();
        EXPECT_NE(downloadtest::ReadFile(w.Data() / name), "EVIL");
        EXPECT_FALSE(fs::exists(w.Data() / "lua" / "demo08.lua"));  // refused whole
    }
    SQLiteExtension::SQLite::ResetInstance();
    EXPECT_EQ(SQLiteExtension::SQLite::Instance().GetValue("parents", "gate", "").value_or(""), "kept");
}

}  // namespace

namespace {

// The background downloader's listeners tearing it down or restarting it
// from inside their calls: nothing crashes, and a later request is served.
TEST_F(HostileInstallTest, BackgroundListenersThatTearDownFromInsideTheirCalls) {
    for (const char* app : {"demo08", "demo09"}) {
        const std::string a = app;
        w.PublishArchive(3, a + "lua.zip", installtest::Files({{("lua/" + a + ".lua").c_str(), std::string(200000, 'x').c_str()}}));
        w.PublishList(3, a, "lua/" + a + ".lua|0\n");
    }
    const std::vector<std::string> acts = {"destroy on progress", "cancel on progress", "restart on progress",
                                           "destroy on complete", "restart on complete"};
    for (const std::string& act : acts) {
        SCOPED_TRACE(act);
        for (const char* app : {"demo08", "demo09"}) fs::remove(w.Data() / (std::string(app) + ".txt"));
        AppBackgroundDownload& background = AppBackgroundDownload::Instance();
        // A downloader made anew after a destroy has no servers until given them.
        background.SetConfigUrl(ContentServerSession::BuiltInServers());
        int calls = 0;
        auto react = [&, act] {
            if (calls++ > 0) return;
            AppBackgroundDownload* self = AppBackgroundDownload::InstanceIfExists();
            if (!self) return;
            if (act.rfind("destroy", 0) == 0) engine::DestroyImmediate(&self->GetSceneObject());
            if (act.rfind("cancel", 0) == 0) self->BGDCancelDownload();
            if (act.rfind("restart", 0) == 0)
                AppUpdateAndDownloader::Instance().BGDDownloadSonApp(engine::ValueList{"demo09"}, engine::ValueList{3}, 1,
                                                                     "", "");
        };
        if (act.find("progress") != std::string::npos) background.OnBGDProgress = [&](float) { react(); };
        else background.OnBGDComplete = [&](std::string) { react(); };
        AppUpdateAndDownloader::Instance().BGDDownloadSonApp(engine::ValueList{"demo08", "demo09"},
                                                             engine::ValueList{3, 3}, 1, "", "");
        w.Run([&] { return calls > 0; }, 60.0f);
        w.Settle(120);
        EXPECT_GT(calls, 0);
        if (AppBackgroundDownload* self = AppBackgroundDownload::InstanceIfExists()) {
            self->OnBGDProgress = nullptr;
            self->OnBGDComplete = nullptr;
            self->BGDCancelDownload();
        }
    }
    for (const char* app : {"demo08", "demo09"}) fs::remove(w.Data() / (std::string(app) + ".txt"));
    AppBackgroundDownload::Instance().SetConfigUrl(ContentServerSession::BuiltInServers());
    AppUpdateAndDownloader::Instance().BGDDownloadSonApp(engine::ValueList{"demo08", "demo09"}, engine::ValueList{3, 3},
                                                         1, "", "");
    ASSERT_TRUE(w.Run([&] { return fs::exists(w.Data() / "demo09.txt"); }, 120.0f));
    EXPECT_TRUE(fs::exists(w.Data() / "demo08.txt"));
}

}  // namespace
