// The helpers as scripts reach them.

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Reflector.h"
#include "engine/lua/LuaState.h"
#include "engine/platform/Application.h"
#include "engine/render/RenderReflection.h"
#include "engine/render/Texture2D.h"
#include "engine/signal/Event.h"
#include "resources/ResourcesTypes.h"
#include "resources/Util.h"
#include "tests/support/World.h"

namespace {

using engine::Value;
using LuaFramework::Util;

// An object with events, for ClearEvents.
class Horn : public engine::Behaviour {
public:
    engine::Event<int> onBlow;
    engine::Event<> onStop;
    // The names given here are the ones a script uses: as fields when it adds a listener, and as
    // text when it passes 'onBlow' to ClearEvents.
    static void Reflect(engine::Reflector<Horn>& r) {
        r.Field("onBlow", &Horn::onBlow, engine::Access::ScriptRead)
            .Field("onStop", &Horn::onStop, engine::Access::ScriptRead);
    }
};

// Gives each test a fresh world and a fresh Lua state. Members are destroyed in reverse order of
// declaration, so the Lua state, with the handles its scripts still hold, is gone before the scene
// those handles refer to. Keep lua below world for that reason.
class UtilLuaTest : public ::testing::Test {
protected:
    UtilLuaTest() {
        // The types are registered before ExposeAll runs, Horn among them, so that they are there
        // to be published. A further type that a script needs has to be registered above that
        // call.
        engine::RegisterRenderTypes();
        RegisterResourcesTypes();
        engine::TypeRegistry::Register<Horn>("UtilTest.Horn");
        lua = std::make_unique<engine::LuaState>();
        lua->ExposeAll();
        // One call of print arrives as one string with its arguments joined by tabs, so a script
        // that prints twice adds two entries.
        lua->SetPrintSink([this](const std::string& line) { printed.push_back(line); });
    }
    // A failed ASSERT_TRUE leaves only Run, not the test that called it, so the checks after the
    // call are still made. The Lua error goes into the failure message.
    void Run(const std::string& code) { ASSERT_TRUE(lua->DoString(code, "test.lua")) << lua->LastError(); }
    // Returns the first line of the error. An error of a single line comes back whole, because
    // find then gives npos. A script that runs to its end yields "(no error)", which matches none
    // of the expected texts, so an unexpected success fails the test.
    std::string Fails(const std::string& code) {
        if (lua->DoString(code, "case.lua")) return "(no error)";
        const std::string& error = lua->LastError();
        return error.substr(0, error.find('\n'));
    }

