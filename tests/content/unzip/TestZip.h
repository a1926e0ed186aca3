/*
 * Builds zip archives entry by entry and inspects what an extraction left on disk. A test fills a
 * list of entries, by hand or through the link helper, and hands it to the writer; for a highly
 * compressible body it first deflates zeros and copies the bytes, with a size and CRC of its
 * choice, into a raw entry. The remaining helpers digest bytes, list a folder and add up its file
 * sizes for comparison. Failures while building an archive throw, while a missing folder simply
 * counts as empty.
 */
#pragma once
// Real zip archives for the extraction tests, written with minizip's zip.h:
// ordinary entries, Unix-typed entries (links, fifos) and raw entries whose
// headers declare whatever size and CRC the test wants.

#include <minizip/zip.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace ziptest {

// Field order matters: Symlink fills name, data and unixMode by position.
struct ZipEntry {
    std::string name;
    std::string data;
    // Unix file type and permissions stored in the entry; 0 leaves it a
    // plain entry of no particular system.
    std::uint32_t unixMode = 0;
    // Raw deflate bytes written as they are, with these declared values.
    bool raw = false;
    // Read only for raw entries; for the others minizip works out size and CRC from the data
    // written.
    std::uint64_t declaredSize = 0;
    std::uint32_t declaredCrc = 0;
};

// A zip stores a link as an entry whose data is the target path and whose mode says it is a link.
inline ZipEntry Symlink(std::string name, std::string target) {
    return ZipEntry{std::move(name), std::move(target), S_IFLNK | 0777};
}

inline void WriteZip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) throw std::runtime_error("cannot create " + path.string());
    for (const ZipEntry& entry : entries) {
        zip_fileinfo info{};
        uLong versionMadeBy = 20;
        if (entry.unixMode != 0) {
            // The Unix mode sits in the upper 16 bits of the external attributes: S_IFLNK | 0777
            // is 0xA1FF, stored as 0xA1FF0000.
            info.external_fa = static_cast<uLong>(entry.unixMode) << 16;
            // The high byte 3 names Unix as the creating system, which tells readers to interpret
            // those upper bits as a mode; the low byte 20 means zip version 2.0.
            versionMadeBy = (3u << 8) | 20;
        }
        // With the raw flag set minizip stores the bytes without compressing them. Negative window
        // bits mean deflate without a zlib header, as zip requires, and the final 1 turns on zip64
        // fields.
        int status = zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                             Z_DEFLATED, entry.raw ? 0 : 6, entry.raw ? 1 : 0, -MAX_WBITS,
                                             DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, versionMadeBy, 0, 1);
        if (status == ZIP_OK && !entry.data.empty())
            status = zipWriteInFileInZip(zip, entry.data.data(), static_cast<unsigned>(entry.data.size()));
        // The raw close takes the uncompressed size and CRC from the caller, so the headers can
        // disagree with the data.
        if (status == ZIP_OK)
            status = entry.raw ? zipCloseFileInZipRaw64(zip, entry.declaredSize, entry.declaredCrc)
                               : zipCloseFileInZip(zip);
        if (status != ZIP_OK) {
            // The handle is closed before throwing, since nothing else would release it.
            zipClose(zip, nullptr);
            throw std::runtime_error("cannot write entry " + entry.name);
        }
    }
    if (zipClose(zip, nullptr) != ZIP_OK) throw std::runtime_error("cannot close " + path.string());
}

// Raw deflate of `size` zero bytes, with their CRC: the body of a bomb.
struct Deflated {
    std::string data;
    std::uint32_t crc = 0;
};

inline Deflated DeflateZeros(std::uint64_t size) {
    z_stream stream{};
    // Negative window bits give headerless deflate, the form a raw entry needs. Z_RLE looks only
    // for runs of one byte, which is all that zeros contain.
    if (deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_RLE) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::vector<unsigned char> zeros(1 << 20, 0);
    std::vector<unsigned char> out(1 << 16);
    Deflated result;
    uLong crc = crc32(0L, Z_NULL, 0);
    std::uint64_t left = size;
    int flush = Z_NO_FLUSH;
    // The body runs at least once, so size 0 still yields a complete, empty stream. For 2.5 MiB
    // the chunks are 1, 1 and 0.5 MiB, and the third brings left to 0 and selects Z_FINISH.
    do {
        const auto chunk = static_cast<uInt>(std::min<std::uint64_t>(left, zeros.size()));
        // The CRC covers the uncompressed zeros, as a zip header expects.
        crc = crc32(crc, zeros.data(), chunk);
        left -= chunk;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = zeros.data();
        stream.avail_in = chunk;
        // A completely filled output buffer may mean more is waiting, so deflate is called again
        // until it leaves room.
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, flush);
            result.data.append(reinterpret_cast<const char*>(out.data()), out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&stream);
    result.crc = static_cast<std::uint32_t>(crc);
    return result;
}

inline std::string Md5Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        // The high half of the byte comes first: 0x5e becomes "5" and then "e".
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0xf];
    }
    return hex;
}

// Every path below `root` (relative, sorted), links listed as themselves.
inline std::vector<std::string> Tree(const std::filesystem::path& root) {
    std::vector<std::string> paths;
    std::error_code error;
    if (!std::filesystem::exists(root, error)) return paths;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        paths.push_back(std::filesystem::relative(it->path(), root).string());
    }
    // Directory iteration has no fixed order; sorting lets tests compare against a written list.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Bytes held by the regular files below `root`.
inline std::uint64_t BytesBelow(const std::filesystem::path& root) {
    std::uint64_t total = 0;
    std::error_code error;
    if (!std::filesystem::exists(root, error)) return 0;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root, error)) {
        // is_regular_file follows links, so the extra test keeps a link's target from being
        // counted.
        if (item.is_regular_file(error) && !item.is_symlink(error)) total += item.file_size(error);
    }
    return total;
}

}  // namespace ziptest
