// `pack content` output read back with the content readers and a zip
// reader, and `serve` answering whole files and ranges over loopback.

#include <gtest/gtest.h>
#include <httplib.h>
#include <unzip.h>

#include <map>

#include "app/CommandLine.h"
#include "app/ContentPacker.h"
#include "app/ContentServer.h"
#include "content/ArchiveDescription.h"
#include "content/ContentAddress.h"
#include "content/FileList.h"
#include "resources/Util.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using engine::test::ReadFile;
using engine::test::WriteFile;
using Files = std::map<std::string, std::string>;  // path -> content

// Every entry of a zip archive, read with minizip.
Files ReadZip(const fs::path& archive) {
    Files files;
    unzFile zip = unzOpen64(archive.string().c_str());
    // An archive that cannot be opened gives an empty map, which then fails the caller's
    // comparison with the expected entries.
    if (!zip) return files;
    // The loop ends at the last entry and also on a read error; entries lost that way show up as
    // missing in the comparison.
    for (int more = unzGoToFirstFile(zip); more == UNZ_OK; more = unzGoToNextFile(zip)) {
        char name[512];
        unz_file_info64 info{};
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        // minizip fills a buffer supplied by the caller, so the string gets its full size from the
        // entry's header before the read.
        std::string data(info.uncompressed_size, '\0');
        unzOpenCurrentFile(zip);
        const int got = unzReadCurrentFile(zip, data.data(), static_cast<unsigned>(data.size()));
        unzCloseCurrentFile(zip);
        // A short read gives a smaller count and a failure a negative code, so both are caught
        // here.
        EXPECT_EQ(got, static_cast<int>(data.size())) << name;
        files[name] = data;
    }
    unzClose(zip);
    return files;
}

// One file under each of the folders "lua/", "mainapp/" and "mainappraw/", since the folder
// decides which archives a file goes into.
const Files kMain{{"lua/Comm/Main.lua", "print('main')"},
                  {"mainapp/mainapp_launchpage_assets.bndl", std::string(5000, 'b')},
                  {"mainappraw/pic/a.png", "hello"}};
// The same idea for a sub-app: a script, a file under "mainappraw/", which loses that folder on
// the server, and one in the app's own "raw" folder.
const Files kDemo{{"lua/demo07/Game.lua", "return 7"},
                  {"mainappraw/demo07/a.png", "demo image"},
                  {"demo07raw/sound.ogg", "ogg"}};

class PackedContent : public ::testing::Test {
protected:
    // Gives the main app version 3, taken from wrapVersion, and demo07 version 5, paired with its
    // name by position. The two versions differ, so the apps land under separate roots.
    void SetUp() override {
        WriteFile(m_dir.Path() / "src/config.json",
                  R"({"wrapVersion":3,"resVersion":2,"subappName":["demo07"],"subappVersion":[5]})");
        for (const auto& [path, data] : kMain) WriteFile(m_dir.Path() / "src/mainapp" / path, data);
        for (const auto& [path, data] : kDemo) WriteFile(m_dir.Path() / "src/demo07" / path, data);
    }
    // Runs the packer and checks its progress on the way: the count has to rise by exactly one per
    // call. m_steps is reset first so that a test can pack more than once.
    app::ContentPackResult Pack() {
        m_steps = 0;
        return app::ContentPacker::Pack(m_dir.Path() / "src", Out(), [this](std::size_t done, std::size_t total, const std::string&) {
            EXPECT_EQ(done, m_steps + 1);
            m_steps = done;
            m_total = total;
        });
    }
    // Beside "src" and not inside it, so packed output is not picked up as source by a second run.
    fs::path Out() const { return m_dir.Path() / "out"; }
    // Built with the address rules of the content code, so the tests look for files where an app
    // would request them.
    fs::path Root(bool android, bool debug, int version) const {
        return Out() / "server" / ContentAddress::GetResRootPath(android, debug, version);
    }

