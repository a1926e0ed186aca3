#pragma once
// Writes a whole file so that its final name only ever holds a complete
// file, whatever stops the write (a kill, a full disk, a power cut): the
// bytes go to a fresh temporary name beside the target, are synced, and the
// temporary is renamed over the target; the folder is synced so the rename
// lasts too. On failure the temporary is removed and the target is left as
// it was. The temporary is created O_EXCL|O_NOFOLLOW under a random name,
// so no planted file or link can be written through, and rename replaces a
// link at the target itself instead of following it.

#include <cstdint>
#include <span>
#include <string>

namespace engine {

class AtomicFile {
public:
    struct Options {
        // The temporary is `temporaryPrefix + 16 random hex digits + temporarySuffix`;
        // the prefix must name a place in the target's folder.
        std::string temporaryPrefix;
        std::string temporarySuffix;
        unsigned mode = 0644;
    };

    // False with `error` set when any step fails.
    static bool Write(const std::string& target, std::span<const std::uint8_t> data, const Options& options,
                      std::string& error);
    static bool Write(const std::string& target, std::string_view data, const Options& options, std::string& error) {
        return Write(target, std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), options,
                     error);
    }

    // 16 hex digits from the system's random source.
    static std::string RandomHex();
};

}  // namespace engine
