#pragma once
// The engine's web client: one worker thread drives every transfer through
// libcurl's multi interface. Certificates of https:// servers are always
// verified; SetCaFile adds a trusted CA bundle for private servers.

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

    // Used by WebRequest.
    static void Start(std::shared_ptr<detail::WebTransfer> transfer);
    // Ends the transfer if it still runs; when this returns, the worker no
    // longer touches it (safe to call from the worker thread itself too).
    static void Cancel(const std::shared_ptr<detail::WebTransfer>& transfer);
};

}  // namespace engine