    engine::test::TempDir m_dir;
    // The last step reported; equal to m_total once a run is complete.
    std::size_t m_steps = 0;
    std::size_t m_total = 0;
};

// The list names every file with its digest; the archives hold what the description says.
void ExpectList(const fs::path& list, const Files& files) {
    const auto entries = FileList::ParseServer(ReadFile(list));
    // The count catches files missing from the list, and the loop below catches entries that
    // belong to no source file.
    ASSERT_EQ(entries.size(), files.size()) << list;
    for (const FileListEntry& e : entries) {
        // Stops the helper here, because files.at() would throw for an unknown path.
        ASSERT_TRUE(files.count(e.path)) << e.path;
        // The digest is worked out from the source text and not from the packed file, so a damaged
        // copy cannot confirm itself.
        EXPECT_EQ(e.md5, LuaFramework::Util::md5(files.at(e.path))) << e.path;
    }
}

// An archive's description lies beside it under the same name plus ".txt". Its size and digest
// must describe the archive file itself, while the entries are compared with the source files.
void ExpectDescribedZip(const fs::path& archive, const Files& expected) {
    const auto description = ArchiveDescription::Parse(ReadFile(archive.string() + ".txt"));
    // The description is dereferenced below, so the helper has to stop when there is none.
    ASSERT_TRUE(description) << archive;
    EXPECT_EQ(description->size, static_cast<std::int32_t>(fs::file_size(archive))) << archive;
    EXPECT_EQ(description->md5, LuaFramework::Util::md5file(archive.string())) << archive;
    EXPECT_EQ(ReadZip(archive), expected) << archive;
}

