/*
 * Checks that an HTTPS transfer succeeds only if the server's certificate is trusted and carries
 * the host name asked for. Each test starts its own TLS server, chooses the CA file and then
 * fetches a small text, with the wait built into the fetch. The CA file is a setting of the whole
 * client and not of one request, so it has to be set before sending, and the fixture puts the
 * earlier value back afterwards.
 */
#include <gtest/gtest.h>

#include "engine/net/WebClient.h"
#include "engine/net/WebRequest.h"
#include "tests/engine/net/NetTestSupport.h"
#include "tests/support/http/HttpTestServer.h"

namespace {

class TlsTest : public ::testing::Test {
protected:
    engine::test::TempDir dir{"crayon-net"};
    engine::test::HttpTestServer server{dir.Path() / "www", engine::test::HttpTestServerOptions{.tls = true}};
    std::string previousCa = engine::WebClient::CaFile();

    void SetUp() override { server.WriteFile("/secret.txt", "over tls"); }
    void TearDown() override { engine::WebClient::SetCaFile(previousCa); }

    std::unique_ptr<engine::WebRequest> Fetch(const std::string& url, std::shared_ptr<engine::DownloadHandlerBuffer> buffer) {
        auto request = engine::WebRequest::Get(url);
        request->SetTimeout(10);
        request->SetDownloadHandler(std::move(buffer));
        request->Send();
        // EXPECT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(nettest::WaitDone(*request));
        return request;
    }
};

TEST_F(TlsTest, UntrustedCertificateIsRefused) {
    engine::WebClient::SetCaFile("");
    auto request = Fetch(server.Url("/secret.txt"), std::make_shared<engine::DownloadHandlerBuffer>());
    EXPECT_TRUE(request->IsNetworkError());
    EXPECT_EQ(request->ResponseCode(), 0);
    EXPECT_NE(request->Error().find("certificate"), std::string::npos) << request->Error();
    // The handshake fails before the request is sent, so the server never sees the path.
    EXPECT_EQ(server.RequestCount("/secret.txt"), 0u);
}

TEST_F(TlsTest, AddedCaFileIsTrustedAndTheHostNameStillChecked) {
    engine::WebClient::SetCaFile(server.CaFile().string());
    auto buffer = std::make_shared<engine::DownloadHandlerBuffer>();
    auto request = Fetch(server.Url("/secret.txt"), buffer);
    EXPECT_FALSE(request->IsNetworkError()) << request->Error();
    EXPECT_EQ(request->ResponseCode(), 200);
    EXPECT_EQ(buffer->Text(), "over tls");

    // Same server under a name the certificate does not carry.
    const std::string byName = "https://localhost:" + std::to_string(server.Port()) + "/secret.txt";
    // The CA file is still set, which leaves the name as the only reason to fail.
    auto wrongName = Fetch(byName, std::make_shared<engine::DownloadHandlerBuffer>());
    EXPECT_TRUE(wrongName->IsNetworkError());
    EXPECT_NE(wrongName->Error().find("certificate"), std::string::npos) << wrongName->Error();
}

}  // namespace
