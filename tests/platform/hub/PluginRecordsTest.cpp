/*
 * Builds records from JSON text through their FromJson functions and separates input that is
 * refused from input that only falls back to defaults. Text that is not a JSON object gives an
 * empty result and an error text naming the cause. A field that is absent or unusable leaves the
 * default in place, and the record is still returned.
 */
#include "platform/PluginRecords.h"

#include <gtest/gtest.h>

#include "tests/platform/hub/LogCapture.h"

namespace {

using hubtest::LogCapture;

TEST(PluginRecords, AdClassReadsPresentKeysAndKeepsDefaults) {
    std::string error;
    auto full = AdClass::FromJson(R"({"ad_type":2722,"error_msg":"E","ad_id":"id-1","extra":[1]})", error);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->ad_type, 2722);
    EXPECT_EQ(full->error_msg, "E");
    EXPECT_EQ(full->ad_id, "id-1");

    auto empty = AdClass::FromJson("{}", error);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->ad_type, -1);
    EXPECT_EQ(empty->error_msg, "");
    EXPECT_EQ(empty->ad_id, "");
}

TEST(PluginRecords, WrongTypedOrOutOfRangeFieldsKeepTheirDefaultWithAWarning) {
    LogCapture log;
    std::string error;
    auto ad = AdClass::FromJson(R"({"ad_type":"2722","error_msg":5,"ad_id":null})", error);
    ASSERT_TRUE(ad);
    EXPECT_EQ(ad->ad_type, -1);
    EXPECT_EQ(ad->error_msg, "");
    // Neither number fits a 32-bit int. 4294967296 is 2 to the 32nd, so cutting it down would also
    // give 0, the default; for that field only the warning count below shows that the value was
    // rejected.
    auto big = RewardClass::FromJson(R"({"item_name":"coin","amount":4294967296,"isskipped":-3000000000})", error);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->item_name, "coin");
    EXPECT_EQ(big->amount, 0);
    EXPECT_EQ(big->isskipped, 0);
    EXPECT_EQ(log.Texts(engine::LogKind::Warning).size(), 4u);
}

TEST(PluginRecords, TextThatIsNotAJsonObjectIsRefusedWithAReason) {
    for (const char* text : {"", "   ", "not json", "[1,2]", "\"text\"", "42", "{\"ad_type\":", "null"}) {
        SCOPED_TRACE(text);
        std::string error;
        EXPECT_FALSE(AdClass::FromJson(text, error));
        EXPECT_NE(error.find("AdClass"), std::string::npos) << error;
        // Cleared so that the second record type has to supply its own reason instead of
        // inheriting the first one's.
        error.clear();
        EXPECT_FALSE(PickImageFinished::FromJson(text, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(PluginRecords, RewardMicrophoneAndPickedImageRecords) {
    std::string error;
    auto reward = RewardClass::FromJson(R"({"item_name":"gem","amount":3,"isskipped":1})", error);
    ASSERT_TRUE(reward);
    EXPECT_EQ(reward->item_name, "gem");
    EXPECT_EQ(reward->amount, 3);
    EXPECT_EQ(reward->isskipped, 1);

    auto mic = MicrophoneStatus::FromJson("{}", error);
    ASSERT_TRUE(mic);
    EXPECT_EQ(mic->volume, -100);
    EXPECT_EQ(mic->state, "");
    mic = MicrophoneStatus::FromJson(R"({"volume":-7,"state":"OK","error":"e"})", error);
    ASSERT_TRUE(mic);
    EXPECT_EQ(mic->volume, -7);
    EXPECT_EQ(mic->state, "OK");
    EXPECT_EQ(mic->error, "e");

    auto picked = PickImageFinished::FromJson(R"({"path":"/a//b.png"})", error);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->path, "/a//b.png");
}

}  // namespace