TEST_F(PackedContent, ServerTreeAndPackageReadBack) {
    const app::ContentPackResult result = Pack();
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.apps, 2u);
    // Three files per app, counted once although they are written below several roots.
    EXPECT_EQ(result.files, 6u);
    EXPECT_EQ(m_steps, m_total);
    // Progress counts more steps than there are source files, so a caller has to scale by the
    // reported total and not by result.files.
    EXPECT_GT(m_total, result.files);

    // A digest the list must carry, independent of the packer's own digest code.
    EXPECT_NE(ReadFile(Root(true, false, 3) / "mainapp.txt").find("mainappraw/pic/a.png|5d41402abc4b2a76b9719d911017c592\n"),
              std::string::npos);

    // Both platforms and both modes get the same content, four roots for each app's version.
    for (const bool android : {true, false}) {
        for (const bool debug : {true, false}) {
            // Names the root in failure messages; version 0 is just a label and no folder of that
            // name is read.
            SCOPED_TRACE(ContentAddress::GetResRootPath(android, debug, 0));
            const fs::path main = Root(android, debug, 3);
            ExpectList(main / "mainapp.txt", kMain);
            for (const auto& [path, data] : kMain) EXPECT_EQ(ReadFile(main / path), data) << path;
            // The main app's own archive holds all its files. The "lua" and "raw" archives repeat
            // the part below "lua/" and "mainappraw/".
            ExpectDescribedZip(main / "mainapp.zip", kMain);
            ExpectDescribedZip(main / "mainapplua.zip", {{"lua/Comm/Main.lua", "print('main')"}});
            ExpectDescribedZip(main / "mainappraw.zip", {{"mainappraw/pic/a.png", "hello"}});

            // A sub-app at its own version; its files where the address rules look for them.
            const fs::path demo = Root(android, debug, 5);
            // The list keeps the source paths, so it says "mainappraw/demo07/a.png" although the
            // file lies at "demo07/a.png" on the server.
            ExpectList(demo / "demo07.txt", kDemo);
            // ServerPath turns "mainappraw/demo07/a.png" into "/demo07/a.png". Its leading slash
            // has to be cut, because joining an absolute path to demo would discard demo. The
            // other paths keep their first character.
            for (const auto& [path, data] : kDemo)
                EXPECT_EQ(ReadFile(demo / ContentAddress::ReplaceAll(ContentAddress::ServerPath("demo07", path), "//", "/")
                                              .substr(path.starts_with("mainappraw/") ? 1 : 0)),
                          data)
                    << path;
            // Spelled out once by hand, so the place is also checked without the help of
            // ServerPath.
            EXPECT_TRUE(fs::is_regular_file(demo / "demo07/a.png"));
            // Unlike the main app's archives, these three divide the files between them: each file
            // is in one archive, and "demo07.zip" stores its entry without "mainappraw/".
            ExpectDescribedZip(demo / "demo07.zip", {{"demo07/a.png", "demo image"}});
            ExpectDescribedZip(demo / "demo07lua.zip", {{"lua/demo07/Game.lua", "return 7"}});
            ExpectDescribedZip(demo / "demo07raw.zip", {{"demo07raw/sound.ogg", "ogg"}});
        }
    }

    // The package is the part that ships with the app. Its configuration is an exact copy, and its
    // list equals the server's, so the same files have the same digests in both.
    const fs::path package = Out() / "package";
    EXPECT_EQ(ReadFile(package / "config.json"), ReadFile(m_dir.Path() / "src/config.json"));
    ExpectList(package / "mainapp.txt", kMain);
    EXPECT_EQ(ReadFile(package / "mainapp.txt"), ReadFile(Root(true, false, 3) / "mainapp.txt"));
    EXPECT_EQ(ReadZip(package / "lua.zip"), (Files{{"lua/Comm/Main.lua", "print('main')"}}));
    EXPECT_EQ(ReadZip(package / "mainappraw.zip"), (Files{{"mainappraw/pic/a.png", "hello"}}));
    // Holds just the "mainapp/" folder, while the server archive of the same name holds the whole
    // app.
    EXPECT_EQ(ReadZip(package / "mainapp.zip"), (Files{{"mainapp/mainapp_launchpage_assets.bndl", std::string(5000, 'b')}}));

    // Packing again gives the same archives (the descriptions do not change between builds).
    const std::string before = ReadFile(Root(true, false, 3) / "mainapp.zip.txt");
    // The second run writes over the first one's output, so the packer has to accept a folder that
    // is already filled.
    ASSERT_TRUE(Pack().ok);
    // The description contains the archive's digest, so equal text means equal archive bytes.
    EXPECT_EQ(ReadFile(Root(true, false, 3) / "mainapp.zip.txt"), before);
}

