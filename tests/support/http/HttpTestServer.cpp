/*
 * Answers GET requests for files below a folder and applies the fault set for the requested path.
 * Each request copies its fault and the release counter under the mutex, then passes through the
 * checks in a fixed order: stall, status answer, huge header, generated body, file. File bodies
 * that are faulty, large or not text are streamed by BodySender, which httplib calls again and
 * again with the offset reached. Waiting answers poll two atomics, one for stopping and one for
 * releases, so Stop() must raise the first before it joins the server thread.
 */
#include "tests/support/http/HttpTestServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

namespace engine::test {
namespace fs = std::filesystem;

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The fixed seed gives the same bytes on every run, so a failing test can be repeated.
std::string RandomNoise(std::size_t size) {
    std::mt19937 rng(11);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(rng() & 0xff);
    return out;
}

// "a.txt" and "/a.txt" both become "/a.txt", and empty text becomes "/". Faults, counts and
// records are all keyed by this form, so callers may leave out the leading slash.
std::string NormalPath(std::string_view path) {
    std::string p(path);
    if (p.empty() || p.front() != '/') p.insert(p.begin(), '/');
    return p;
}

// Calls fn(fd, local port) for every open IPv4 socket of this process.
template <typename F>
void ForEachInetSocket(F&& fn) {
    // With the error code, a folder that cannot be opened gives an empty loop instead of an
    // exception, and fn is then not called.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (...) {
            continue;
        }
        sockaddr_in local{};
        socklen_t localLen = sizeof(local);
        // Files and pipes fail getsockname and are passed over. The family is checked before the
        // port is read, because sin_port has a meaning only in an IPv4 address.
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0 || local.sin_family != AF_INET) continue;
        fn(fd, static_cast<int>(ntohs(local.sin_port)));
    }
}

// httplib does not hand out the socket; find the server side of the
// connection by its ports (-1 when gone).
int FindConnection(int serverPort, int clientPort) {
    int found = -1;
    ForEachInetSocket([&](int fd, int localPort) {
        sockaddr_in peer{};
        socklen_t peerLen = sizeof(peer);
        // A client in the same process has its own end of the connection in this scan. With server
        // port 8000 and client port 50000, that end has local port 50000 and is skipped. The
        // listening socket has the right local port but no peer, so getpeername rules it out.
        if (localPort != serverPort || getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) return;
        if (ntohs(peer.sin_port) == clientPort) found = fd;
    });
    return found;
}

