// `crayonbox serve` asked for paths that climb out of the served tree, in
// every spelling a client may send: never anything from outside.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "app/ContentServer.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The whole answer to one request line sent as it is (no client tidies it).
std::string RawGet(int port, const std::string& target) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // A failed socket, connect or send gives an empty answer, which callers can tell from a real
    // one since any HTTP response has a status line.
    if (fd < 0) return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port and address go into the structure in network byte order, hence htons and htonl.
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        // "Connection: close" asks the server to hang up after answering; the read loop below ends
        // on that, as HTTP/1.1 would otherwise keep the connection open.
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (::send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return answer;
}

TEST(ServeHostile, PathsThatClimbOutGetNothingFromOutside) {
    engine::test::TempDir dir;
    // The served folder lies two levels below the temporary one, so each climb has a file to hit:
    // "/../secret.txt" would reach the copy in tree, "/../../secret.txt" the one above it.
    const fs::path served = dir.Path() / "tree" / "served";
    fs::create_directories(served / "android");
    std::ofstream(served / "android" / "inside.txt") << "inside";
    std::ofstream(dir.Path() / "tree" / "secret.txt") << "SECRET-OUTSIDE";
    std::ofstream(dir.Path() / "secret.txt") << "SECRET-OUTSIDE";

    app::ContentServer server;
    std::string error;
    // Port 0 lets the system choose a free port, which Port() then reports.
    ASSERT_TRUE(server.Start(served, "127.0.0.1", 0, &error)) << error;
    // An ordinary file must come back first, showing that server and helper work before the loop
    // looks for text that should be absent.
    ASSERT_NE(RawGet(server.Port(), "/android/inside.txt").find("inside"), std::string::npos);

    // Percent codes stand for a dot (%2e), slash (%2f), backslash (%5c) and NUL (%00). "%252e"
    // becomes "%2e" after one decoding and a dot only after a second.
    for (const std::string& target : std::vector<std::string>{"/../secret.txt", "/../../secret.txt", "/android/../../secret.txt",
                                     "/%2e%2e/secret.txt", "/%2E%2E/%2e%2e/secret.txt", "/android/..%2f..%2fsecret.txt",
                                     "/..%2fsecret.txt", "/..%5csecret.txt", "/..\\secret.txt", "//../secret.txt",
                                     "/android/%2e%2e/%2e%2e/secret.txt", "/./../secret.txt", "/%252e%252e/secret.txt",
                                     "/android/inside.txt/../../secret.txt", "/.%2e/secret.txt",
                                     std::string("/..") + "%00/secret.txt"}) {
        SCOPED_TRACE(target);
        const std::string answer = RawGet(server.Port(), target);
        // Only the marker text is checked, so the server is free to choose how it refuses.
        EXPECT_EQ(answer.find("SECRET-OUTSIDE"), std::string::npos) << answer;
    }
    server.Stop();
}

}  // namespace
