/*
 * Implements minizip's file callbacks over a ZipMemoryStream, which travels as the opaque pointer
 * and is returned by Open as the stream. Reading, writing and seeking share its single position.
 * With `out` set the stream is writable and reads back its own output; otherwise it reads the
 * fixed buffer.
 */
#include "engine/bundle/ZipMemory.h"

#include <algorithm>
#include <cstring>

namespace engine::detail {
namespace {

std::uint64_t Size(const ZipMemoryStream& s) { return s.out ? s.out->size() : s.size; }

voidpf ZCALLBACK Open(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK Read(voidpf, voidpf stream, void* buf, uLong size) {
    auto& s = *static_cast<ZipMemoryStream*>(stream);
    const std::uint8_t* data = s.out ? s.out->data() : s.data;
    const std::uint64_t total = Size(s);
    // Also keeps the subtraction below from wrapping when a seek in a written stream went past the
    // end.
    if (s.position >= total || size == 0) return 0;
    const std::uint64_t n = std::min<std::uint64_t>(size, total - s.position);
    std::memcpy(buf, data + s.position, n);
    s.position += n;
    return static_cast<uLong>(n);
}

uLong ZCALLBACK Write(voidpf, voidpf stream, const void* buf, uLong size) {
    auto& s = *static_cast<ZipMemoryStream*>(stream);
    // A read-only stream refuses the write, and Error reports the failure from then on.
    if (!s.out) {
        s.failed = true;
        return 0;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buf);
    // Overwrites in place and grows by what is lacking: 4 bytes at position 8 of 10 make the size
    // 12. A gap left by a seek is filled with zeros.
    if (s.position + size > s.out->size()) s.out->resize(s.position + size);
    std::copy(bytes, bytes + size, s.out->begin() + static_cast<std::ptrdiff_t>(s.position));
    s.position += size;
    return size;
}

ZPOS64_T ZCALLBACK Tell(voidpf, voidpf stream) { return static_cast<ZipMemoryStream*>(stream)->position; }

long ZCALLBACK Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto& s = *static_cast<ZipMemoryStream*>(stream);
    std::uint64_t base = 0;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
        case ZLIB_FILEFUNC_SEEK_CUR: base = s.position; break;
        case ZLIB_FILEFUNC_SEEK_END: base = Size(s); break;
        default: return -1;
    }
    // Reading: an offset past the end (a corrupt directory pointing
    // nowhere) fails here rather than reading nothing later.
    if (!s.out && (base > s.size || offset > s.size - base)) return -1;
    // The check above subtracts instead of adding, so a huge offset cannot wrap. Seeking exactly
    // to the end is allowed.
    s.position = base + offset;
    return 0;
}

int ZCALLBACK Close(voidpf, voidpf) { return 0; }

int ZCALLBACK Error(voidpf, voidpf stream) { return static_cast<ZipMemoryStream*>(stream)->failed ? 1 : 0; }

}  // namespace

zlib_filefunc64_def ZipMemoryFunctions(ZipMemoryStream& stream) {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = Open;
    functions.zread_file = Read;
    functions.zwrite_file = Write;
    functions.ztell64_file = Tell;
    functions.zseek64_file = Seek;
    functions.zclose_file = Close;
    functions.zerror_file = Error;
    functions.opaque = &stream;
    return functions;
}

}  // namespace engine::detail
