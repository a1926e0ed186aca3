/*
 * Unpacks a zip archive into a folder below one of the permitted roots, on a worker thread or,
 * through Extract, on the calling one. Both ways end in Run, where a single Extraction opens the
 * destination and the archive, compares size and MD5 with the description if there is one, reads
 * the whole zip directory, and only then writes. An entry is inflated into a temporary in its
 * target folder, queued in m_pending, and later renamed over its final name by Flush. The caller
 * and the worker share only atomics (cancel, phase, written, total, done) until the finished
 * result is handed over through m_done.
 */
#include "content/ZipExtractor.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <minizip/unzip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "engine/crypto/Md5.h"
#include "engine/log/Log.h"
#include "engine/platform/Application.h"
#include "engine/platform/AtomicFile.h"
#include "engine/platform/PathGuard.h"

namespace {

constexpr std::string_view kLog = "ZipExtractor>> ";

// Reads errno as the failed call left it, so it has to be used before another call can change it.
std::string Errno(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// A file descriptor closed with its owner.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    // Leaves -1 behind in the source, so exactly one of the two objects closes the descriptor.
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        // Without this test a self-move would close the descriptor and lose it.
        if (this != &other) {
            Reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    ~Fd() { Reset(); }
    void Reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    int Get() const { return m_fd; }
    // Hands the descriptor over without closing it. Flush needs this to call close itself and see
    // its error, which Reset ignores.
    int Release() { return std::exchange(m_fd, -1); }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// --- minizip over the descriptor that was verified --------------------------
// Reading the same open file that was digested means the bytes extracted are
// the bytes checked, even if the name is replaced in between.

struct FdStream {
    int fd = -1;
    std::uint64_t size = 0;
    // The stream keeps its own offset and reads with pread, so neither Verify nor anything else
    // using the descriptor can shift it.
    std::uint64_t position = 0;
    // Never cleared once set: after one failed read FdError keeps reporting an error to minizip.
    bool failed = false;
};

// Opens nothing. `opaque` is the address of m_stream, and returning it makes that the `stream`
// argument of the other callbacks; the file name passed by minizip is ignored.
voidpf ZCALLBACK FdOpen(voidpf opaque, const void*, int) { return opaque; }

// Loops because pread may deliver less than asked. A count below `size` therefore means the end of
// the file or an error, and `failed` tells the two apart.
uLong ZCALLBACK FdRead(voidpf, voidpf stream, void* buf, uLong size) {
    auto& s = *static_cast<FdStream*>(stream);
    auto* out = static_cast<char*>(buf);
    uLong done = 0;
    while (done < size) {
        const ssize_t n = ::pread(s.fd, out + done, size - done, static_cast<off_t>(s.position));
        if (n < 0) {
            if (errno == EINTR) continue;
            s.failed = true;
            break;
        }
        if (n == 0) break;
        done += static_cast<uLong>(n);
        s.position += static_cast<std::uint64_t>(n);
    }
    return done;
}

// Archives are only read here, so a write is reported as a stream error.
uLong ZCALLBACK FdWrite(voidpf, voidpf stream, const void*, uLong) {
    static_cast<FdStream*>(stream)->failed = true;
    return 0;
}

ZPOS64_T ZCALLBACK FdTell(voidpf, voidpf stream) { return static_cast<FdStream*>(stream)->position; }

// `offset` is unsigned, so a seek can only go forward from its base. With a size of 100, seeking
// from the end accepts offset 0 alone, and from position 40 at most 60. Comparing with `s.size -
// base` rather than adding first keeps a huge offset from wrapping around.
long ZCALLBACK FdSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto& s = *static_cast<FdStream*>(stream);
    std::uint64_t base = 0;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
        case ZLIB_FILEFUNC_SEEK_CUR: base = s.position; break;
        case ZLIB_FILEFUNC_SEEK_END: base = s.size; break;
        default: return -1;
    }
    // A directory pointing past the end fails here, not as a short read later.
    if (base > s.size || offset > s.size - base) return -1;
    s.position = base + offset;
    return 0;
}

// The descriptor belongs to m_archive, which closes it; closing it here as well would close it
// twice.
int ZCALLBACK FdClose(voidpf, voidpf) { return 0; }
int ZCALLBACK FdError(voidpf, voidpf stream) { return static_cast<FdStream*>(stream)->failed ? 1 : 0; }

struct UnzCloser {
    void operator()(void* file) const { unzClose(file); }
};
using Unz = std::unique_ptr<void, UnzCloser>;

// --- entry names ------------------------------------------------------------

struct Entry {
    std::string name;  // without a folder's trailing "/"
    bool folder = false;
    // Uncompressed size as the directory declares it; stays 0 for a folder. Copy holds the
    // inflated data to this value.
    std::uint64_t size = 0;
    // Lets Write jump straight back to the entry after the directory has been read to its end.
    unz64_file_pos position{};
};

// Returns at least one part, so front() and back() are valid on any result: "a/b" gives "a" and
// "b", "a/" gives "a" and "", and "" gives a single "". The parts are views into `path` and live
// no longer than its characters.
std::vector<std::string_view> Components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return parts;
}

