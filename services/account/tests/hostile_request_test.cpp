// Hostile requests against the service as its own program: each is refused
// with its status before it costs memory or time, the connection it came on
// carries nothing more, and the process's peak memory stays small.
#include "support/raw_client.h"
#include "support/service_fixture.h"
#include "support/service_process.h"

#include <brotli/encode.h>
#include <zlib.h>

#include <openssl/ssl.h>

namespace quorvanth::account::test {
namespace {

// Sends hostile bytes to the service running as a child process, then looks at the status lines,
// the stored records and the process's peak memory. Every test gets a new process with one
// registered account, whose access token goes into the requests. Those are written out by hand,
// because an ordinary HTTP client would not send such framing, and each goes over a TLS connection
// of its own that is read until it ends. A regular verified client stays beside it for well-formed
// calls, such as counting what was stored.
constexpr std::size_t kInflatedBytes = 64u * 1024 * 1024;

// kInflatedBytes of zeros, compressed: a few hundred KiB that inflate a thousandfold.
std::string zlibBomb(int windowBits)
{
    // Zeroed fields make zlib use its default allocator. The caller's windowBits picks the
    // wrapper: 15 gives a zlib stream, and 31, which is 15 plus 16, gives gzip.
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY);
    const std::string zeros(1024 * 1024, '\0');
    std::string out(1024 * 1024, '\0');
    std::size_t used = 0;
    // Feeds the same 1 MiB block 64 times through one stream, so the full input never has to sit
    // in memory.
    for (std::size_t fed = 0; fed < kInflatedBytes; fed += zeros.size()) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        stream.avail_in = static_cast<uInt>(zeros.size());
        // Only the last block finishes the stream: at fed = 63 MiB, one more MiB reaches the total
        // and the flush becomes Z_FINISH.
        const int flush = fed + zeros.size() >= kInflatedBytes ? Z_FINISH : Z_NO_FLUSH;
        do {
            if (out.size() - used < 64 * 1024)
                out.resize(out.size() * 2);
            // Taken again from out.data() on every pass, because the resize above may have moved
            // the buffer.
            stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
            stream.avail_out = static_cast<uInt>(out.size() - used);
            // Repeated until the block is consumed. After Z_FINISH, a completely filled output
            // buffer may mean that more is pending, so the loop goes round again with fresh room.
            deflate(&stream, flush);
            // The free space was counted from the old end of the data to the end of the buffer, so
            // size minus what is left is the new total, not just this pass's share.
            used = out.size() - stream.avail_out;
        } while (stream.avail_in > 0 || (flush == Z_FINISH && stream.avail_out == 0));
    }
    deflateEnd(&stream);
    out.resize(used);
    return out;
}

std::string brotliBomb()
{
    const std::string zeros(kInflatedBytes, '\0');
    // Goes in as the capacity of the buffer and comes back from the encoder as the length written,
    // which the resize then cuts to.
    std::size_t size = BrotliEncoderMaxCompressedSize(zeros.size());
    std::string out(size, '\0');
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, zeros.size(),
                          reinterpret_cast<const uint8_t*>(zeros.data()), &size,
                          reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

std::string request(const std::string& method, const std::string& path, const std::string& headers,
                    const std::string& body, bool withLength = true)
{
    // The extra headers are pasted in as they are, so each must bring its own CRLF.
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers;
    // Left out for the request that must earn a 411 and for a GET without a body.
    if (withLength)
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

std::string records(std::size_t count, const std::string& prefix)
{
    Json servers = Json::array();
    // The uuids follow from prefix and index alone, so the same prefix and count name the same
    // records again.
    for (std::size_t i = 0; i < count; ++i)
        servers.push_back(Json{{"uuid", prefix + std::to_string(i)}, {"name", "s"}});
    return Json{{"servers", servers}}.dump();
}

class HostileRequestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The service may close a connection while the test is still writing to it; the default
        // action of SIGPIPE would then kill the whole test program.
        std::signal(SIGPIPE, SIG_IGN);
        service = std::make_unique<ServiceProcess>(
            ACCOUNT_SERVICE_EXE,
            std::vector<std::string>{"serve", "--quiet", "--data-dir", (dataDir.path() / "d").string()});
        client = std::make_unique<httplib::SSLClient>("127.0.0.1", service->port);
        client->set_ca_cert_path(service->caFile.string());
        client->enable_server_certificate_verification(true);
        Json body = Json{{"email", "ada@example.com"},
                         {"auth_hash", authHashFor("pw")},
                         {"encrypted_symmetric_key", "k"},
                         {"key_salt", "s"}};
        const auto reply = client->Post("/api/auth/register-e2ee", body.dump(), "application/json");
        // A fatal failure in SetUp keeps the test body from running without an account or token.
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, 201);
        token = Json::parse(reply->body).at("data").at("access_token");
    }

    // Sends the bytes on a connection of their own; the status lines of what
    // came back before the service ended the connection.
    std::vector<std::string> exchange(const std::string& bytes, std::string* answer = nullptr)
    {
        // Reading lasts until the connection ends, so the bytes must lead the service to close it,
        // by a refusal or by asking for Connection: close.
        RawTlsClient tls(service->port, service->caFile);
        EXPECT_TRUE(tls.handshake());
        tls.write(bytes);
        const std::string received = tls.readToEnd();
        if (answer)
            *answer = received;
        return statusLines(received);
    }

    int storedRecords()
    {
        const auto reply = client->Get("/api/sync/servers", {{"Authorization", "Bearer " + token}});
        // A failed call gives -1, which can't be mistaken for an empty account.
        return reply && reply->status == 200 ? static_cast<int>(Json::parse(reply->body).at("data").size())
                                             : -1;
    }

    // Declared first and so destroyed last, after the client and the process that uses the
    // directory.
    TempDir dataDir;
    std::unique_ptr<ServiceProcess> service;
    std::unique_ptr<httplib::SSLClient> client;
    std::string token;
};