    engine::test::World world;
    std::unique_ptr<engine::LuaState> lua;
    std::vector<std::string> printed;
};

TEST_F(UtilLuaTest, ConversionsTextsAndPaths) {
    engine::Application::SetStreamingAssetsPath("/pkg");
    Run(R"(
        local Util = LuaFramework.Util
        print(Util.Int(2.5), Util.Int(3.5), Util.Int("12"), Util.Long(3e9), Util.Float(0.125))
        print(Util.Uid("abc_def_12"), Util.Uid("abc"), #Util.GUID(), Util.md5("abc"))
        print(Util.DataPath, Util.IsMobile(), Util.CheckEnvironment(), Util.New() ~= nil)
        print(Util.LoadFileString("nothing/here.txt"))
    )");
    // Float(0.125) is rounded to 0.12 and returned in single precision. Lua shows the nearest
    // float with 14 digits, hence 0.11999999731779. Int takes halves to the even neighbour, so 2.5
    // gives 2 and 3.5 gives 4. The GUID's 36 characters are 32 digits and four dashes.
    EXPECT_EQ(printed, (std::vector<std::string>{"2\t4\t12\t3000000000\t0.11999999731779",
                                                 "12\tabc\t36\t900150983cd24fb0d6963f7d28e17f72",
                                                 "/pkg/\tfalse\ttrue\ttrue", "nil"}));
}

// Two kinds of failure are told apart by their text. Arguments that do not fit the signature give
// "invalid arguments to method" before the helper runs, while an exception from inside the helper
// is passed on after "threw:".
TEST_F(UtilLuaTest, FailuresBecomeLuaErrors) {
    EXPECT_EQ(Fails("LuaFramework.Util.Int(print)"), "case.lua:1: invalid arguments to method: LuaFramework.Util.Int");
    EXPECT_EQ(Fails("LuaFramework.Util.RandomInt(1, 'x')"),
              "case.lua:1: invalid arguments to method: LuaFramework.Util.RandomInt");
    // A Texture2D is an object of the wrong type for the first parameter, so the call is refused
    // although the rectangle table is well formed.
    EXPECT_THAT(Fails("LuaFramework.Util.RenderTextureToTexture2D(Texture2D.New(2, 2), {x = 0, y = 0, width = 1, height = 1})"),
                ::testing::HasSubstr("invalid arguments to method: LuaFramework.Util.RenderTextureToTexture2D"));
    EXPECT_THAT(Fails("LuaFramework.Util.Int('abc')"),
                ::testing::StartsWith("case.lua:1: LuaFramework.Util.Int: threw: cannot convert text"));
    EXPECT_THAT(Fails("LuaFramework.Util.GetFileText('/no/such/file')"), ::testing::HasSubstr("Could not find file"));
    EXPECT_THAT(Fails("LuaFramework.Util.md5file('/no/such/file')"), ::testing::HasSubstr("Could not open file"));
    // The number 1 is not turned into an event name here, although numbers inside the table
    // argument are turned into texts.
    EXPECT_EQ(Fails("LuaFramework.Util.SendEventMap(1)"),
              "case.lua:1: invalid arguments to method: LuaFramework.Util.SendEventMap");
    // The first two arguments fit. It is the function in the argument list that cannot be passed
    // on.
    EXPECT_EQ(Fails("LuaFramework.Util.CallMethod('a', 'b', function() end)"),
              "case.lua:1: invalid arguments to method: LuaFramework.Util.CallMethod");
    EXPECT_EQ(Fails("LuaFramework.Util.DataPath = 'x'"), "case.lua:1: LuaFramework.Util.DataPath is read-only");
}

TEST_F(UtilLuaTest, CsvDecodeGivesNestedTables) {
    // The raw string leaves \r\n as typed, so Lua and not C++ turns it into line ends. The comma
    // inside quotes stays in its field, the second row starts with an empty text and not with nil,
    // and the last line end opens no third row.
    Run(R"(
        local rows = CSV.Decode('a,"b,c"\r\n,x\r\n')
        print(#rows, #rows[1], rows[1][1], rows[1][2], #rows[2], rows[2][1] == "", rows[2][2])
        print(#CSV.Decode(""), CSV.Decode(nil), CSV.New() ~= nil)
    )");
    // An empty text gives an empty table, while nil gives nil, so a script can tell no rows from
    // no text.
    EXPECT_EQ(printed, (std::vector<std::string>{"2\t2\ta\tb,c\t2\ttrue\tx", "0\tnil\ttrue"}));
}

TEST_F(UtilLuaTest, MathUtilTakesRectangleTables) {
    // A negative width reaches to the left: x = 15 with width -10 covers 5 to 15 and so overlaps
    // a. The second rectangle begins at x = 10, where a ends, and a shared edge is no overlap.
    // FlipNegative moves the corner and turns the sign: 15 - 10 = 5 and 4 - 3 = 1, with sizes 10
    // and 3.
    Run(R"(
        local a = {x = 0, y = 0, width = 10, height = 10}
        print(MathUtil.Intersect(a, {x = 15, y = 0, width = -10, height = 10}))
        print(MathUtil.Intersect(a, {x = 10, y = 0, width = 5, height = 5}))
        local f = MathUtil.FlipNegative({x = 15, y = 4, width = -10, height = -3})
        print(f.x, f.y, f.width, f.height)
    )");
    EXPECT_EQ(printed, (std::vector<std::string>{"true", "false", "5\t1\t10\t3"}));
}

TEST_F(UtilLuaTest, TablesCrossAsTexts) {
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> sent;
    std::vector<std::pair<std::string, std::string>> labelled;
    // An event sent with a table goes to the second function, one without a table to the first
    // with an empty label. That is why "opened" turns up in labelled and not in sent.
    Util::SetAnalytics({[&](const std::string& a, const std::string& l) { labelled.emplace_back(a, l); },
                        [&](const std::string& e, const std::map<std::string, std::string>& d) {
                            sent.emplace_back(e, d);
                        }});
    Run(R"(
        local Util = LuaFramework.Util
        Util.SendEventMap("level_start", {level = 3, name = "forest", hard = true, ratio = 2.5})
        Util.SendEventMap("opened")
        local dic = Util.ConvertTableToDic({a = 1, [2] = "two"})
        print(dic.a, dic["2"], next(Util.ConvertTableToDic(nil)))
    )");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "level_start");
    // Values cross as texts: 3 without a decimal point and true as "True" with a capital. Keys do
    // too, so [2] in the script is read back as dic["2"].
    EXPECT_EQ(sent[0].second, (std::map<std::string, std::string>{
                                  {"level", "3"}, {"name", "forest"}, {"hard", "True"}, {"ratio", "2.5"}}));
    EXPECT_EQ(labelled, (std::vector<std::pair<std::string, std::string>>{{"opened", ""}}));
    // The nil at the end comes from next on an empty table. ConvertTableToDic(nil) gives a table
    // without entries and not nil, since next would raise an error on nil.
    EXPECT_EQ(printed, (std::vector<std::string>{"1\ttwo\tnil"}));
}

TEST_F(UtilLuaTest, CallMethodGoesThroughTheHost) {
    Run("Game = {} function Game.Sum(a, b) return a + b, 'done' end");
    // No host is set yet, so this call has to come before SetScriptHost. select('#') counts the
    // results and prints 0, which tells no result at all from a single nil.
    Run("print(select('#', LuaFramework.Util.CallMethod('Game', 'Sum', 1, 2)))");
    engine::LuaState* state = lua.get();
    Util::SetScriptHost({[] { return true; }, [] {},
                         [state](const std::string& name, engine::ValueArgs args) {
                             // Sum returns two values, but the host takes one Value from
                             // CallGlobal and passes that on. The script therefore prints "3" and
                             // not "3" followed by 'done'.
                             Value result;
                             state->CallGlobal(name, args, &result);
                             return std::vector<Value>{result};
                         }});
    Run("print(LuaFramework.Util.CallMethod('Game', 'Sum', 1, 2))");
    EXPECT_EQ(printed, (std::vector<std::string>{"0", "3"}));
}

TEST_F(UtilLuaTest, ClearEventsRemovesListeners) {
    Horn& horn = world.Spawn("Horn").AddComponent<Horn>();
    int blown = 0, stopped = 0;
    lua->SetGlobal("horn", Value(horn));
    Run(R"(
        horn.onBlow:Add(function(n) end)
        horn.onStop:Add(function() end)
    )");
    // These C++ listeners join the two added from Lua, so both events hold two. Clearing has to
    // remove both kinds.
    horn.onBlow.Add([&](int) { ++blown; });
    horn.onStop.Add([&] { ++stopped; });
    EXPECT_EQ(horn.onBlow.Count(), 2u);
    // A name that belongs to no event is passed over without an error, and onStop keeps its
    // listeners.
    Run("LuaFramework.Util.ClearEvents(horn, 'onBlow') LuaFramework.Util.ClearEvents(horn, 'nothing')");
    EXPECT_EQ(horn.onBlow.Count(), 0u);
    EXPECT_EQ(horn.onStop.Count(), 2u);
    // onBlow was emptied above, so it gets a new listener to give ClearAllEvents something to
    // remove from both events.
    horn.onBlow.Add([&](int) { ++blown; });
    Run("LuaFramework.Util.ClearAllEvents(horn) LuaFramework.Util.ClearAllEvents(nil)");
    EXPECT_EQ(horn.onBlow.Count(), 0u);
    EXPECT_EQ(horn.onStop.Count(), 0u);
    horn.onBlow.Raise(1);
    horn.onStop.Raise();
    EXPECT_EQ(blown + stopped, 0);
}

TEST_F(UtilLuaTest, FilesTexturesAndSceneObjectsThroughHandles) {
    const std::string folder = world.DataFolder().string();
    engine::Application::SetStreamingAssetsPath(folder + "/package");
    engine::Texture2D picture(3, 2);
    const auto png = picture.EncodeToPNG();
    engine::test::WriteFile(world.DataFolder() / "package/p.png", std::string(png.begin(), png.end()));
    engine::SceneObject& root = world.Spawn("Root");
    root.CreateChild("Panel").CreateChild("Button");
    root.CreateChild("Other");
    Horn& horn = root.AddComponent<Horn>();
    lua->SetGlobal("root", Value(root));
    lua->SetGlobal("horn", Value(horn));
    lua->SetGlobal("folder", Value(folder));
    // "hi\0there" is 8 bytes, which shows that a zero byte ends neither the writing nor the
    // reading. The table {104, 105} holds the codes of "hi", so the file's digest equals that of
    // the text. Child takes a scene object or its transform, and Peer starts from the parent,
    // which is how Panel finds Other.
    Run(R"(
        local Util = LuaFramework.Util
        Util.WriteBytes(folder .. "/out/a.txt", "hi\0there")
        print(#Util.GetFileText(folder .. "/out/a.txt"), Util.HaveDirectory(folder .. "/out"))
        Util.WriteBytes(folder .. "/out/b.bin", {104, 105})
        print(Util.GetFileText(folder .. "/out/b.bin"), Util.md5file(folder .. "/out/b.bin") == Util.md5("hi"))
        local t = Util.LoadTexture2D("p.png", false)
        print(t.width, t.height, Util.LoadTexture2D("none.png", false))
        print(Util.Child(root, "Panel/Button").name, Util.Child(root.transform, "Other").name, Util.Child(root, "No"))
        print(Util.Peer(Util.Child(root, "Panel"), "Other").name)
        Util.Enable(horn, false)
        print(horn.enabled)
        Util.ClearChild(root.transform)
    )");
    // A frame runs before the children are counted, so the test does not ask ClearChild to remove
    // them at once.
    world.RunFrames(1);
    EXPECT_EQ(printed, (std::vector<std::string>{"8\ttrue", "hi\ttrue", "3\t2\tnil", "Button\tOther\tnil", "Other",
                                                 "false"}));
    EXPECT_EQ(root.ChildCount(), 0u);
}

TEST_F(UtilLuaTest, DefaultFontIsTheBuiltInArial) {
    // The equality shows that a second call hands out the same font.
    Run(R"(
        local font = LuaFramework.Util.GetDefaultFont()
        print(font.name, font == LuaFramework.Util.GetDefaultFont(), font:LineHeight(20) > 20)
    )");
    EXPECT_EQ(printed, (std::vector<std::string>{"Arial.ttf\ttrue\ttrue"}));
}

}  // namespace

// Numbers that fit no integer or float, and paths that are no plain files
// (a folder, a FIFO with no writer, nothing at all): each gives its value,
// nothing or a Lua error at once, never a crash or a blocked read.
TEST_F(UtilLuaTest, HostileNumbersAndPaths) {
    const std::string folder = world.DataFolder().string();
    // The persistent folder is the data folder itself, so the relative names 'fifo' and 'junk.png'
    // in the cases lead to the entries made here.
    engine::Application::SetPersistentDataPath(folder);
    engine::Application::SetStreamingAssetsPath(folder + "/package");
    ASSERT_EQ(::mkfifo((world.DataFolder() / "fifo").c_str(), 0600), 0);
    // This is a plain file with an image's name. It serves as a picture that cannot be decoded and
    // as a path part that is no folder.
    engine::test::WriteFile(world.DataFolder() / "junk.png", "not a picture");
    lua->SetGlobal("folder", Value(folder));
    struct Case {
        const char* code;
        const char* outcome;  // printed, or the start of the error
    };
    // The limits are not symmetrical: -2^63 fits Int64 and 2^63 does not. The upper bound of
    // RandomInt is left out, so r < 2^31 - 1 holds, while an empty or reversed range gives its
    // first number. For line ends, '\r\r\r' makes three rows but '\n\n' one.
    const Case cases[] = {
        {"return Util.Int(0/0)", "threw: value is out of range for Int32"},
        {"return Util.Int(1/0)", "threw: value is out of range for Int32"},
        {"return Util.Int(2^31)", "threw: value is out of range for Int32"},
        {"return Util.Long(2^63)", "threw: value is out of range for Int64"},
        {"return Util.Long(-2^63)", "-9.2233720368548e+18"},
        {"return Util.Int(' 7 '), Util.Int(true), Util.Int(-2.5)", "7\t1\t-2"},
        {"return Util.Int('')", "threw: cannot convert text"},
        {"return Util.Int('99999999999')", "threw: value is out of range for Int32"},
        {"return Util.Float(0/0) ~= Util.Float(0/0), Util.Float(1/0), Util.Float(1e39), Util.Float(-1e-50)",
         "true\tinf\tinf\t-0"},
        {"return Util.RandomInt(0/0, 1)", "invalid arguments to method: LuaFramework.Util.RandomInt"},
        {"return Util.RandomInt(2^40, 1)", "invalid arguments to method: LuaFramework.Util.RandomInt"},
        {"return Util.RandomInt(5, 5), Util.RandomInt(7, -7)", "5\t7"},
        {"local r = Util.RandomInt(-2^31, 2^31 - 1) return r >= -2^31 and r < 2^31 - 1", "true"},
        {"return Util.Random(3, 3), Util.Random(2, 1)", "3\t2"},
        {"local r = Util.Random(0/0, 1) return r ~= r", "true"},
        {"return Util.Random(-1e39, 1e39)", "invalid arguments to method: LuaFramework.Util.Random"},
        {"return Util.Uid(''), Util.Uid('_'), Util.Uid('a_')", "\t\t"},
        {"return Util.GetFileText(folder)", "threw: Access to the path"},
        {"return Util.GetFileText(folder .. '/fifo')", "threw: Access to the path"},
        {"return Util.md5file(folder .. '/fifo'), Util.md5file(folder)", "\t"},
        {"Util.WriteBytes(folder .. '/fifo', 'x')", "threw: Access to the path"},
        {"Util.WriteBytes(folder, 'x')", "threw: Access to the path"},
        {"Util.WriteBytes(folder .. '/junk.png/inside.txt', 'x')", "threw:"},
        {"Util.DeleteFile(folder)", "threw: Access to the path"},
        {"Util.DeleteFile(folder .. '/none') return 'gone'", "gone"},
        {"Util.DeleteDirectory(folder .. '/junk.png', true)", "threw: Could not find a part of the path"},
        {"return Util.HaveDirectory(folder .. '/fifo'), Util.HaveDirectory('')", "false\tfalse"},
        {"return Util.LoadFileString('fifo'), Util.LoadFileString(''), Util.LoadFileString('.')", "nil\tnil\tnil"},
        {"return Util.LoadTexture2D('fifo', true), Util.LoadTexture2D('', false)", "nil\tnil"},
        {"return Util.LoadTexture2D('junk.png', false) ~= nil", "true"},
        {"return Util.Child(nil, 'a'), Util.Peer(nil, 'a')", "nil\tnil"},
        {"Util.ClearChild(nil) Util.Enable(nil, true) Util.ClearEvents(nil, 'x') Util.ClearAllEvents(nil) return 'ok'", "ok"},
        {"return #CSV.Decode(string.rep('\"', 10001)), #CSV.Decode('\\r\\r\\r'), #CSV.Decode('\\n\\n'), CSV.Decode(5)",
         "1\t3\t1\tnil"},
        {"local r = CSV.Decode('a\\0b,\"c\\0\"\\r') return #r, #r[1][1], r[1][2] == 'c\\0'", "1\t3\ttrue"},
        {"return CSV.Decode({}), CSV.Decode(nil)", "nil\tnil"},
        {"return CSV.Decode()", "invalid arguments to method: CSV.Decode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The cases share one list, so it is emptied to make the count of one below refer to this
        // case.
        printed.clear();
        // pcall catches the error as a script would, and assert raises it again with the same
        // message. On success, select(2, ...) drops the leading true, so print gets just the
        // values that the case returned.
        const std::string code = std::string("local Util = LuaFramework.Util print(select(2, assert(pcall(function() ")
                                 + c.code + " end))))";
        // A printed outcome has to match in full, an error has only to contain the text. A case
        // that should fail but returns something lands in the first branch and differs there.
        if (lua->DoString(code, "case.lua")) {
            ASSERT_EQ(printed.size(), 1u);
            EXPECT_EQ(printed[0], c.outcome);
        } else {
            EXPECT_THAT(lua->LastError(), ::testing::HasSubstr(c.outcome));
        }
    }
}