// Each row breaks a good source in one way and names a part of the expected message. Collisions
// are judged on server paths: "demo07/mainappraw/demo07raw.zip.txt" loses its "mainappraw/" and
// would land on the description of "demo07raw.zip".
TEST_F(PackedContent, RefusesSourcesTheAppsCouldNotRead) {
    const struct { const char* name; std::function<void(const fs::path&)> spoil; const char* error; } cases[] = {
        {"no config", [](const fs::path& src) { fs::remove(src / "config.json"); }, "no config.json"},
        {"no main app", [](const fs::path& src) { fs::remove_all(src / "mainapp"); }, "no mainapp folder"},
        {"sub-app without a version", [](const fs::path& src) { fs::create_directories(src / "demo08"); },
         "demo08 has no version"},
        {"bad configuration", [](const fs::path& src) { WriteFile(src / "config.json", R"({"wrapVersion":"x"})"); },
         "config.json"},
        {"| in a file name", [](const fs::path& src) { WriteFile(src / "mainapp/a|b.png", "x"); }, "unusable file name"},
        {"backslash in a file name", [](const fs::path& src) { WriteFile(src / "mainapp/a\\b.png", "x"); }, "backslash"},
        {"symbolic link", [](const fs::path& src) { fs::create_symlink("/etc/passwd", src / "mainapp/link"); },
         "symbolic link"},
        {"a file and its temporary copy's name",
         [](const fs::path& src) {
             // A trailing "_" marks the temporary copy of a file, so "x.png_" beside "x.png" would
             // claim the same name.
             WriteFile(src / "mainapp/x.png", "x");
             WriteFile(src / "mainapp/x.png_", "y");
         },
         "temporary copy of x.png"},
        // A sub-app's "mainappraw/" is not part of its server paths.
        {"two sub-app files at one server path",
         [](const fs::path& src) { WriteFile(src / "demo07/demo07/a.png", "not the demo image"); },
         "two files at one server path (demo07/a.png)"},
        {"apps of one version with different files at one path",
         [](const fs::path& src) {
             // With version 3 the sub-app shares the main app's root, so the two different
             // "lua/Comm/Main.lua" files would meet at one path. At version 5 they would not.
             WriteFile(src / "config.json",
                       R"({"wrapVersion":3,"resVersion":2,"subappName":["demo07"],"subappVersion":[3]})");
             WriteFile(src / "demo07/lua/Comm/Main.lua", "print('not main')");
         },
         "two files at one server path (lua/Comm/Main.lua)"},
        {"a file in the place of a list", [](const fs::path& src) { WriteFile(src / "mainapp/mainapp.txt", "x"); },
         "the mainapp.txt of mainapp"},
        {"a file in the place of an archive's description",
         [](const fs::path& src) { WriteFile(src / "demo07/mainappraw/demo07raw.zip.txt", "x"); },
         "the description demo07raw.zip.txt of demo07"},
    };
    for (const auto& c : cases) {
        // The previous row deleted the sources, so they are built again. For the first row, where
        // the fixture has already run it, this just writes the same files twice.
        SetUp();
        c.spoil(m_dir.Path() / "src");
        const app::ContentPackResult result = Pack();
        EXPECT_FALSE(result.ok) << c.name;
        // A part of the message is enough, and the full text is printed when it is not found.
        EXPECT_NE(result.error.find(c.error), std::string::npos) << c.name << ": " << result.error;
        // The whole source goes, since a spoiled one may hold extra files that SetUp would not
        // overwrite.
        fs::remove_all(m_dir.Path() / "src");
        fs::remove_all(Out());
    }
}

TEST_F(PackedContent, ServeAnswersWholeFilesAndRanges) {
    ASSERT_TRUE(Pack().ok);
    app::ContentServer server;
    std::string error;
    // Port 0 lets the system pick a free port, so parallel runs do not clash. The real number is
    // known from Port() after the start.
    ASSERT_TRUE(server.Start(Out() / "server", "127.0.0.1", 0, &error)) << error;
    ASSERT_GT(server.Port(), 0);
    httplib::Client client("127.0.0.1", server.Port());

    const std::string archive = ReadFile(Root(true, false, 3) / "mainapp.zip");
    // The range 50-99 and the substr() calls need at least 100 bytes to be full.
    ASSERT_GT(archive.size(), 100u);
    // Both ends of a range are included, so "0-9" is ten bytes. "40-" runs to the end, as a
    // resumed download asks for, and "-7" means the last seven bytes. A start beyond the file is
    // answered with 416.
    const struct { const char* name; httplib::Headers headers; int status; std::string body; } cases[] = {
        {"whole file", {}, 200, archive},
        {"first bytes", {{"Range", "bytes=0-9"}}, 206, archive.substr(0, 10)},
        {"middle", {{"Range", "bytes=50-99"}}, 206, archive.substr(50, 50)},
        {"resume to the end", {{"Range", "bytes=40-"}}, 206, archive.substr(40)},
        {"last bytes", {{"Range", "bytes=-7"}}, 206, archive.substr(archive.size() - 7)},
        {"past the end", {{"Range", "bytes=999999-"}}, 416, ""},
    };
    for (const auto& c : cases) {
        const auto response = client.Get("/android/production/3/mainapp.zip", c.headers);
        // The result is empty when no answer arrived, and must not be dereferenced then.
        ASSERT_TRUE(response) << c.name;
        EXPECT_EQ(response->status, c.status) << c.name;
        // For a refused range the status is what counts; the body is left open.
        if (c.status == 416) continue;
        EXPECT_EQ(response->body, c.body) << c.name;
        // The length is that of the part sent, not of the whole file.
        EXPECT_EQ(response->get_header_value("Content-Length"), std::to_string(c.body.size())) << c.name;
    }
    // The cache stamp is a query and has to be ignored when the file is looked up.
    const auto list = client.Get("/ios/test/5/demo07.txt?ran=20260000000000");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->status, 200);
    EXPECT_EQ(FileList::ParseServer(list->body).size(), kDemo.size());
    const auto missing = client.Get("/android/production/3/nothing.txt");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    server.Stop();
    // A stopped server gives no response at all, which differs from the 404 above, where a
    // response arrives.
    EXPECT_FALSE(client.Get("/android/production/3/mainapp.txt"));

    // A missing folder is reported by the return value and the message, and the stopped server
    // object can be asked to start again.
    EXPECT_FALSE(server.Start(Out() / "no-such-folder", "127.0.0.1", 0, &error));
    EXPECT_NE(error.find("not a folder"), std::string::npos);
}

