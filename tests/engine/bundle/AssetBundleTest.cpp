/*
 * Builds bundles as byte vectors or files, opens them, and checks what can be loaded or which
 * fault is reported. Well-formed input comes from AssetBundleWriter; input the writer would refuse
 * to make comes from RawZip, whose bytes PatchDeclaredSize can then alter. The fixture keeps a
 * MemorySink so that tests can match logged text, and drops the FakePicture loader after each test
 * because loaders are static state. Faults fall into two stages: a bad table or an oversized
 * declaration stops the bundle from opening, while damaged entry data shows only when that asset
 * is loaded.
 */
#include "engine/bundle/AssetBundle.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/bundle/AssetBundleWriter.h"
#include "engine/bundle/Resources.h"
#include "engine/log/LogSinks.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using engine::AssetBundle;
using engine::AssetBundleWriter;
using engine::AssetKind;
using engine::TextAsset;
using engine::test::ReadFile;
using engine::test::TempDir;
using Bytes = std::vector<std::uint8_t>;

// Copies characters one for one with no terminator, so "PICTURE" becomes seven bytes and the
// decoded content can be compared exactly.
Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A decoded picture standing in for a texture: what a registered loader makes.
struct FakePicture : engine::Asset {
    explicit FakePicture(Bytes from) : bytes(std::move(from)) {}
    Bytes bytes;
};

// A zip with exactly these entries (no table unless given), for bundles the
// writer would never make.
Bytes RawZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    // The archive is written to a real file and read back whole. The directory must outlive the
    // ReadFile at the end, and the returned bytes no longer depend on it.
    TempDir dir;
    const fs::path path = dir.Path() / "raw.zip";
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    EXPECT_TRUE(zip);
    for (const auto& [name, data] : entries) {
        // Value-initialised so that the date and attribute fields are zero, not leftover stack
        // contents.
        zip_fileinfo info{};
        EXPECT_EQ(zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                        Z_DEFAULT_COMPRESSION, 0),
                  ZIP_OK);
        // Empty data is a valid entry: several cases below add "a" with no content, just so that
        // the table has something to point at.
        EXPECT_EQ(zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())), ZIP_OK);
        zipCloseFileInZip(zip);
    }
    // Closing writes the central directory, which readers use to find the entries, so it has to
    // happen before the file is read back.
    zipClose(zip, nullptr);
    return ToBytes(ReadFile(path));
}

// Rewrites the uncompressed size the central directory gives `name`.
void PatchDeclaredSize(Bytes& zip, std::string_view name, std::uint32_t size) {
    // A central directory record has 46 fixed bytes followed by the name. The bound keeps both
    // inside the buffer for each i, so the reads below cannot run past the end.
    for (std::size_t i = 0; i + 46 + name.size() <= zip.size(); ++i) {
        if (std::memcmp(&zip[i], "PK\x01\x02", 4) != 0) continue;
        // The name length is a little-endian 16-bit field at offset 28. Comparing it first keeps
        // "a.txt" from matching a longer name that merely starts the same way.
        const std::size_t nameLength = zip[i + 28] | (zip[i + 29] << 8);
        if (nameLength != name.size() || std::memcmp(&zip[i + 46], name.data(), name.size()) != 0) continue;
        // The uncompressed size sits at offset 24, low byte first: 0x7fffffff is written as ff ff
        // ff 7f. The local header and the data stay as they were, so the archive now contradicts
        // itself.
        for (int b = 0; b < 4; ++b) zip[i + 24 + b] = static_cast<std::uint8_t>(size >> (8 * b));
        return;
    }
    // Without this a misspelt name would leave the archive intact, and the test would go on with
    // undamaged input.
    ADD_FAILURE() << "no central directory record for " << name;
}

class AssetBundleTest : public ::testing::Test {
protected:
    // Runs for each test in the fixture, including those that register nothing, so a failed
    // assertion cannot leave the loader behind for the next test.
    void TearDown() override { engine::Resources::UnregisterLoader<FakePicture>(); }

