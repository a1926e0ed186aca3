// The facades as scripts reach them.

#include <gtest/gtest.h>

#include "engine/lua/LuaState.h"
#include "platform/PlatformReflection.h"
#include "tests/platform/sdk/SdkTestSupport.h"

namespace {

// Runs Lua against the platform facades on a simulated Android device. A script prints its
// results, the sink stores each line in printed, and the test then compares those lines and the
// SDK's call records.
class PlatformScript : public ::testing::Test {
protected:
    PlatformScript()
        : dw(engine::DeviceProfile::Android, R"({ "calls": {
              "com.common.android.moregame.MoreGames.getIconsPathForVxea3D": [",a.png,,b.png", ""],
              "com.common.android.ads.AdsManager.showAdWithInfo": true,
              "com.common.android.InternalInterfaceManager.isDebug": false } })") {
        // Types are registered first, then exposed to the new Lua state, which is how scripts come
        // to find the facades as globals.
        RegisterPlatformTypes();
        lua = std::make_unique<engine::LuaState>();
        lua->ExposeAll();
        lua->SetPrintSink([this](const std::string& line) { printed.push_back(line); });
    }
    // A failed ASSERT here returns from Run only, and the test body continues. That is why the
    // tests assert the size of printed before indexing it.
    void Run(const char* code) { ASSERT_TRUE(lua->DoString(code, "platform.lua")) << lua->LastError(); }

    // Declared first, so it is built before the Lua state and destroyed after it.
    platform_test::DeviceWorld dw;
    std::unique_ptr<engine::LuaState> lua;
    std::vector<std::string> printed;
};

TEST_F(PlatformScript, FacadesAreConstructibleAndCallTheSdk) {
    Run(R"(
        local internal = InternalSDKManagerScript.New()
        print(internal:isTestMode(), internal:getAppStoreName() == "", internal:IsSignedIn())
        local mg = MoreGameManagerScript.New()
        local icons = mg:getIconsPath()
        print(#icons, icons[1], icons[2], mg:getIconsPath() == nil)
        local ads = AdsManagerScript.New()
        print(ads:ShowAdWithInfo(2724, { place = "home" }), ads:CanShowAdOnResume())
        local analytics = AnalyticsSDKScript.New()
        analytics:SendEvent("tap", "brush")
        analytics:SendEvent("ui", "tap", "brush", 3)
        analytics:SendEvent("finish", { app = "draw" })
        local p = RuntimePermissionScript.getInstance()
        print(p == RuntimePermissionScript.getInstance(), PERMISSION.kWriteExternalStorage)
        p:requestRuntimePermissions(100, PERMISSION.kWriteExternalStorage)
    )");
    ASSERT_EQ(printed.size(), 4u);
    EXPECT_EQ(printed[0], "false\ttrue\t-1");
    // The first scripted answer, ",a.png,,b.png", is split at the commas and its empty pieces are
    // dropped, leaving two icons. The second call takes the next answer in the sequence and gets
    // nil.
    EXPECT_EQ(printed[1], "2\ta.png\tb.png\ttrue");
    EXPECT_EQ(printed[2], "true\ttrue");
    EXPECT_EQ(printed[3], "true\t8388608");

    const std::string n = "com.common.android.analyticscenter.AnalyticsManager.";
    const auto events = dw.sdk->CallsTo(n + "sendEvent");
    // The script sends three events, but the one with a table goes to sendEventByMap, so two are
    // left here.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].argTypes, (std::vector<std::string>{"String", "String"}));
    // The Lua number 3 reaches Java as a long.
    EXPECT_EQ(events[1].argTypes, (std::vector<std::string>{"String", "String", "String", "long"}));
    const auto byMap = dw.sdk->CallsTo(n + "sendEventByMap");
    ASSERT_EQ(byMap.size(), 1u);
    // The Lua table arrives as a HashMap. With a single key, the expected text doesn't depend on
    // the order in which a table is walked.
    EXPECT_EQ(byMap[0].args[1], "java.util.HashMap{app=draw}");
    const auto ask = dw.sdk->CallsTo("com.common.android.permission.PermissionHelper.requestRuntimePermissionsForVexa3D");
    ASSERT_EQ(ask.size(), 1u);
    EXPECT_EQ(ask[0].args, (std::vector<std::string>{"int 100", "long 8388608"}));
}

TEST_F(PlatformScript, EveryFacadeIsRegisteredUnderItsName) {
    Run(R"(
        for _, name in ipairs({ "InternalSDKManagerScript", "AdsManagerScript", "AnalyticsSDKScript",
                                "MoreGameManagerScript", "RateToolScript", "ShareControllerScript",
                                "NewsBlastScript" }) do
            print(name, type(_G[name]), type(_G[name].New))
        end
        print(type(RuntimePermissionScript.getInstance), RuntimePermissionScript.New)
        local share = ShareControllerScript.New()
        print(share:SaveImage("Album", { 137, 80, 78, 71 }, 4))
    )");
    // Seven lines come from the loop and two from the prints after it.
    ASSERT_EQ(printed.size(), 9u);
    // The tab in front skips the name column, so this checks that the global is a table and its
    // New a function.
    for (int i = 0; i < 7; ++i) EXPECT_NE(printed[i].find("\ttable\tfunction"), std::string::npos) << printed[i];
    EXPECT_EQ(printed[7], "function\tnil") << "the permission facade has one class-wide instance";
    EXPECT_EQ(printed[8], "nil") << "no storage root: no path";
}

TEST_F(PlatformScript, AMissingMapIsAnErrorInTheScriptAndNothingIsSent) {
    // The method is passed to pcall as a plain function, so ads has to be given again as its self
    // argument.
    Run(R"(
        local ads = AdsManagerScript.New()
        local ok, message = pcall(ads.ShowAdWithInfo, ads, 2724, nil)
        print(ok, message)
    )");
    ASSERT_EQ(printed.size(), 1u);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test for a failed pcall.
    EXPECT_EQ(printed[0].rfind("false\t", 0), 0u) << printed[0];
    EXPECT_NE(printed[0].find("invalid arguments to method: AdsManagerScript.ShowAdWithInfo"), std::string::npos)
        << printed[0];
    // The fixture scripts this method to answer true, so the error comes from checking the
    // arguments before any Java call.
    EXPECT_TRUE(dw.sdk->CallsTo("com.common.android.ads.AdsManager.showAdWithInfo").empty());
}

}  // namespace