// The names of the temporaries files are written to before their rename;
// reserved, so that one is never mistaken for content or vice versa.
constexpr std::string_view kTemporaryPrefix = ".zx-";
constexpr std::string_view kTemporarySuffix = ".part";

bool IsTemporaryName(std::string_view name) {
    // Prefix and suffix take 4 + 5 = 9 characters. Without the length test a name such as ".zx-"
    // would pass the prefix comparison, and `name.size() - 5` would wrap around and make substr
    // throw.
    return name.size() >= kTemporaryPrefix.size() + kTemporarySuffix.size() &&
           name.substr(0, kTemporaryPrefix.size()) == kTemporaryPrefix &&
           name.substr(name.size() - kTemporarySuffix.size()) == kTemporarySuffix;
}

// A temporary's name carries the id of the process writing it:
// ".zx-<pid>-<random>.part".
std::string TemporaryName() {
    return std::string(kTemporaryPrefix) + std::to_string(::getpid()) + "-" + engine::AtomicFile::RandomHex() +
           std::string(kTemporarySuffix);
}

// Whether a temporary was left by a process that is gone (killed while it
// extracted): no writer will ever rename or remove it. A name without a
// process id is an older build's, never a live one's.
bool IsStale(std::string_view name) {
    // Expects a name that IsTemporaryName accepted. For ".zx-1234-ab.part" the middle is
    // "1234-ab.part", the dash is at 4 and the process id is 1234.
    const std::string_view middle = name.substr(kTemporaryPrefix.size());
    const auto dash = middle.find('-');
    if (dash == std::string_view::npos || dash == 0) return true;
    pid_t pid = 0;
    for (const char c : middle.substr(0, dash)) {
        // The bound is tested before the multiplication, so the largest value reached is 100000000
        // * 10 + 9 = 1000000009, which still fits a 32-bit pid_t.
        if (c < '0' || c > '9' || pid > 100000000) return true;
        pid = pid * 10 + (c - '0');
    }
    if (pid == ::getpid()) return false;  // another extraction of this process may be writing it
    // Signal 0 delivers nothing and only tests whether the process exists. Only ESRCH means it is
    // gone; EPERM means that it lives under another user, so its file is kept.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Removes the temporaries of dead writers from a folder, so that kills
// during extractions do not leave their files behind for good.
void RemoveStaleTemporaries(int folder) {
    // closedir also closes the descriptor that fdopendir took over, so the listing works on a
    // duplicate and `folder` stays open for the caller.
    const int listing = ::dup(folder);
    if (listing < 0) return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    // Names are copied because a dirent is only valid until the next readdir, and unlinked after
    // the loop so that the folder does not change while it is being listed.
    std::vector<std::string> stale;
    while (const dirent* item = ::readdir(dir)) {
        const std::string_view name = item->d_name;
        if (IsTemporaryName(name) && IsStale(name)) stale.emplace_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : stale) ::unlinkat(folder, name.c_str(), 0);
}

// Empty when the name is one a real archive would hold; the reason otherwise.
std::string CheckName(std::string_view name, const ZipExtractor::Limits& limits) {
    // Comes first because front() below needs a non-empty name. An entry called just "/" also ends
    // here, since ReadDirectory has already taken off its slash.
    if (name.empty()) return "an empty name";
    if (name.size() > limits.maxNameLength) return "a name longer than " + std::to_string(limits.maxNameLength);
    if (name.front() == '/') return "an absolute path";
    if (name.find('\\') != std::string_view::npos) return "a backslash";
    // Refuses "C:x" and "c:/x"; a colon anywhere else, as in "ab:c", passes.
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return "a drive letter";
    for (const char c : name) {
        // The cast matters where char is signed: the bytes of UTF-8 letters would be negative
        // there and count as control characters.
        if (static_cast<unsigned char>(c) < 0x20) return "a control character";
    }
    // Looks at the parts one by one, so "a/../b" and "a//b" are refused while "a..b" is an
    // ordinary name.
    for (const std::string_view part : Components(name)) {
        if (part.empty()) return "an empty path component";
        if (part == "." || part == "..") return "a \"" + std::string(part) + "\" component";
        if (part.size() > limits.maxComponentLength)
            return "a component longer than " + std::to_string(limits.maxComponentLength);
        if (IsTemporaryName(part)) return "a name reserved for temporaries";
    }
    return {};
}

// Unix mode bits when the archive was made on Unix (where links are stored).
std::optional<std::uint32_t> UnixMode(const unz_file_info64& info) {
    // The high byte of the version field names the system the archive was made on, 3 being Unix.
    // Only then do the upper 16 bits of the external attributes hold a mode.
    if ((info.version >> 8) != 3) return std::nullopt;
    return static_cast<std::uint32_t>(info.external_fa >> 16);
}

// --- writing ----------------------------------------------------------------

bool WriteAll(int fd, const char* data, std::size_t size) {
    // write may take only part of the data, so the rest is offered again until nothing is left; a
    // signal in between does not count as a failure.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Opens (creating when missing) each folder of `parts` below `root`, never
// following a link: a link planted in the tree stops the walk.
Fd OpenFolders(int root, const std::vector<std::string_view>& parts, std::size_t count, std::string& error) {
    // Works on a duplicate, so the caller keeps `root` open; with `count` 0 the result is simply
    // another descriptor for the root itself.
    Fd current(::dup(root));
    if (!current) {
        error = Errno("cannot open the destination");
        return {};
    }
    std::string walked;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string part(parts[i]);
        walked += part + "/";
        // O_NOFOLLOW only covers the last component of a path. Opening one component at a time,
        // relative to its parent's descriptor, extends it to the whole walk.
        int next = ::openat(current.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT) {
            // EEXIST is no failure: something else created the name since the first open, and the
            // second open decides whether it is a real folder.
            if (::mkdirat(current.Get(), part.c_str(), 0755) != 0 && errno != EEXIST) {
                error = Errno("cannot create folder " + walked);
                return {};
            }
            next = ::openat(current.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            error = (errno == ELOOP || errno == ENOTDIR) ? walked + " is a link or not a folder"
                                                         : Errno("cannot open folder " + walked);
            return {};
        }
        // The move assignment closes the parent, so only one folder of the walk stays open.
        current = Fd(next);
    }
    return current;
}

// One run of one extraction. Steps calls OpenDestination, OpenArchive, Verify and ReadDirectory in
// that order, then Write for each entry and CloseFolder at the end. A step that fails records the
// reason through Fail or Cancelled and returns false. Counters, entries and error text pile up in
// the members, so an object serves a single Run.
class Extraction {
public:
    Extraction(const ZipExtractor::Options& options, std::atomic<bool>& cancel, std::atomic<ZipExtractor::Phase>& phase,
               std::atomic<std::uint64_t>& written, std::atomic<std::uint64_t>& total)
        : m_options(options), m_cancel(cancel), m_phase(phase), m_written(written), m_total(total) {}
    // Only an exception leaves temporaries pending; they never go into place.
    ~Extraction() {
        // The members are destroyed after this body, so m_folder is still open here. All pending
        // files lie in that one folder, because EnterFolder flushes before it changes it.
        for (const Pending& file : m_pending) ::unlinkat(m_folder.Get(), file.temporary.c_str(), 0);
    }
    // minizip holds the address of m_stream while m_zip is open, so the object has to stay where
    // it was built.
    Extraction(const Extraction&) = delete;
    Extraction& operator=(const Extraction&) = delete;

    ZipExtractor::Result Run() {
        ZipExtractor::Result result;
        result.ok = Steps();
        result.cancelled = m_cancelled;
        result.error = m_error;
        result.files = m_files;
        result.bytes = m_bytes;
        if (!result.ok) {
            engine::Log::Error(std::string(kLog) + "cannot extract " + m_options.archive + " into " +
                               m_options.destination + ": " + m_error);
        }
        return result;
    }

private:
    bool Fail(std::string error) {
        m_error = std::move(error);
        return false;
    }

    // More than a query: when it returns true, the error text and m_cancelled are already set and
    // the caller just returns false. It is polled per entry and per chunk, so a cancel takes
    // effect after one chunk at the latest.
    bool Cancelled() {
        if (!m_cancel.load(std::memory_order_relaxed)) return false;
        m_cancelled = true;
        m_error = "cancelled";
        return true;
    }

    bool Steps() {
        // The description is compared before minizip sees a byte, so an archive that does not
        // match it is never parsed.
        if (!OpenDestination() || !OpenArchive() || !Verify()) return false;
        m_phase.store(ZipExtractor::Phase::Extracting, std::memory_order_relaxed);
        if (!ReadDirectory()) return false;
        bool ok = true;
        for (const Entry& entry : m_entries) {
            if (Cancelled() || !Write(entry)) {
                ok = false;
                break;
            }
        }
        // Files completed before a failure go into place all the same.
        const std::string error = m_error;
        const bool closed = CloseFolder();
        // CloseFolder may have failed too and stored its own message; the first cause is the one
        // to report.
        if (!ok) m_error = error;
        return ok && closed;
    }

    bool OpenDestination() {
        std::vector<std::string> roots = m_options.roots;
        // Only empty when the call came through Extract; the constructor has filled in the default
        // already.
        if (roots.empty()) roots.push_back(engine::Application::PersistentDataPath());
        const auto resolved = engine::PathGuard::Resolve(m_options.destination, roots);
        if (!resolved) return Fail("the destination is outside the app's folders");
        std::error_code ignored;
        // The error can be ignored because the open below fails if the folder does not exist.
        std::filesystem::create_directories(*resolved, ignored);
        m_destination = Fd(::open(resolved->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!m_destination) return Fail(Errno("cannot open the destination"));
        return true;
    }

    bool OpenArchive() {
        m_archive = Fd(::open(m_options.archive.c_str(), O_RDONLY | O_CLOEXEC));
        if (!m_archive) return Fail(Errno("cannot open the archive"));
        struct stat info {};
        // Asks the open descriptor, not the name, so the size belongs to the file that is hashed
        // and extracted. That size also limits FdSeek and sets the expansion budget.
        if (::fstat(m_archive.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return Fail("the archive is not a file");
        m_archiveSize = static_cast<std::uint64_t>(info.st_size);
        return true;
    }

    bool Verify() {
        if (!m_options.expected) return true;
        const ZipExtractor::Description& expected = *m_options.expected;
        // The cheap test first: a wrong size is found without reading the archive.
        if (m_archiveSize != expected.size) {
            return Fail("size " + std::to_string(m_archiveSize) + " differs from the description's " +
                        std::to_string(expected.size));
        }
        engine::Md5 digest;
        if (!digest.Ready()) return Fail("no MD5 digest");
        std::vector<char> buffer(1 << 20);
        std::uint64_t position = 0;
        while (position < m_archiveSize) {
            if (Cancelled()) return false;
            const ssize_t n = ::pread(m_archive.Get(), buffer.data(), buffer.size(), static_cast<off_t>(position));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return Fail(Errno("cannot read the archive"));
            // A read of 0 bytes before the expected end has to stop the loop, which would
            // otherwise never advance.
            if (n == 0) return Fail("the archive shrank while it was read");
            if (!digest.Update(buffer.data(), static_cast<std::size_t>(n))) return Fail("hashing failed");
            position += static_cast<std::uint64_t>(n);
        }
        const std::string hex = digest.Final();
        if (hex.empty()) return Fail("hashing failed");
        std::string wanted = expected.md5;
        // Lowers only the description's digest, so its letter case does not matter as long as
        // Final returns lower-case hex.
        std::transform(wanted.begin(), wanted.end(), wanted.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (hex != wanted) return Fail("digest " + hex + " differs from the description's " + expected.md5);
        return true;
    }

    // Every entry is checked before anything is written, so a hostile
    // archive leaves no trace.
    bool ReadDirectory() {
        m_stream = FdStream{m_archive.Get(), m_archiveSize, 0, false};
        // A local table is enough because minizip copies it on opening. The stream it points to is
        // a member, since it is used for as long as m_zip is open.
        zlib_filefunc64_def functions{FdOpen, FdRead, FdWrite, FdTell, FdSeek, FdClose, FdError, &m_stream};
        m_zip.reset(unzOpen2_64(m_options.archive.c_str(), &functions));
        if (!m_zip) return Fail("not a readable zip archive (truncated or corrupt)");

        const ZipExtractor::Limits& limits = m_options.limits;
        unz_global_info64 global{};
        if (unzGetGlobalInfo64(m_zip.get(), &global) != UNZ_OK) return Fail("unreadable archive directory");
        if (global.number_entry > limits.maxEntries)
            return Fail(std::to_string(global.number_entry) + " entries, more than " +
                        std::to_string(limits.maxEntries));

        // The division tests for overflow before the multiplication is done, and max(…, 1) keeps
        // it from dividing by zero. For example, an archive of 1000 bytes with maxExpansion 10 and
        // an allowance of 500 may declare 1000 * 10 + 500 = 10500 bytes; where the sum would not
        // fit, the budget is UINT64_MAX.
        const std::uint64_t budget = m_archiveSize > (UINT64_MAX - limits.expansionAllowance) / std::max<std::uint64_t>(limits.maxExpansion, 1)
                                         ? UINT64_MAX
                                         : m_archiveSize * limits.maxExpansion + limits.expansionAllowance;
        // Names seen so far, without a trailing slash. `folders` also holds parents that are only
        // implied: "a/b/c" adds "a" and "a/b".
        std::unordered_set<std::string> files, folders;
        std::uint64_t declared = 0;
        std::vector<char> name(limits.maxNameLength + 2);
        int status = unzGoToFirstFile(m_zip.get());
        while (status == UNZ_OK) {
            // The count tested above is the one the archive declares; this one counts the entries
            // actually met.
            if (m_entries.size() >= limits.maxEntries)
                return Fail("more than " + std::to_string(limits.maxEntries) + " entries");
            unz_file_info64 info{};
            if (unzGetCurrentFileInfo64(m_zip.get(), &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0,
                                        nullptr, 0) != UNZ_OK)
                return Fail("unreadable archive directory");
            // Has to come before the string below is built: size_filename is the archive's claim,
            // and a larger one would read past the end of `name`.
            if (info.size_filename > limits.maxNameLength)
                return Fail("an entry name longer than " + std::to_string(limits.maxNameLength));
            std::string text(name.data(), info.size_filename);
            // A system call would end the name at the NUL, so the file created would not be the
            // one that was checked.
            if (text.find('\0') != std::string::npos) return Fail("an entry name with a NUL byte");
            Entry entry;
            entry.folder = !text.empty() && text.back() == '/';
            if (entry.folder) text.pop_back();
            if (const std::string reason = CheckName(text, limits); !reason.empty())
                return Fail("entry \"" + text + "\" has " + reason);
            // Only the first component is compared: with "x" reserved, "x" and "x/y" are refused
            // but "y/x" is not.
            const std::string_view top = Components(text).front();
            if (std::find(m_options.reserved.begin(), m_options.reserved.end(), top) != m_options.reserved.end())
                return Fail("entry \"" + text + "\" has a name reserved for the app's own files");
            if (const auto mode = UnixMode(info)) {
                const std::uint32_t type = *mode & S_IFMT;
                if (type == S_IFLNK) return Fail("entry \"" + text + "\" is a symbolic link");
                // A type of 0 is accepted: the mode then carries permissions without saying what
                // the entry is.
                if (type != 0 && type != S_IFREG && type != S_IFDIR)
                    return Fail("entry \"" + text + "\" is a special file");
                // The mode alone can make an entry a folder, even when its name lacks the trailing
                // slash.
                if (type == S_IFDIR) entry.folder = true;
            }
            if (info.flag & 1u) return Fail("entry \"" + text + "\" is encrypted");
            // Stored (0) and deflated data are accepted; any other method is refused here instead
            // of failing halfway through the writing.
            if (!entry.folder && info.compression_method != 0 && info.compression_method != Z_DEFLATED)
                return Fail("entry \"" + text + "\" uses compression method " +
                            std::to_string(info.compression_method));

            // A name may be a file or a folder, never both, and a file only once.
            const auto parts = Components(text);
            std::string prefix;
            // Stops before the last component and so walks the parents only. This finds "a"
            // followed by "a/b"; the reverse order is caught by the `folders` lookup for files
            // below.
            for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
                prefix += parts[i];
                if (files.count(prefix)) return Fail("entry \"" + text + "\" lies below the file \"" + prefix + "\"");
                folders.insert(prefix);
                prefix += '/';
            }
            if (entry.folder) {
                if (files.count(text)) return Fail("entry \"" + text + "\" is both a file and a folder");
                folders.insert(text);
            } else {
                if (files.count(text)) return Fail("entry \"" + text + "\" appears twice");
                if (folders.count(text)) return Fail("entry \"" + text + "\" is both a file and a folder");
                files.insert(text);
                entry.size = info.uncompressed_size;
                // `declared` never exceeds `budget`, so the subtraction cannot wrap, whereas
                // `declared + entry.size` could.
                if (entry.size > budget - declared)
                    return Fail("entries expand beyond " + std::to_string(budget) + " bytes, far more than the " +
                                std::to_string(m_archiveSize) + " bytes of the archive");
                declared += entry.size;
            }
            if (unzGetFilePos64(m_zip.get(), &entry.position) != UNZ_OK) return Fail("unreadable archive directory");
            // `top` and `parts` are views into `text`, so it may only be moved away after their
            // last use.
            entry.name = std::move(text);
            m_entries.push_back(std::move(entry));
            status = unzGoToNextFile(m_zip.get());
        }
        // The loop also ends on a read error; only the end-of-list status shows that the directory
        // was read completely.
        if (status != UNZ_END_OF_LIST_OF_FILE) return Fail("unreadable archive directory (truncated or corrupt)");
        // Until this store the total is 0 and Progress reports 0.
        m_total.store(declared, std::memory_order_relaxed);
        return true;
    }

    // The folder of the entry being written, kept open while consecutive
    // entries share it.
    bool EnterFolder(const std::vector<std::string_view>& parts, std::size_t count) {
        // "a/b/" for a nested folder and "" for the destination itself. That empty key equals a
        // cleared m_folderKey, which is why the test below also asks whether m_folder is open.
        std::string key;
        for (std::size_t i = 0; i < count; ++i) (key += parts[i]) += '/';
        if (m_folder && key == m_folderKey) return true;
        // Pending files are renamed relative to m_folder, so they must be in place before it is
        // replaced.
        if (!CloseFolder()) return false;
        std::string error;
        m_folder = OpenFolders(m_destination.Get(), parts, count, error);
        if (!m_folder) return Fail(error);
        // insert reports whether the key is new, so a folder that is entered again later in the
        // archive is not listed a second time.
        if (m_swept.insert(key).second) RemoveStaleTemporaries(m_folder.Get());
        m_folderKey = std::move(key);
        return true;
    }

    // Renames last only once their folder is synced.
    bool CloseFolder() {
        // The order matters: the folder sync is what makes the renames last, so they must all have
        // happened before it.
        if (!Flush()) return false;
        if (m_folder && m_options.syncFiles && ::fsync(m_folder.Get()) != 0)
            return Fail(Errno("cannot sync folder " + m_folderKey));
        m_folder.Reset();
        m_folderKey.clear();
        return true;
    }

    bool Write(const Entry& entry) {
        const auto parts = Components(entry.name);
        // Entering creates the missing folders, which is all a folder entry needs.
        if (entry.folder) return EnterFolder(parts, parts.size());
        if (!EnterFolder(parts, parts.size() - 1)) return false;
        const std::string leaf(parts.back());

        if (unzGoToFilePos64(m_zip.get(), &entry.position) != UNZ_OK || unzOpenCurrentFile(m_zip.get()) != UNZ_OK)
            return Fail("cannot read entry \"" + entry.name + "\"");
        std::string temporary;
        Fd out;
        // O_EXCL makes the open fail if the name exists. Only that case is worth another random
        // name; any other error ends the loop at once.
        for (int attempt = 0; attempt < 8 && !out; ++attempt) {
            temporary = TemporaryName();
            out = Fd(::openat(m_folder.Get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              0644));
            if (!out && errno != EEXIST) break;
        }
        if (!out) {
            unzCloseCurrentFile(m_zip.get());
            return Fail(Errno("cannot create a file for \"" + entry.name + "\""));
        }
        const bool ok = Copy(entry, out.Get());
        const int closed = unzCloseCurrentFile(m_zip.get());
        bool done = ok;
        // minizip compares the checksum when the entry is closed, and only if it was read to its
        // end. If Copy has already failed, its message is kept.
        if (done && closed != UNZ_OK) {
            done = Fail("entry \"" + entry.name + "\" is corrupt" + (closed == UNZ_CRCERROR ? " (CRC)" : ""));
        }
        if (!done) {
            out.Reset();
            ::unlinkat(m_folder.Get(), temporary.c_str(), 0);
            return false;
        }
        // Start writing back now and sync later, so the disk works while the
        // next entries inflate instead of once per file.
        if (m_options.syncFiles) ::sync_file_range(out.Get(), 0, 0, SYNC_FILE_RANGE_WRITE);
        // Copy only succeeds when the bytes written equal entry.size, so the declared size is the
        // true one here.
        m_pendingBytes += entry.size;
        m_pending.push_back(Pending{std::move(out), std::move(temporary), leaf, entry.name});
        // Each pending file holds an open descriptor, so the count limit bounds those and the byte
        // limit bounds the data awaiting a sync. A single file of 64 MiB or more is flushed right
        // away.
        if (m_pending.size() >= kMaxPending || m_pendingBytes >= kMaxPendingBytes) return Flush();
        return true;
    }

    // Syncs the written temporaries of the current folder and renames each
    // over its name.
    bool Flush() {
        // After the first failure the loop goes on, but only to close and unlink the remaining
        // temporaries; files renamed before it stay in place.
        bool ok = true;
        for (Pending& file : m_pending) {
            // The data is synced before the rename, so that a crash does not leave the final name
            // pointing at content that never reached the disk.
            if (ok && m_options.syncFiles && ::fsync(file.out.Get()) != 0)
                ok = Fail(Errno("cannot sync \"" + file.name + "\""));
            // Closes by hand because close can report a late write error, which must prevent the
            // rename. Release keeps the Fd from closing the same number again.
            if (::close(file.out.Release()) != 0 && ok) ok = Fail(Errno("cannot close \"" + file.name + "\""));
            // renameat replaces a link at the name itself and never follows it.
            if (ok && ::renameat(m_folder.Get(), file.temporary.c_str(), m_folder.Get(), file.leaf.c_str()) != 0)
                ok = Fail(Errno("cannot put \"" + file.name + "\" in place"));
            if (ok) {
                // Counts files that reached their final name, not those merely written.
                ++m_files;
            } else {
                ::unlinkat(m_folder.Get(), file.temporary.c_str(), 0);
            }
        }
        m_pending.clear();
        m_pendingBytes = 0;
        return ok;
    }

    bool Copy(const Entry& entry, int fd) {
        // Uses at least 4096 bytes, however small chunkSize is; a size of 0 would make the first
        // read return 0 and look like the end of the entry.
        if (m_buffer.size() != m_options.chunkSize) m_buffer.resize(std::max<std::size_t>(m_options.chunkSize, 4096));
        std::uint64_t copied = 0;
        while (true) {
            if (Cancelled()) return false;
            const int n = unzReadCurrentFile(m_zip.get(), m_buffer.data(), static_cast<unsigned>(m_buffer.size()));
            if (n < 0) return Fail("entry \"" + entry.name + "\" is corrupt (" + std::to_string(n) + ")");
            if (n == 0) break;
            copied += static_cast<std::uint64_t>(n);
            // minizip stops at the declared size; this guards the budget if it ever did not.
            if (copied > entry.size) return Fail("entry \"" + entry.name + "\" expands beyond its declared size");
            if (!WriteAll(fd, m_buffer.data(), static_cast<std::size_t>(n)))
                return Fail(Errno("cannot write \"" + entry.name + "\""));
            // Counted as written and not taken back when the entry fails later, so Result::bytes
            // can exceed the size of the files put in place.
            m_bytes += static_cast<std::uint64_t>(n);
            m_written.store(m_bytes, std::memory_order_relaxed);
            // Runs on the extracting thread, which is the worker unless the call came through
            // Extract.
            if (m_options.afterChunk) m_options.afterChunk();
        }
        if (copied != entry.size)
            return Fail("entry \"" + entry.name + "\" holds " + std::to_string(copied) + " bytes, not the declared " +
                        std::to_string(entry.size));
        return true;
    }

    // Only a reference: the options must outlive the extraction, as they do in Run, where the
    // object is a temporary.
    const ZipExtractor::Options& m_options;
    std::atomic<bool>& m_cancel;
    std::atomic<ZipExtractor::Phase>& m_phase;
    std::atomic<std::uint64_t>& m_written;
    std::atomic<std::uint64_t>& m_total;

    Fd m_destination;
    Fd m_archive;
    std::uint64_t m_archiveSize = 0;
    FdStream m_stream;
    // Declared after m_archive and m_stream so that it is destroyed before them; unzClose still
    // calls back into the stream.
    Unz m_zip;
    // In archive order, which lets consecutive entries of one folder share m_folder.
    std::vector<Entry> m_entries;
    Fd m_folder;
    std::string m_folderKey;
    // Folders already cleared of dead writers' temporaries.
    std::unordered_set<std::string> m_swept;
    struct Pending {
        Fd out;
        std::string temporary;
        std::string leaf;
        std::string name;
    };
    // Flush limits for one folder's batch. Raising kMaxPending raises the number of descriptors
    // open at once.
    static constexpr std::size_t kMaxPending = 64;
    static constexpr std::uint64_t kMaxPendingBytes = 64ull << 20;
    std::vector<Pending> m_pending;  // written, not yet renamed
    std::uint64_t m_pendingBytes = 0;
    std::vector<char> m_buffer;

    std::string m_error;
    bool m_cancelled = false;
    std::uint64_t m_files = 0;
    std::uint64_t m_bytes = 0;
};

}  // namespace

ZipExtractor::ZipExtractor(Options options) : m_options(std::move(options)) {
    // The default root is read here, on the caller's (main) thread.
    if (m_options.roots.empty()) m_options.roots.push_back(engine::Application::PersistentDataPath());
    // Started in the body, when all other members exist, because the thread uses them through
    // `this`.
    m_worker = std::thread([this] {
        m_result = Run(m_options, m_cancel, m_phase, m_written, m_total);
        m_phase.store(Phase::Done, std::memory_order_relaxed);
        // Stored last and with release order: a reader that sees true through an acquire load also
        // sees the complete m_result.
        m_done.store(true, std::memory_order_release);
    });
}

// The worker uses this object's members, so it must have ended before they go; destroying a
// joinable std::thread would also terminate the process. The wait lasts until the worker's next
// cancellation check or the end of its current step.
ZipExtractor::~ZipExtractor() {
    Cancel();
    if (m_worker.joinable()) m_worker.join();
}

float ZipExtractor::Progress() const {
    // m_result belongs to the worker until it is done, so IsDone has to be asked first.
    if (IsDone() && m_result.ok) return 1.0f;
    const std::uint64_t total = m_total.load(std::memory_order_relaxed);
    // Covers the time before the directory is read, as well as an archive with no content bytes,
    // which goes from 0 straight to 1 on success.
    if (total == 0) return 0.0f;
    const std::uint64_t written = m_written.load(std::memory_order_relaxed);
    // 25 of 100 bytes give 0.25. After a failure the value stays where the writing stopped.
    return static_cast<float>(std::min(1.0, static_cast<double>(written) / static_cast<double>(total)));
}

// Blocks the calling thread until the extraction ends. The atomics are local and serve only to
// satisfy Run, so nobody can cancel this call or watch its progress.
ZipExtractor::Result ZipExtractor::Extract(const Options& options) {
    std::atomic<bool> cancel{false};
    std::atomic<Phase> phase{Phase::Verifying};
    std::atomic<std::uint64_t> written{0}, total{0};
    return Run(options, cancel, phase, written, total);
}

ZipExtractor::Result ZipExtractor::Run(const Options& options, std::atomic<bool>& cancel, std::atomic<Phase>& phase,
                                       std::atomic<std::uint64_t>& written, std::atomic<std::uint64_t>& total) {
    try {
        // An exception destroys the temporary Extraction before the handler runs, so its pending
        // files are already unlinked by then. On the worker the handler matters further: an
        // exception leaving a thread's function terminates the process.
        return Extraction(options, cancel, phase, written, total).Run();
    } catch (const std::exception& error) {
        // Out of memory and the like: a failed extraction, never a crash.
        engine::Log::Error(std::string(kLog) + "cannot extract " + options.archive + ": " + error.what());
        // Starts from a fresh result, because the counts gathered so far went with the Extraction.
        Result result;
        result.error = error.what();
        return result;
    }
}