    // One entry of each sort the tests need: text, binary with a zero and 0xff, a texture, and a
    // template. The checks are non-fatal because ASSERT macros cannot be used in a function that
    // returns a value.
    static Bytes Sample() {
        AssetBundleWriter writer;
        EXPECT_TRUE(writer.AddText("Main.lua.bytes", "function Main() end"));
        EXPECT_TRUE(writer.Add("data/table.bin", AssetKind::Text, Bytes{0, 1, 2, 0xff}));
        EXPECT_TRUE(writer.Add("cat.png", AssetKind::Texture, ToBytes("PICTURE")));
        EXPECT_TRUE(writer.AddText("Launch.json", R"({"name":"Launch"})"));
        // The same name was just added as text. The later call wins, so KindOf reports Template
        // for it.
        writer.Add("Launch.json", AssetKind::Template, ToBytes(R"({"name":"Launch"})"));  // replaces
        auto bytes = writer.ToBytes();
        EXPECT_TRUE(bytes);
        // Falls back to no bytes instead of dereferencing an empty optional; the failure is
        // already recorded by the line above.
        return bytes.value_or(Bytes{});
    }

    // A new fixture object is made for each test, so messages from one test cannot satisfy a check
    // in another.
    engine::MemorySink log;
};

TEST_F(AssetBundleTest, WrittenBundleReadsBackFromMemoryAndFile) {
    TempDir dir;
    AssetBundleWriter writer;
    ASSERT_TRUE(writer.AddText("Main.lua.bytes", "function Main() end"));
    ASSERT_TRUE(writer.Add("data/table.bin", AssetKind::Text, Bytes{0, 1, 2, 0xff}));
    ASSERT_TRUE(writer.Add("empty.txt", AssetKind::Text, {}));
    // The "sub" folder does not exist yet, so WriteToFile has to create it.
    const fs::path file = dir.Path() / "sub" / "lua_comm.bndl";
    ASSERT_TRUE(writer.WriteToFile(file));

    const auto fromFile = AssetBundle::LoadFromFile(file);
    const auto fromMemory = AssetBundle::LoadFromMemory(*writer.ToBytes(), "lua_comm");
    // Both ways of opening must give the same contents, so one set of checks covers them. The
    // braces copy the shared pointers, not the bundles.
    for (const auto& bundle : {fromFile, fromMemory}) {
        ASSERT_TRUE(bundle);
        EXPECT_EQ(bundle->GetAllAssetNames(), (std::vector<std::string>{"Main.lua.bytes", "data/table.bin", "empty.txt"}));
        EXPECT_TRUE(bundle->Contains("Main.lua.bytes"));
        // Names are matched by exact case.
        EXPECT_FALSE(bundle->Contains("main.lua.bytes"));
        // The table is stored in the same archive but is not listed as an asset.
        EXPECT_FALSE(bundle->Contains("bundle.json"));
        const auto main = bundle->LoadAsset<TextAsset>("Main.lua.bytes");
        ASSERT_TRUE(main);
        EXPECT_EQ(main->Text(), "function Main() end");
        EXPECT_EQ(main->Name(), "Main.lua.bytes");
        EXPECT_EQ(bundle->LoadAsset<TextAsset>("data/table.bin")->Bytes(), (Bytes{0, 1, 2, 0xff}));
        // An empty entry loads as an asset with no bytes, which differs from a missing name, where
        // the result is null.
        EXPECT_TRUE(bundle->LoadAsset<TextAsset>("empty.txt")->Bytes().empty());
        EXPECT_EQ(bundle->LoadAsset<TextAsset>("missing"), nullptr);
    }
    // A bundle opened from a file is named by its full path; one opened from memory takes the name
    // passed in.
    EXPECT_EQ(fromFile->Name(), file.string());
    EXPECT_EQ(fromMemory->Name(), "lua_comm");
    EXPECT_EQ(log.Count(engine::LogKind::Error), 0u);
}

