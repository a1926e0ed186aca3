// Archive descriptions from arbitrary bytes: a description is read only
// from exactly two fields, with a size from 0 to 2^31-1 and a trimmed digest,
// and written back it reads the same.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "content/ArchiveDescription.h"
#include "content/FileList.h"
#include "engine/log/Log.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto description = ArchiveDescription::Parse(text);
    std::size_t bars = 0;
    for (const char c : text) bars += c == '|';
    if (bars != 1) REQUIRE(!description);
    if (!description) return 0;
    REQUIRE(description->size >= 0);
    REQUIRE(description->md5 == TrimContentText(description->md5));
    REQUIRE(description->md5 == TrimContentText(text.substr(0, text.find('|'))));
    REQUIRE(ArchiveDescription::Parse(description->Format()) == description);
    engine::Log::DeliverQueued();
    return 0;
}
