#pragma once
// minizip over a byte buffer instead of a file: bundles are opened from
// memory (a download, a file read whole) and written to memory by the writer.
// Private to engine/bundle.

#include <cstdint>
#include <vector>

#include <minizip/ioapi.h>

namespace engine::detail {

// What the callbacks read from or write to. Reading needs `data`/`size`;
// writing grows `out`. The stream must outlive the unzFile/zipFile.
struct ZipMemoryStream {
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
    std::vector<std::uint8_t>* out = nullptr;
    std::uint64_t position = 0;
    bool failed = false;
};

// Callbacks whose opaque pointer is `stream`; the file name passed to
// unzOpen2_64 / zipOpen2_64 is ignored.
zlib_filefunc64_def ZipMemoryFunctions(ZipMemoryStream& stream);

}  // namespace engine::detail