TEST_F(AssetBundleTest, KindsPickTheLoaderAndTheSameAssetIsHandedOutWhileHeld) {
    engine::Resources::RegisterLoader<FakePicture>({".png"}, [](const engine::ResourceFile& file) {
        return std::make_shared<FakePicture>(file.bytes);
    });
    const auto bundle = AssetBundle::LoadFromMemory(Sample());
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->KindOf("cat.png"), AssetKind::Texture);
    EXPECT_EQ(bundle->KindOf("Launch.json"), AssetKind::Template);
    EXPECT_EQ(bundle->KindOf("nothing"), std::nullopt);

    // Untyped: by kind. A texture through the registered loader, a template as its JSON text.
    const auto picture = std::dynamic_pointer_cast<FakePicture>(bundle->LoadAsset("cat.png"));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->bytes, ToBytes("PICTURE"));
    auto launch = std::dynamic_pointer_cast<TextAsset>(bundle->LoadAsset("Launch.json"));
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->Text(), R"({"name":"Launch"})");

    // Typed: the same objects while held; any entry also reads as bytes.
    EXPECT_EQ(bundle->LoadAsset<FakePicture>("cat.png"), picture);
    EXPECT_EQ(bundle->LoadAsset("cat.png"), picture);
    // Asking for another type gives a separate object made from the same entry, even while the
    // picture is still held.
    EXPECT_EQ(bundle->LoadAsset<TextAsset>("cat.png")->Text(), "PICTURE");
    // A type whose loader does not take the entry's extension is nothing, with a reason.
    EXPECT_EQ(bundle->LoadAsset<FakePicture>("Main.lua.bytes"), nullptr);
    // The message gives the stored kind, text here, next to the name, so the log tells why a
    // FakePicture could not be made from it.
    EXPECT_TRUE(log.Contains("asset \"Main.lua.bytes\" (text) could not be decoded"));

    // Let go: the bundle does not keep assets, a new one is made.
    const int firstId = launch->GetInstanceID();
    auto again = bundle->LoadAsset<TextAsset>("Launch.json");
    EXPECT_EQ(again, launch);
    std::weak_ptr<TextAsset> weak = launch;
    // Both strong references have to go. If expired() holds after that, the bundle itself keeps no
    // owning pointer.
    again.reset();
    launch.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_NE(bundle->LoadAsset<TextAsset>("Launch.json")->GetInstanceID(), firstId);
}

TEST_F(AssetBundleTest, UnloadKeepsOrDestroysWhatWasLoaded) {
    // With false the loaded asset survives and keeps its text; with true it is destroyed and its
    // text becomes empty. The bundle itself is closed either way.
    for (const bool unloadAll : {false, true}) {
        SCOPED_TRACE(unloadAll);
        const auto bundle = AssetBundle::LoadFromMemory(Sample());
        ASSERT_TRUE(bundle);
        const auto main = bundle->LoadAsset<TextAsset>("Main.lua.bytes");
        ASSERT_TRUE(main);
        bundle->Unload(unloadAll);
        EXPECT_FALSE(bundle->IsLoaded());
        EXPECT_TRUE(bundle->GetAllAssetNames().empty());
        EXPECT_FALSE(bundle->Contains("Main.lua.bytes"));
        EXPECT_EQ(main->IsAlive(), !unloadAll);
        EXPECT_EQ(main->Text(), unloadAll ? "" : "function Main() end");
        // Clearing first ties the message checked below to the load that follows, not to anything
        // logged earlier.
        log.Clear();
        EXPECT_EQ(bundle->LoadAsset<TextAsset>("Main.lua.bytes"), nullptr);
        EXPECT_TRUE(log.Contains("the bundle is unloaded"));
        bundle->Unload(true);  // again: nothing left to do
    }
    // Destroying the bundle is unloading it; its assets stay with their holders.
    const auto bundle = AssetBundle::LoadFromMemory(Sample());
    const auto main = bundle->LoadAsset<TextAsset>("Main.lua.bytes");
    // Acts like Unload(false): the bundle is no longer loaded, but main stays alive. The shared
    // pointer still keeps the bundle object valid for the IsLoaded check.
    engine::DestroyImmediate(bundle);
    EXPECT_FALSE(bundle->IsLoaded());
    EXPECT_TRUE(main->IsAlive());
}