TEST(ContentCommands, CommandLine) {
    using app::CommandLine;
    const struct { std::vector<std::string> args; bool ok; CommandLine::Command command; std::string folder; int port; std::string host; } cases[] = {
        {{"serve", "tree"}, true, CommandLine::Command::Serve, "tree", 8080, "127.0.0.1"},
        {{"serve", "tree", "--port", "0"}, true, CommandLine::Command::Serve, "tree", 0, "127.0.0.1"},
        {{"serve", "--port", "9000", "tree", "--host", "0.0.0.0"}, true, CommandLine::Command::Serve, "tree", 9000, "0.0.0.0"},
        {{"serve", "--help"}, true, CommandLine::Command::Help, "", 8080, "127.0.0.1"},
        {{"serve"}, false, {}, "", 0, ""},
        {{"serve", "a", "b"}, false, {}, "", 0, ""},
        {{"serve", "tree", "--port"}, false, {}, "", 0, ""},
        {{"serve", "tree", "--port", "65536"}, false, {}, "", 0, ""},
        {{"serve", "tree", "--port", "-1"}, false, {}, "", 0, ""},
        {{"serve", "tree", "--host", ""}, false, {}, "", 0, ""},
        {{"serve", "tree", "--verbose"}, false, {}, "", 0, ""},
    };
    for (const auto& c : cases) {
        const auto parsed = app::ParseCommandLine(c.args);
        // The rest of the row reads the parsed value, so a wrong outcome ends the test here.
        ASSERT_EQ(parsed.commandLine.has_value(), c.ok) << c.args[0] << " " << c.args.size() << parsed.error;
        if (!c.ok) {
            // A refused command line has to say why.
            EXPECT_FALSE(parsed.error.empty());
            continue;
        }
        EXPECT_EQ(parsed.commandLine->command, c.command);
        // For the help row the command is all that is compared, not the folder, port or host.
        if (c.command != CommandLine::Command::Serve) continue;
        EXPECT_EQ(parsed.commandLine->serve.folder, c.folder);
        EXPECT_EQ(parsed.commandLine->serve.port, c.port);
        EXPECT_EQ(parsed.commandLine->serve.host, c.host);
    }
    // "pack" takes a kind, a source and an output folder, in this order; the last check shows that
    // leaving out the output is an error.
    const auto pack = app::ParseCommandLine({"pack", "content", "src", "out"});
    ASSERT_TRUE(pack.commandLine);
    EXPECT_EQ(pack.commandLine->pack.kind, "content");
    EXPECT_EQ(pack.commandLine->pack.source, "src");
    EXPECT_EQ(pack.commandLine->pack.out, "out");
    EXPECT_FALSE(app::ParseCommandLine({"pack", "content", "src"}).commandLine);
}

}  // namespace