// Makes the coming close of the connection send a reset.
void ArmReset(int serverPort, int clientPort) {
    const int fd = FindConnection(serverPort, clientPort);
    if (fd < 0) return;
    // Linger switched on with a timeout of zero: close() then discards unsent data and resets the
    // connection instead of ending it in the normal way.
    linger hard{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
}

bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE could end the whole test process. send may also take only part of the data,
        // hence the loop.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Answers on the raw connection with `bytes` of headers (one line, or lines
// of `lineLength`), then shuts the connection down so that httplib's own
// answer goes nowhere. Written piece by piece: a client that gives up early
// costs nothing.
void SendHugeHeader(int serverPort, int clientPort, std::size_t bytes, std::size_t lineLength,
                    const std::atomic<bool>& stopping) {
    const int fd = FindConnection(serverPort, clientPort);
    if (fd < 0) return;
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
    bool ok = SendAll(fd, head.data(), head.size());
    // The length counts only the filler, not the header name or the line end. 100000 bytes in
    // lines of 30000 give three full lines and one of 10000. A length of 0 puts everything in one
    // line.
    const std::size_t line = lineLength > 0 ? lineLength : bytes;
    const std::string piece(std::min<std::size_t>(line, 64 * 1024), 'a');
    for (std::size_t sent = 0, index = 0; ok && sent < bytes && !stopping.load(); ++index) {
        const std::string name = "X-Huge-" + std::to_string(index) + ": ";
        ok = SendAll(fd, name.data(), name.size());
        const std::size_t length = std::min(line, bytes - sent);
        // A long line goes out in pieces of at most 64 KiB: 200000 bytes take three pieces of
        // 65536 and a last one of 3392. The stop flag is checked before each piece, so shutting
        // down need not wait for the whole header.
        for (std::size_t done = 0; ok && done < length && !stopping.load(); done += piece.size()) {
            ok = SendAll(fd, piece.data(), std::min(piece.size(), length - done));
        }
        ok = ok && SendAll(fd, "\r\n", 2);
        sent += length;
    }
    const std::string tail = "Content-Length: 2\r\nConnection: close\r\n\r\nok";
    if (ok) SendAll(fd, tail.data(), tail.size());
    ::shutdown(fd, SHUT_RDWR);
}

// A gzip stream of `size` zero bytes, built without compressing them all: a
// deflate segment made from empty history and ended by a full flush refers
// to nothing before it, so copies of it can follow one another. The stream
// is one 1 MiB segment repeated, a segment for the rest, the final block and
// the trailer, whose CRC is combined from the segments' CRCs.
class GzipBomb {
public:
    explicit GzipBomb(std::uint64_t size) {
        constexpr std::size_t kUnit = 1u << 20;
        m_unit = Segment(kUnit);
        // For 2.5 MiB (2621440 bytes) this gives two repeats and a rest of 524288 bytes. A size
        // below 1 MiB has no repeats and consists of the rest alone.
        m_repeats = size / kUnit;
        const std::size_t rest = static_cast<std::size_t>(size % kUnit);
        if (rest > 0) m_rest = Segment(rest);
        m_final = FinalBlock();
        const std::vector<unsigned char> zeros(kUnit, 0);
        const uLong unitCrc = crc32(0, zeros.data(), kUnit);
        uLong crc = crc32(0, nullptr, 0);
        // Combining needs only the two CRCs and the length of the second block, so the work grows
        // with the number of segments and the zeros are never produced in full. The order must
        // follow the stream: repeats first, then the rest.
        for (std::uint64_t i = 0; i < m_repeats; ++i) crc = crc32_combine(crc, unitCrc, kUnit);
        if (rest > 0) crc = crc32_combine(crc, crc32(0, zeros.data(), static_cast<uInt>(rest)), static_cast<z_off_t>(rest));
        m_trailer.resize(8);
        for (int i = 0; i < 4; ++i) {
            // Both numbers are stored lowest byte first, the CRC before the size. A size of
            // 2621440 is 0x280000 and is written as 00 00 28 00.
            m_trailer[i] = static_cast<char>((crc >> (8 * i)) & 0xff);
            m_trailer[4 + i] = static_cast<char>((size >> (8 * i)) & 0xff);  // ISIZE: size modulo 2^32
        }
    }

    // The compressed length, which SendGenerated announces as the body's length. It must therefore
    // match exactly what Read can deliver.
    std::uint64_t Size() const {
        return m_header.size() + m_repeats * m_unit.size() + m_rest.size() + m_final.size() + m_trailer.size();
    }

    // Copies up to `count` bytes from `offset` of the stream; returns how many.
    std::size_t Read(std::uint64_t offset, char* out, std::size_t count) const {
        // Read keeps no position between calls, so any offset can be asked for, and 0 means the
        // end was reached. If a unit took 1000 bytes with three repeats, offset 1015 would lose 10
        // to the header, leaving 1005, which is byte 5 of the second unit.
        std::size_t copied = 0;
        // The parts in order; `offset` counts from the start of the current one.
        auto part = [&](const std::string& data) {
            if (copied == count) return;
            // An empty part, such as m_rest for a whole number of MiB, also ends here and leaves
            // the offset as it was.
            if (offset >= data.size()) {
                offset -= data.size();
                return;
            }
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(data.size() - offset, count - copied));
            std::memcpy(out + copied, data.data() + offset, n);
            copied += n;
            offset = 0;
        };
        part(m_header);
        const std::uint64_t units = m_repeats * m_unit.size();
        if (copied < count && offset >= units) {
            offset -= units;
        } else if (copied < count) {
            // The repeats are treated as one long run of the same unit. Each pass copies at most
            // to the end of the current unit, then the remainder brings the position back to the
            // unit's start.
            for (std::uint64_t pos = offset; copied < count && pos < units;) {
                const auto within = static_cast<std::size_t>(pos % m_unit.size());
                const std::size_t n = std::min(m_unit.size() - within, count - copied);
                std::memcpy(out + copied, m_unit.data() + within, n);
                copied += n;
                pos += n;
            }
            offset = 0;
        }
        part(m_rest);
        part(m_final);
        part(m_trailer);
        return copied;
    }

private:
    static std::string Deflate(std::size_t zeros, int flush) {
        z_stream z{};
        // Negative window bits ask for raw deflate data with no zlib wrapper of its own. Wrapped
        // pieces could not be joined behind the single gzip header.
        deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        std::vector<unsigned char> in(zeros, 0);
        std::string out(deflateBound(&z, static_cast<uLong>(zeros)) + 16, '\0');  // room for the flush marker too
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        // One call is enough, since all the input is present and the output has room for the worst
        // case. The unused tail is cut off afterwards.
        deflate(&z, flush);
        out.resize(out.size() - z.avail_out);
        deflateEnd(&z);
        return out;
    }
    static std::string Segment(std::size_t zeros) { return Deflate(zeros, Z_FULL_FLUSH); }
    // Finishing on empty input yields just a block marked as the last one. The segments carry no
    // such mark, so without it a decoder would go on expecting data.
    static std::string FinalBlock() { return Deflate(0, Z_FINISH); }

    // Deflate, no name, no time, Unix.
    std::string m_header = std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10);
    std::string m_unit;
    std::uint64_t m_repeats = 0;
    std::string m_rest;
    std::string m_final;
    std::string m_trailer;
};