TEST_F(AssetBundleTest, MalformedBundlesAreRefusedWithTheirFault) {
    const std::string table = R"({"format":1,"assets":{"a.txt":{"entry":"a.txt","kind":"text"}}})";
    Bytes hugeTable = RawZip({{"bundle.json", table}, {"a.txt", "A"}});
    // 0x7fffffff is the 2147483647 quoted in the expected message. The real table is tiny, so the
    // refusal has to rest on the declared size alone.
    PatchDeclaredSize(hugeTable, "bundle.json", 0x7fffffff);
    Bytes hugeEntry = RawZip({{"bundle.json", table}, {"a.txt", "A"}});
    // 0xfffffff0 is 4294967280. It stays below 0xffffffff, which zip reserves to mean that the
    // real size is in a zip64 field.
    PatchDeclaredSize(hugeEntry, "a.txt", 0xfffffff0u);
    Bytes truncated = Sample();
    // The record that locates the central directory is at the end of a zip, so half an archive is
    // not recognised as one at all.
    truncated.resize(truncated.size() / 2);

    // Each row pairs the bytes with a part of the expected error text, so a bundle refused for the
    // wrong reason fails the test too.
    const struct {
        const char* what;
        Bytes bytes;
        const char* fault;
    } cases[] = {
        {"empty", {}, "not a zip archive"},
        {"not a zip", ToBytes("just some text, not an archive"), "not a zip archive"},
        {"cut in half", truncated, "not a zip archive"},
        {"no table", RawZip({{"a.txt", "A"}}), "no bundle.json in the archive"},
        {"table not JSON", RawZip({{"bundle.json", "{\"format\":1,"}}), "bundle.json: not a JSON object"},
        {"table an array", RawZip({{"bundle.json", "[]"}}), "bundle.json: not a JSON object"},
        {"no format", RawZip({{"bundle.json", R"({"assets":{}})"}}), "\"format\" must be 1"},
        {"newer format", RawZip({{"bundle.json", R"({"format":2,"assets":{}})"}}), "\"format\" must be 1"},
        {"assets not object", RawZip({{"bundle.json", R"({"format":1,"assets":[]})"}}), "\"assets\" must be an object"},
        {"asset not object", RawZip({{"bundle.json", R"({"format":1,"assets":{"a":3}})"}}),
         "asset \"a\": not an object"},
        {"empty name", RawZip({{"bundle.json", R"({"format":1,"assets":{"":{"entry":"a","kind":"text"}}})"}, {"a", ""}}),
         "an asset has an empty name"},
        {"no entry", RawZip({{"bundle.json", R"({"format":1,"assets":{"a":{"kind":"text"}}})"}}),
         "asset \"a\": \"entry\" must be a non-empty text"},
        {"unknown kind", RawZip({{"bundle.json", R"({"format":1,"assets":{"a":{"entry":"a","kind":"movie"}}})"}, {"a", ""}}),
         "asset \"a\": unknown kind \"movie\""},
        {"kind not text", RawZip({{"bundle.json", R"({"format":1,"assets":{"a":{"entry":"a","kind":1}}})"}, {"a", ""}}),
         "asset \"a\": \"kind\" must be a text"},
        {"entry absent", RawZip({{"bundle.json", table}}), "asset \"a.txt\": its entry \"a.txt\" is not in the archive"},
        {"entry is the table", RawZip({{"bundle.json", R"({"format":1,"assets":{"t":{"entry":"bundle.json","kind":"text"}}})"}}),
         "its entry \"bundle.json\" is not in the archive"},
        {"huge table", hugeTable, "bundle.json declares 2147483647 bytes, more than the limit"},
        {"huge entry", hugeEntry, "asset \"a.txt\": its entry declares 4294967280 bytes, more than the limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.Clear();
        EXPECT_EQ(AssetBundle::LoadFromMemory(c.bytes, "broken"), nullptr);
        EXPECT_NE(AssetBundle::LastOpenError().find(c.fault), std::string::npos) << AssetBundle::LastOpenError();
        // Searching backwards from position 0 can match only at the start, so this checks the
        // prefix that names the bundle.
        EXPECT_EQ(AssetBundle::LastOpenError().rfind("bundle \"broken\": ", 0), 0u);
        EXPECT_TRUE(log.Contains(AssetBundle::LastOpenError()));
    }
    TempDir dir;
    EXPECT_EQ(AssetBundle::LoadFromFile(dir.Path() / "absent.bndl"), nullptr);
    EXPECT_NE(AssetBundle::LastOpenError().find("cannot read the file"), std::string::npos);
    // A successful open clears the previous error, so LastOpenError describes the latest attempt,
    // not the latest failure.
    ASSERT_TRUE(AssetBundle::LoadFromMemory(Sample()));
    EXPECT_EQ(AssetBundle::LastOpenError(), "");
}

TEST_F(AssetBundleTest, DamagedEntriesFailWhenReadAndTheBundleStaysUsable) {
    const std::string table =
        R"({"format":1,"assets":{"a.txt":{"entry":"a.txt","kind":"text"},"b.txt":{"entry":"b.txt","kind":"text"}}})";
    // Repeated characters compress to far fewer than 4000 bytes, so the declared size, the stored
    // size and the real length are all different numbers.
    const std::string body(4000, 'x');
    // Declared shorter or longer than the data, or data whose checksum fails.
    Bytes shorter = RawZip({{"bundle.json", table}, {"a.txt", body}, {"b.txt", "B"}});
    // Both patches touch only the declared size, 100 or 5000 against a real 4000. Neither is large
    // enough to be refused on opening, so the mismatch has to be found while reading.
    PatchDeclaredSize(shorter, "a.txt", 100);
    Bytes longer = RawZip({{"bundle.json", table}, {"a.txt", body}, {"b.txt", "B"}});
    PatchDeclaredSize(longer, "a.txt", 5000);
    Bytes stored = RawZip({{"bundle.json", table}, {"a.txt", body}, {"b.txt", "B"}});
    // Flip a byte of a.txt's compressed data (right after its local header and name).
    for (std::size_t i = 0; i + 4 < stored.size(); ++i) {
        // A local header has 30 fixed bytes before the name. Matching the signature and the name
        // picks the header of a.txt, not that of bundle.json or b.txt.
        if (std::memcmp(&stored[i], "PK\x03\x04", 4) == 0 && std::memcmp(&stored[i + 30], "a.txt", 5) == 0) {
            // The length of the extra field, little-endian at offset 28, is needed because that
            // field lies between the name and the data.
            const std::size_t extra = stored[i + 28] | (stored[i + 29] << 8);
            // Skips the header, the five letters of "a.txt" and the extra field, then alters the
            // third byte of the compressed data. The sizes stay correct, so only decoding or the
            // checksum can reveal the damage.
            stored[i + 30 + 5 + extra + 2] ^= 0x55;
            break;
        }
    }
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {{"declared shorter", shorter}, {"declared longer", longer}, {"damaged data", stored}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.Clear();
        const auto bundle = AssetBundle::LoadFromMemory(c.bytes, "damaged");
        // The bundle has to open in spite of the damage, because entry contents are not verified
        // at this point.
        ASSERT_TRUE(bundle) << AssetBundle::LastOpenError();
        EXPECT_EQ(bundle->LoadAsset<TextAsset>("a.txt"), nullptr);
        EXPECT_TRUE(log.Contains("bundle \"damaged\": asset \"a.txt\": the entry")) << ::testing::PrintToString(log.Texts());
        // Read after the failed load on purpose: one bad entry must not leave the archive unusable
        // for its neighbours.
        const auto b = bundle->LoadAsset<TextAsset>("b.txt");
        ASSERT_TRUE(b);
        EXPECT_EQ(b->Text(), "B");
    }
}

TEST(AssetBundleWriterTest, RefusesNamesThatCannotBeEntries) {
    AssetBundleWriter writer;
    // Covers empty, absolute, dot, doubled-slash, trailing-slash and backslash paths, the reserved
    // table name, and invalid UTF-8. The hex escape ends at the hyphen, so the last name holds the
    // single byte 0xff.
    for (const char* name : {"", "/abs", "a/../b", "./a", "a//b", "bundle.json", "back\\slash", "a/", "bad\xff-utf8"}) {
        std::string error;
        EXPECT_FALSE(writer.AddText(name, "x", &error)) << name;
        EXPECT_NE(error.find("refused asset name"), std::string::npos) << name;
    }
    // Refused names leave no partial entry behind, and the writer still accepts a good name
    // afterwards.
    EXPECT_TRUE(writer.Empty());
    EXPECT_TRUE(writer.AddText("ok/name.txt", "x"));
    EXPECT_EQ(writer.Count(), 1u);
}

}  // namespace