TEST_F(HostileRequestTest, EachIsRefusedUnreadAndTheMemoryStaysSmall)
{
    const std::string auth = "Authorization: Bearer " + token + "\r\n";
    const std::string login = Json{{"email", "ada@example.com"}, {"auth_hash", authHashFor("x")}}.dump();
    // A complete request with a valid token: if the service ever took these trailing bytes as a
    // request, a second status line would show it.
    const std::string smuggled = "GET /api/auth/me HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth + "\r\n";
    std::string headerFlood = "POST /api/auth/login-e2ee HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // No blank line is ever added, so the header section has no end, however much of it is read.
    while (headerFlood.size() < 4 * 1024 * 1024)
        headerFlood += "X-A: b\r\n";
    std::string nonObjects = R"({"servers":[0)";
    // Two bytes an element make about 500,000 elements in roughly 1,000,000 bytes, so the body is
    // under 1 MiB and it is the count that stands out.
    while (nonObjects.size() < 1000 * 1000)
        nonObjects += ",0";
    nonObjects += "]}";

    struct Case
    {
        const char* name;
        std::string bytes;
        // The one answer expected before the connection ends; empty: none at all.
        std::string status;
    };
    // The e-mail case asks for Connection: close itself, so that the read in exchange comes to an
    // end after an ordinary 400.
    const std::vector<Case> cases = {
        {"gzip body", request("POST", "/api/auth/login-e2ee", "Content-Encoding: gzip\r\n", zlibBomb(31)),
         "HTTP/1.1 415"},
        {"deflate body",
         request("POST", "/api/auth/login-e2ee", "Content-Encoding: deflate\r\n", zlibBomb(15)),
         "HTTP/1.1 415"},
        {"br body", request("POST", "/api/sync/servers", auth + "Content-Encoding: br\r\n", brotliBomb()),
         "HTTP/1.1 415"},
        {"4 MiB of headers", headerFlood, ""},
        {"1,001 records", request("POST", "/api/sync/servers", auth, records(1001, "r")), "HTTP/1.1 413"},
        {"1 MB of non-object records", request("POST", "/api/sync/servers", auth, nonObjects),
         "HTTP/1.1 413"},
        {"GET with a body", request("GET", "/api/auth/me", auth, smuggled), "HTTP/1.1 400"},
        {"bytes after a 411", request("POST", "/api/auth/login-e2ee", "", "", false) + smuggled,
         "HTTP/1.1 411"},
        {"comma in an e-mail",
         request("POST", "/api/email/forgot-password", "Connection: close\r\n",
                 Json{{"email", "ada@example.com,victim@example.org"}}.dump()),
         "HTTP/1.1 400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string answer;
        const std::vector<std::string> lines = exchange(c.bytes, &answer);
        if (c.status.empty()) {
            EXPECT_TRUE(lines.empty()) << answer.substr(0, 200);
        } else {
            ASSERT_FALSE(lines.empty());
            // Compares just the version and code, leaving the reason phrase free.
            EXPECT_EQ(lines.front().substr(0, c.status.size()), c.status);
            // Whatever followed on the connection went unanswered.
            EXPECT_EQ(lines.size(), 1u) << answer.substr(0, 400);
            EXPECT_LT(answer.size(), 4096u);
        }
    }
    // None of the refused pushes left anything behind, not even the first 1,000 of the 1,001
    // records.
    EXPECT_EQ(storedRecords(), 0);
    // Read while the service is still running and after all cases, so the figure covers the worst
    // of them.
    const long peak = peakResidentKiB(service->pid());
    RecordProperty("service_peak_rss_kib", std::to_string(peak));
    // A peak that could not be read must not pass the upper bound below by being zero or negative.
    EXPECT_GT(peak, 0);
    // The address sanitizer's shadow memory and quarantine raise every
    // figure; a body inflated or buffered whole still goes far past both.
#if defined(__SANITIZE_ADDRESS__)
    constexpr long kPeakLimitKiB = 192 * 1024;
#else
    constexpr long kPeakLimitKiB = 96 * 1024;
#endif
    EXPECT_LT(peak, kPeakLimitKiB) << "peak resident memory of the service, KiB";
}

TEST_F(HostileRequestTest, APushPastTheQuotaIsRefusedWholeWithAClearError)
{
    const auto push = [&](std::size_t count, const std::string& prefix) {
        return client->Post("/api/sync/servers", {{"Authorization", "Bearer " + token}},
                            records(count, prefix), "application/json");
    };
    // Ten pushes of 1,000 distinct uuids, from batch0-0 to batch9-999, fill the account to exactly
    // 10,000 records.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(push(1000, "batch" + std::to_string(i) + "-")->status, 200);
    EXPECT_EQ(storedRecords(), 10000);
    // Up to date again: the same records take no more room.
    EXPECT_EQ(push(1000, "batch0-")->status, 200);
    // New uuids this time, so they would raise the count to 10,002.
    const auto over = push(2, "more-");
    ASSERT_TRUE(over);
    EXPECT_EQ(over->status, 413);
    EXPECT_EQ(Json::parse(over->body).at("error"),
              "The account's storage is full: it keeps at most 10000 server records and 16384 KiB");
    EXPECT_EQ(storedRecords(), 10000);
}

TEST_F(HostileRequestTest, AnswersAreNeverCompressed)
{
    std::string answer;
    // Read as raw bytes, so the headers are seen just as they were sent. Connection: close is
    // needed because a successful answer could otherwise leave the connection open.
    const auto lines = exchange(request("GET", "/api/sync/servers",
                                        "Authorization: Bearer " + token +
                                            "\r\nAccept-Encoding: br, gzip, deflate\r\nConnection: close\r\n",
                                        "", false),
                                &answer);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.front(), "HTTP/1.1 200 OK");
    EXPECT_EQ(answer.find("Content-Encoding"), std::string::npos) << answer;
}

TEST_F(HostileRequestTest, Tls12OnlyWithForwardSecrecyAndAead)
{
    // All four offers use ECDHE with an ECDSA certificate and differ in how they protect records:
    // the CBC suites with an HMAC are refused, AES-GCM and ChaCha20-Poly1305 are taken.
    const std::vector<std::pair<const char*, bool>> offers = {
        {"ECDHE-ECDSA-AES128-SHA:ECDHE-ECDSA-AES256-SHA", false},
        {"ECDHE-ECDSA-AES128-SHA256", false},
        {"ECDHE-ECDSA-AES128-GCM-SHA256", true},
        {"ECDHE-ECDSA-CHACHA20-POLY1305", true},
    };
    for (const auto& [ciphers, accepted] : offers) {
        SCOPED_TRACE(ciphers);
        RawTlsClient tls(service->port, service->caFile);
        // The cipher list below does not govern TLS 1.3 suites, so without this cap a 1.3
        // handshake could succeed whatever the list says.
        SSL_CTX_set_max_proto_version(tls.context(), TLS1_2_VERSION);
        SSL_CTX_set_cipher_list(tls.context(), ciphers);
        EXPECT_EQ(tls.handshake(), accepted);
    }
}

} // namespace
} // namespace quorvanth::account::test