// The packaged httplib listens with a backlog of 5; a burst of parallel
// connects then loses SYNs and waits a second for the retransmission.
// Listening again on the same socket only raises the backlog.
void WidenBacklog(int serverPort) {
    ForEachInetSocket([&](int fd, int localPort) {
        int listening = 0;
        socklen_t size = sizeof(listening);
        if (localPort != serverPort) return;
        // Accepted connections share the server's local port, so the port alone does not identify
        // the listener. The socket must already be bound and listening, which is why the
        // constructor calls this after bind_to_any_port.
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening) ::listen(fd, 256);
    });
}

// Writes a self-signed EC certificate for 127.0.0.1 and its key as PEM files.
bool MakeSelfSignedCertificate(const fs::path& certFile, const fs::path& keyFile) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    bool ok = key && cert;
    if (ok) {
        // The field counts from zero, so 2 means version 3, the version that allows the extensions
        // added below.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // Valid from a minute ago, so that a small clock difference does not make it count as not
        // yet valid, and for one day from now.
        X509_gmtime_adj(X509_getm_notBefore(cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        X509_set_issuer_name(cert, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        // Clients that check an IP address look for it in the alternative names, so the common
        // name is not enough. The CA mark lets the certificate be installed as its own trusted
        // root.
        for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                         std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
            // X509_add_ext stores a copy, so the extension is freed here whether or not it was
            // added.
            ok = ok && ext && X509_add_ext(cert, ext, -1) == 1;
            X509_EXTENSION_free(ext);
        }
        // Signing comes last because the signature covers the names, dates and extensions. The
        // call returns the signature's length, hence the test for more than 0.
        ok = ok && X509_sign(cert, key, EVP_sha256()) > 0;
    }
    if (ok) {
        FILE* c = std::fopen(certFile.c_str(), "wb");
        FILE* k = std::fopen(keyFile.c_str(), "wb");
        ok = c && k && PEM_write_X509(c, cert) == 1 &&
             PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        if (c) std::fclose(c);
        if (k) std::fclose(k);
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

}  // namespace

bool HttpRequestRecord::HasHeader(std::string_view name) const { return headers.count(Lower(name)) > 0; }

// A missing header and one with an empty value both give empty text; HasHeader tells them apart.
// If the request repeated a header, one of its values is returned.
std::string HttpRequestRecord::Header(std::string_view name) const {
    auto it = headers.find(Lower(name));
    return it == headers.end() ? std::string() : it->second;
}

struct HttpTestServer::Impl {
    std::unique_ptr<httplib::Server> owned;
    // Refers to the object held by `owned`, which must stay declared first so that it is
    // initialised before this reference is bound.
    httplib::Server& server;
    explicit Impl(std::unique_ptr<httplib::Server> s) : owned(std::move(s)), server(*owned) {}
    std::thread thread;
    std::atomic<bool> stopping{false};
    // A counter rather than a flag, so a release affects only the answers already waiting. A
    // request that read 3 continues when ReleaseStalls makes it 4; one arriving later reads 4 and
    // waits for 5.
    std::atomic<std::uint64_t> releaseGeneration{0};

    // Guards the three maps below, which are shared between the test's thread and the server's
    // threads.
    mutable std::mutex mutex;
    std::map<std::string, HttpFault> faults;
    std::map<std::string, std::size_t> counts;
    std::map<std::string, HttpRequestRecord> last;

    // Waits in small steps so that a release or a stop ends the pause promptly.
    void Pause(std::uint64_t generation) const {
        while (!stopping.load() && releaseGeneration.load() == generation) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Unlike Pause, this ends early only when the server stops; a release does not shorten it.
    void Sleep(std::chrono::milliseconds delay) const {
        const auto end = std::chrono::steady_clock::now() + delay;
        while (!stopping.load() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(delay, std::chrono::milliseconds(2)));
        }
    }
};

namespace {

// One body being sent from a file, with the path's faults applied.
struct BodySender {
    HttpTestServer::Impl* impl = nullptr;
    HttpFault fault;
    int fd = -1;
    std::size_t size = 0;
    std::uint64_t generation = 0;
    // Set before the pause so that a body stalls once; later calls, whose offsets are also past
    // the stall point, go straight on.
    bool stalled = false;
    int serverPort = 0;
    int clientPort = 0;
    std::vector<char> buffer = std::vector<char>(64 * 1024);

    ~BodySender() {
        if (fd >= 0) ::close(fd);
    }

    // The smallest limit wins and none can exceed the file: for 1000 bytes, cutAfter 700 with
    // resetAfter 300 gives 300, while cutAfter 5000 alone gives 1000.
    std::size_t Limit() const {
        std::size_t limit = size;
        if (fault.cutAfter) limit = std::min(limit, *fault.cutAfter);
        if (fault.resetAfter) limit = std::min(limit, *fault.resetAfter);
        if (fault.shortWithoutLength) limit = std::min(limit, *fault.shortWithoutLength);
        return limit;
    }

    bool WriteRange(std::size_t offset, std::size_t count, httplib::DataSink& sink) {
        while (count > 0) {
            const std::size_t piece = std::min(count, buffer.size());
            const ssize_t got = ::pread(fd, buffer.data(), piece, static_cast<off_t>(offset));
            // Nothing read before the range is complete means that the file became shorter after
            // its size was taken. That drops the connection, as a read error does.
            if (got <= 0) return false;
            if (!sink.write(buffer.data(), static_cast<std::size_t>(got))) return false;
            offset += static_cast<std::size_t>(got);
            count -= static_cast<std::size_t>(got);
        }
        return true;
    }

    // Returns false to make the server drop the connection.
    bool Pump(std::size_t offset, httplib::DataSink& sink) {
        // With 1000 bytes and stallAfter 300, the first call sends 300, the second pauses at
        // offset 300 and after the release sends the other 700.
        if (impl->stopping.load()) return false;
        if (fault.stallAfter && !stalled && offset >= *fault.stallAfter) {
            stalled = true;
            impl->Pause(generation);
            if (impl->stopping.load()) return false;
        }
        const std::size_t limit = Limit();
        if (offset >= limit) {
            // The order decides how the body ends. A reset wins over a cut, and both come before
            // the chunked case, so that a cut chunked body lacks its closing chunk and the client
            // can tell it is incomplete.
            if (fault.resetAfter) {
                ArmReset(serverPort, clientPort);
                return false;
            }
            if (fault.cutAfter) return false;
            if (fault.chunked || fault.shortWithoutLength) {
                sink.done();
                return true;
            }
            return false;  // announced more than there is: close after the real body
        }
        std::size_t piece = fault.trickleChunk > 0 ? fault.trickleChunk : buffer.size();
        // Ends the piece exactly at the stall point. The offset is still below that point here,
        // since otherwise the pause above would have set `stalled`, so the subtraction cannot
        // wrap.
        if (fault.stallAfter && !stalled) piece = std::min(piece, *fault.stallAfter - offset);
        piece = std::min(piece, limit - offset);
        // httplib stops asking once the announced length is reached, so everything left must go in
        // this one call. With 1000 bytes and 400 announced, the first call sends all 1000.
        if (fault.announcedLength && *fault.announcedLength < size) piece = limit - offset;  // overrun the announcement
        if (!WriteRange(offset, piece, sink)) return false;
        if (fault.trickleDelay.count() > 0) impl->Sleep(fault.trickleDelay);
        return true;
    }
};

// A trickle delay without a chunk size does not count here, so a small text file is still sent
// whole.
bool NeedsStreaming(const HttpFault& f) {
    return f.stallAfter || f.cutAfter || f.resetAfter || f.announcedLength || f.chunked || f.trickleChunk > 0 ||
           f.shortWithoutLength;
}

// Files with these endings can go out through set_content as plain text, which lets httplib
// compress them if it is built for that and the client accepts it.
bool Compressible(const fs::path& file) {
    const auto ext = file.extension().string();
    return ext == ".txt" || ext == ".json" || ext == ".lua";
}

}  // namespace

namespace {

// Bodies that come from no file: a compressed bomb or endless noise.
void SendGenerated(const HttpTestServer::Impl& impl, const HttpFault& fault, httplib::Response& res) {
    const HttpTestServer::Impl* server = &impl;
    // The block size is capped at 64 KiB however large the trickle chunk is, since a block of this
    // size is held in memory.
    const std::size_t piece = fault.trickleChunk > 0 ? std::min<std::size_t>(fault.trickleChunk, 64 * 1024) : 64 * 1024;
    const auto delay = fault.trickleDelay;
    if (fault.compressedBomb) {
        // The provider runs after this function has returned, so the lambda shares ownership of
        // the generated data.
        auto bomb = std::make_shared<const GzipBomb>(*fault.compressedBomb);
        // Sent encoded even to a client that asked for no encoding, as a hostile server would.
        res.set_header("Content-Encoding", "gzip");
        res.set_content_provider(
            bomb->Size(), "application/octet-stream",
            [server, bomb, piece, delay](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                if (server->stopping.load()) return false;
                std::vector<char> buffer(std::min(piece, length));
                const std::size_t got = bomb->Read(offset, buffer.data(), buffer.size());
                // Reading nothing ends the connection; returning true without progress would have
                // httplib call again at the same offset.
                if (got == 0 || !sink.write(buffer.data(), got)) return false;
                if (delay.count() > 0) server->Sleep(delay);
                return true;
            });
        return;
    }
    // One block is made once and sent over and over. The provider never signals the end, so the
    // body lasts until a write fails or the server stops.
    auto noise = std::make_shared<const std::string>(RandomNoise(piece));
    res.set_chunked_content_provider("application/octet-stream",
                                     [server, noise, delay](std::size_t, httplib::DataSink& sink) {
                                         if (server->stopping.load()) return false;
                                         if (!sink.write(noise->data(), noise->size())) return false;
                                         if (delay.count() > 0) server->Sleep(delay);
                                         return true;
                                     });
}

std::unique_ptr<httplib::Server> MakeServer(const fs::path& root, bool tls, fs::path& caFile) {
    if (!tls) return std::make_unique<httplib::Server>();
    // Certificates live beside the served folder, not inside it.
    const fs::path base = root.parent_path() / (root.filename().string() + "-tls");
    fs::create_directories(base);
    caFile = base / "cert.pem";
    const fs::path key = base / "key.pem";
    if (!MakeSelfSignedCertificate(caFile, key)) throw std::runtime_error("HttpTestServer: cannot make a certificate");
    return std::make_unique<httplib::SSLServer>(caFile.c_str(), key.c_str());
}
}  // namespace

HttpTestServer::HttpTestServer(fs::path root, HttpTestServerOptions options)
    : m_root(fs::weakly_canonical(root)), m_tls(options.tls) {
    fs::create_directories(m_root);
    m_impl = std::make_unique<Impl>(MakeServer(m_root, m_tls, m_caFile));
    Impl* impl = m_impl.get();
    // A stalled answer keeps its thread for the whole pause, so 32 of them can wait at once before
    // further requests have to queue.
    impl->server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // One request per connection: no idle keep-alive connection can hold up Stop().
    impl->server.set_keep_alive_max_count(1);

    impl->server.Get(R"(/.*)", [this, impl](const httplib::Request& req, httplib::Response& res) {
        const std::string path = NormalPath(req.path);
        HttpFault fault;
        std::uint64_t generation = 0;
        {
            std::lock_guard lock(impl->mutex);
            // Counted and recorded before any fault applies, so stalled, failed and missing paths
            // show up in RequestCount and LastRequest too.
            ++impl->counts[path];
            HttpRequestRecord record;
            record.path = path;
            for (const auto& [name, value] : req.headers) record.headers.emplace(Lower(name), value);
            impl->last[path] = std::move(record);
            // The fault is copied, so changing or clearing it affects later requests but not an
            // answer already under way.
            if (auto it = impl->faults.find(path); it != impl->faults.end()) fault = it->second;
            // Read with the fault: a ClearFaults + ReleaseStalls that follows
            // either removed the fault or releases this very pause.
            generation = impl->releaseGeneration.load();
        }
        // This one combines with the others: after the release the request goes on through the
        // checks below.
        if (fault.stallBeforeHeaders) {
            impl->Pause(generation);
            if (impl->stopping.load()) {
                res.status = 503;
                return;
            }
        }
        if (fault.status != 0) {
            res.status = fault.status;
            if (!fault.location.empty()) res.set_header("Location", fault.location);
            res.set_content(fault.body, "text/plain");
            return;
        }
        if (fault.hugeHeader) {
            SendHugeHeader(m_port, req.remote_port, *fault.hugeHeader, fault.hugeHeaderLine, impl->stopping);
            res.status = 500;  // goes nowhere: the connection is shut
            return;
        }
        if (fault.compressedBomb || fault.endless) {
            SendGenerated(*impl, fault, res);
            return;
        }

        // The leading slash is removed because joining an absolute path would replace the root.
        // After normalising, "/a/../b.txt" is served as b.txt, while "/../b.txt" starts with ".."
        // relative to the root and gets a 404.
        const fs::path file = (m_root / fs::path(path.substr(1))).lexically_normal();
        const auto rel = file.lexically_relative(m_root);
        std::error_code ec;
        if (rel.empty() || *rel.begin() == ".." || !fs::is_regular_file(file, ec)) {
            res.status = 404;
            res.set_content("Not Found", "text/plain");
            return;
        }
        const std::size_t size = static_cast<std::size_t>(fs::file_size(file, ec));
        if (!NeedsStreaming(fault) && Compressible(file) && size < (1u << 20)) {
            std::ifstream in(file, std::ios::binary);
            std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            res.set_content(content, "text/plain");
            return;
        }
        auto sender = std::make_shared<BodySender>();
        sender->impl = impl;
        sender->fault = fault;
        sender->fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        sender->size = size;
        sender->generation = generation;
        sender->serverPort = m_port;
        sender->clientPort = req.remote_port;
        if (sender->fd < 0) {
            res.status = 500;
            return;
        }
        // With neither a length nor chunks, the client can see the end only from the connection
        // closing. This case is tested first, so it wins when `chunked` is set as well.
        if (fault.shortWithoutLength) {
            res.set_content_provider("application/octet-stream", [sender](std::size_t offset, httplib::DataSink& sink) {
                return sender->Pump(offset, sink);
            });
        } else if (fault.chunked) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [sender](std::size_t offset, httplib::DataSink& sink) {
                                                 return sender->Pump(offset, sink);
                                             });
        } else {
            res.set_content_provider(fault.announcedLength.value_or(size), "application/octet-stream",
                                     [sender](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         return sender->Pump(offset, sink);
                                     });
        }
    });

    // The port has to be known before the listener thread starts, because the request handler
    // reads m_port to find its connection.
    m_port = impl->server.bind_to_any_port("127.0.0.1");
    WidenBacklog(m_port);
    impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
    // Returning only once the server runs means that a Stop() right after construction finds a
    // running loop to end.
    while (!impl->server.is_running() && impl->thread.joinable()) {
        // Start-up of the listener thread takes microseconds; nothing to do meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

HttpTestServer::~HttpTestServer() { Stop(); }

void HttpTestServer::Stop() {
    // A second call finds the thread already joined and does nothing, so a test may stop the
    // server itself before the destructor does.
    if (!m_impl || !m_impl->thread.joinable()) return;
    // Raised first: the join waits for the answers in progress, and a stalled one would never
    // return without this flag.
    m_impl->stopping.store(true);
    m_impl->server.stop();
    m_impl->thread.join();
}

std::string HttpTestServer::Url(std::string_view path) const {
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + NormalPath(path);
}

void HttpTestServer::WriteFile(std::string_view path, std::string_view content) const {
    const fs::path file = m_root / fs::path(NormalPath(path).substr(1));
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

void HttpTestServer::SetFault(std::string_view path, HttpFault fault) {
    std::lock_guard lock(m_impl->mutex);
    // Replaces the path's earlier fault as a whole; the two are not merged.
    m_impl->faults[NormalPath(path)] = std::move(fault);
}

void HttpTestServer::ClearFaults() {
    std::lock_guard lock(m_impl->mutex);
    // Answers already stalled hold their own copy and keep waiting until ReleaseStalls. Counts and
    // recorded requests are kept.
    m_impl->faults.clear();
}

void HttpTestServer::ReleaseStalls() { m_impl->releaseGeneration.fetch_add(1); }

std::size_t HttpTestServer::RequestCount(std::string_view path) const {
    std::lock_guard lock(m_impl->mutex);
    auto it = m_impl->counts.find(NormalPath(path));
    return it == m_impl->counts.end() ? 0 : it->second;
}

std::optional<HttpRequestRecord> HttpTestServer::LastRequest(std::string_view path) const {
    std::lock_guard lock(m_impl->mutex);
    auto it = m_impl->last.find(NormalPath(path));
    if (it == m_impl->last.end()) return std::nullopt;
    // Returned as a copy, so it stays valid when a later request to the same path overwrites the
    // stored one.
    return it->second;
}

}  // namespace engine::test
