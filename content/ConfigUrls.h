#pragma once
// One content server: its base address and how its addresses are spelled.

#include <string>

struct ConfigUrls {
    // Base address, ending in "/".
    std::string url;
    // What stands for "/" inside the path part of an address: "/" on plain
    // servers, another text (such as "%2F") on storage services that address
    // objects by one flat name. An empty text is read as "/".
    std::string slash = "/";
    // Query text every request on this server carries, without "?" or "&".
    std::string suffix;

    bool operator==(const ConfigUrls&) const = default;
};
