/*
 * Defines the permission flags and the two operators that let a scoped enum be combined and
 * tested.
 */
#pragma once
// The runtime permissions an app can ask for: one bit each, combined with |.

#include <cstdint>

enum class PERMISSION : std::int64_t {
    kReadCalendar = 1LL << 0,
    kWriteCalendar = 1LL << 1,
    kCamera = 1LL << 2,
    kReadContacts = 1LL << 3,
    kWriteContacts = 1LL << 4,
    kGetAccounts = 1LL << 5,
    kAccessFineLocation = 1LL << 6,
    kAccessCoraseLocation = 1LL << 7,
    kRecordAudio = 1LL << 8,
    kReadPhoneState = 1LL << 9,
    kCallPhone = 1LL << 10,
    kReadCallLog = 1LL << 11,
    kWriteCallLog = 1LL << 12,
    kAddVoicemail = 1LL << 13,
    kUseSIP = 1LL << 14,
    kProcessOutgoingCalls = 1LL << 15,
    kBodySensors = 1LL << 16,
    kSendSMS = 1LL << 17,
    kReadSMS = 1LL << 18,
    kReceiveSMS = 1LL << 19,
    kReceiveWapPush = 1LL << 20,
    kReceiveMMS = 1LL << 21,
    kReadExternalStorage = 1LL << 22,
    kWriteExternalStorage = 1LL << 23,
};

// A scoped enum has no | of its own, hence the casts through the 64-bit type: kCamera |
// kRecordAudio is 4 | 256 = 260.
constexpr PERMISSION operator|(PERMISSION a, PERMISSION b) {
    return static_cast<PERMISSION>(static_cast<std::int64_t>(a) | static_cast<std::int64_t>(b));
}
// Tests a flag: 260 & kCamera gives 4, and 260 & kSendSMS gives 0. The result is still a
// PERMISSION, so compare it with PERMISSION{} rather than using it as a condition.
constexpr PERMISSION operator&(PERMISSION a, PERMISSION b) {
    return static_cast<PERMISSION>(static_cast<std::int64_t>(a) & static_cast<std::int64_t>(b));
}
