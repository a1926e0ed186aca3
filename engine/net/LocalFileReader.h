#pragma once
// Reads file:// addresses for the web client, on a thread of its own: a
// local read never runs on the network worker, so a slow disk or a hostile
// path cannot hold up other transfers. Addresses come from downloaded
// scripts and server lists, so only regular files inside the folders of
// PathGuard::ReadableRoots() are read: the path is resolved (links
// followed) and checked on the main thread when the request is sent, then
// opened without following a link and without blocking (a FIFO with no
// writer would otherwise wait for ever), and checked to be a regular file.
// Anything else fails the request with a network error and a logged error.

#include <memory>
#include <string_view>

#include "engine/net/WebTransfer.h"

namespace engine::detail {

class LocalFileReader {
public:
    static bool IsFileUrl(std::string_view url);

    // Main thread: checks the address, then queues the read or fails the
    // transfer at once.
    static void Start(std::shared_ptr<WebTransfer> transfer);
    // Ends the transfer if it still runs; when this returns, its handler is
    // called no more (from the reader thread itself, it stops after the
    // current call).
    static void Cancel(const std::shared_ptr<WebTransfer>& transfer);
};

}  // namespace engine::detail
