#pragma once
// The JSON records the native SDK sends with its callbacks. Keys are the
// field names; an absent key (or one holding another type of value, which is
// logged as a warning) keeps the field's default. Text that is not a JSON
// object is refused: no record, and `error` says why.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct AdClass {
    std::int32_t ad_type = -1;
    std::string error_msg;
    std::string ad_id;

    static std::optional<AdClass> FromJson(std::string_view text, std::string& error);
};

struct RewardClass {
    std::string item_name;
    std::int32_t amount = 0;
    std::int32_t isskipped = 0;  // skipped when greater than 0

    static std::optional<RewardClass> FromJson(std::string_view text, std::string& error);
};

struct MicrophoneStatus {
    std::int32_t volume = -100;
    std::string error;
    std::string state;

    static std::optional<MicrophoneStatus> FromJson(std::string_view text, std::string& error);
};

struct PickImageFinished {
    std::string path;

    static std::optional<PickImageFinished> FromJson(std::string_view text, std::string& error);
};
