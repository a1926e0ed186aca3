#pragma once
// The engine's web client: one worker thread drives every network transfer
// through libcurl's multi interface; file:// reads run on a thread of their
// own, so a slow disk never holds up the network. Certificates of https://
// servers are always verified; SetCaFile adds a trusted CA bundle for
// private servers.

#include <memory>
#include <string>

#include "engine/net/WebTransfer.h"

namespace engine {

class WebClient {
public:
    // PEM file of extra trusted CAs, used by requests sent afterwards ("" for none).
    static void SetCaFile(std::string path);
    static std::string CaFile();
    // A transfer that receives nothing for this many seconds ends with a
    // time-out (0 turns the check off). Default 60.
    static void SetStallTimeout(int seconds);
    static int StallTimeout();
    // A transfer slower than `bytesPerSecond` for `seconds` in a row ends
    // with a time-out, so a server that trickles a byte now and then cannot
    // hold a download for ever (either value 0 turns the check off).
    // Default: 1024 bytes a second for 60 seconds.
    static void SetLowSpeedLimit(long bytesPerSecond, int seconds);
    static long LowSpeedLimit();
    static int LowSpeedTime();

    // Used by WebRequest.
    static void Start(std::shared_ptr<detail::WebTransfer> transfer);
    // Ends the transfer if it still runs; when this returns, the worker no
    // longer touches it (safe to call from the worker thread itself too).
    static void Cancel(const std::shared_ptr<detail::WebTransfer>& transfer);
};

}  // namespace engine
