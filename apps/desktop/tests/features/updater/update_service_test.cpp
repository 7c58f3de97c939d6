/*
 * Runs the update service against a local HTTPS server and checks its pure rules from tables,
 * without a network beyond that server. The fixture joins a server, a temporary folder, a
 * hand-moved clock and a signing key; `make()` builds a service that knows them, and `offer()`
 * builds an update whose checksum and signature fit a given body. A test registers routes, runs
 * the service's task to its end with `runTask()`, and compares the result or the text of the
 * `UpdateError`. Handlers run on the server's threads, so whatever they wait on or read has to
 * outlive the test body or be held by them.
 */
#include "features/updater/services/update_service.h"

#include "core/utils/clock.h"
#include "features/updater/services/update_error.h"
#include "support/https_test_server.h"
#include "support/release_signing.h"
#include "support/run_task.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <semaphore>

using namespace quorvanth;
using quorvanth::testing::HttpsTestServer;
using quorvanth::testing::ReleaseKey;
using quorvanth::testing::runTask;
using quorvanth::testing::TestCertificate;

namespace {

// Holds server handlers until the test lets them go.
struct Gate
{
    // Guards `open`, which the test's thread writes and the server's threads read.
    std::mutex mutex;
    std::condition_variable cv;
    // Stays true once set, so a handler that reaches `wait()` after `release()` passes straight
    // through instead of blocking for good.
    bool open = false;
    void wait()
    {
        std::unique_lock lock(mutex);
        // The predicate is checked under the lock before sleeping and after each wake-up, so
        // neither an early `release()` nor a spurious wake-up gives a wrong result.
        cv.wait(lock, [this] { return open; });
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        // Notified after the inner block has dropped the lock, so a woken handler doesn't run
        // straight into a mutex that is still held. More than one handler may be waiting, hence
        // all of them.
        cv.notify_all();
    }
};

// Fills the string as 32-bit words, so `size` has to be a multiple of four: with 10, only 8 bytes
// would be random and the last 2 would stay zero.
std::string randomBytes(int size)
{
    std::string bytes(size_t(size), '\0');
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// A body sent in chunks, without a length. The server's thread may go on
// sending after the client gave up, past the end of the test's body: the
// bytes go with the handler.
HttpsTestServer::Handler streamed(std::string body, size_t chunk)
{
    auto bytes = std::make_shared<const std::string>(std::move(body));
    // Both lambdas copy the shared pointer, not the bytes, so a request costs no copy of the body
    // and the last holder frees it.
    return [bytes, chunk](const httplib::Request&, httplib::Response& res) {
        auto provide = [bytes, chunk](size_t offset, httplib::DataSink& sink) {
            // `offset` counts the bytes already sent. A 256 KiB body in 16 KiB chunks takes 16
            // writes; the next call arrives with the offset at the end and closes the chunked
            // answer. An empty body is closed on the first call.
            if (offset >= bytes->size()) {
                sink.done();
                return true;
            }
            // The last chunk is cut to what remains. A failed write returns false, which ends the
            // sending when the client has gone.
            return sink.write(bytes->data() + offset, std::min(chunk, bytes->size() - offset));
        };
        res.set_chunked_content_provider("application/x-xz", provide);
    };
}

// Gives lower-case digits, 64 of them; the download table turns them to upper case to show that
// case doesn't matter.
QString sha256Hex(const std::string& bytes)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex());
}

// Turns a failure into its text so that tables can compare it. Only `UpdateError` is caught: an
// exception of another type leaves this function and fails the test rather than passing as an
// expected error.
QString errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const UpdateError& e) {
        return e.text();
    }
    // A marker instead of an empty string, so that a call which succeeds can't be mistaken for an
    // error without a text.
    return QStringLiteral("<no error>");
}

struct UpdateServiceFixture : ::testing::Test
{
    // Declared before the server, so it outlives the server's threads that
    // TearDown lets go.
    Gate gate;
    HttpsTestServer server;
    QTemporaryDir dir;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000'000);
    ReleaseKey key;

    // Runs before the fixture's members are destroyed, so a handler still blocked in the gate is
    // let go while the gate and the server both exist.
    void TearDown() override { gate.release(); }

    // Without `timers` the service runs on the fixture's `clock`, where time passes only when a
    // test advances it. A test that needs real time to pass hands in its own source.
    std::unique_ptr<UpdateService> make(std::shared_ptr<TimerSource> timers = nullptr,
                                        std::optional<QString> build = QStringLiteral("7"))
    {
        UpdateService::Options options;
        options.apiBase = QUrl(server.baseUrl());
        // The test server's own certificate is added as an authority; without it the TLS handshake
        // with a certificate no public authority has signed would fail.
        options.extraCaCertificates = QSslCertificate::fromPath(TestCertificate::server().certFile);
        options.currentVersion = QStringLiteral("1.2.0");
        options.buildNumber = build;
        options.downloadDirectory = downloadFolder();
        // The public half of the key `offer()` signs with, so an unchanged offer passes the
        // signature check.
        options.releasePublicKey = key.publicKey();
        return std::make_unique<UpdateService>(timers ? timers : clock, options);
    }

    QString downloadFolder() const { return dir.filePath(QStringLiteral("updates")); }
    // Hidden files are listed too, so a partial download under a dotted name would be noticed. A
    // folder that was never created gives an empty list, just as an empty one does.
    QStringList leftInFolder() const
    {
        return QDir(downloadFolder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // `baseUrl()` already ends in the `/api` part, which is why the routes are registered as
    // `/api/files/...` while this adds only `/files/`.
    QString fileUrl(const char* name = "quorvanth-1.3.0-linux.tar.xz") const
    {
        return server.baseUrl() + QStringLiteral("/files/") + QLatin1String(name);
    }
    // A valid offer for exactly these bytes; tests then spoil one property at a time. The size is
    // left unset, so a test that needs a stated size has to add it.
    UpdateInfo offer(const std::string& body) const
    {
        UpdateInfo info;
        info.version = QStringLiteral("1.3.0");
        info.currentVersion = QStringLiteral("1.2.0");
        info.downloadUrl = fileUrl();
        info.sha256Checksum = sha256Hex(body);
        info.signature = key.signBytes(QByteArray::fromStdString(body));
        return info;
    }
};

// ---- Pure rules ----

TEST(UpdateRules, VersionRule)
{
    struct Case
    {
        const char* offered;
        const char* current;
        bool offeredResult;
    };
    // Equal versions count as offered. Parts compare as numbers, so 1.10 beats 1.9.3 and 10.0.0
    // beats 9.99.99, and a leading "v" is ignored. A part that isn't a number ranks as zero: 1.x.3
    // reads as 1.0.3 and loses to 1.0.4. A "+5" does count, so 1.0.0 is behind 1.0.0+5.
    const Case cases[] = {
        {"1.2.0", "1.2.0", true},    {"v1.10", "1.9.3", true},        {"1.2", "1.2.0", true},
        {"1.1.9", "1.2.0", false},   {"2.0.0-beta.3", "2.0.0", true}, {"0.2.0", "0.1.0", true},
        {"0.1.0", "0.2.0", false},   {"1.2.0.9", "1.2.0", true},      {"garbage", "0.0.0", true},
        {"1.0.0", "1.0.0+5", false}, {"10.0.0", "9.99.99", true},     {"1.x.3", "1.0.4", false},
    };
    for (const Case& c : cases) {
        UpdateInfo info;
        info.version = QString::fromLatin1(c.offered);
        info.currentVersion = QString::fromLatin1(c.current);
        EXPECT_EQ(info.isOffered(), c.offeredResult) << c.offered << " vs " << c.current;
    }
}

TEST(UpdateRules, FileNameFromAddress)
{
    // The name is taken after percent-decoding: "x%2F..%2Fevil" becomes "x/../evil" and yields
    // "evil". A name cut out before decoding could still hold slashes and lead out of the download
    // folder. Where nothing usable remains, as with "..", or an address without a path, the fixed
    // name stands in.
    const std::pair<const char*, const char*> cases[] = {
        {"https://h/a/quorvanth-0.2.0-linux.tar.xz", "quorvanth-0.2.0-linux.tar.xz"},
        {"https://h/a/release.tar.xz/", "release.tar.xz"},
        {"https://h/a/b.tar.xz?x=1#y", "b.tar.xz"},
        {"https://h", "Quorvanth.tar.xz"},
        {"https://h/", "Quorvanth.tar.xz"},
        {"https://h/a/..", "Quorvanth.tar.xz"},
        {"https://h/a/%2E%2E", "Quorvanth.tar.xz"},
        {"https://h/a/x%2F..%2Fevil", "evil"},
        {"https://h/a/..%2F..%2F", "Quorvanth.tar.xz"},
        {"https://h/a/my%20file.tar.xz", "my file.tar.xz"},
    };
    for (const auto& [url, name] : cases)
        EXPECT_EQ(UpdateService::fileNameFromUrl(QString::fromLatin1(url)), QString::fromLatin1(name)) << url;
}

TEST(UpdateRules, ProgressPercent)
{
    // Rounds to the nearest whole percent with halves going up: 1 of 200 is 0.5 and shows "1%", 1
    // of 300 is 0.33 and shows "0%". A total of zero or less means the size is unknown and gives
    // "0%" instead of a division by zero.
    const std::tuple<qint64, qint64, const char*> cases[] = {
        {0, 0, "0%"},     {5, 0, "0%"},  {0, 100, "0%"},     {1, 200, "1%"}, {1, 300, "0%"},
        {50, 100, "50%"}, {2, 3, "67%"}, {100, 100, "100%"}, {3, -1, "0%"},
    };
    for (const auto& [received, total, text] : cases)
        EXPECT_EQ((UpdateProgress{received, total}.progressPercent()), QString::fromLatin1(text))
            << received << "/" << total;
}

// ---- The feed ----

TEST_F(UpdateServiceFixture, FeedRequestPathQueryAndHeaders)
{
    // 204 means there is no update, so both checks come back empty and the test can look at the
    // requests alone.
    server.setDefaultAnswer(204, "");
    auto service = make();
    EXPECT_FALSE(runTask(service->checkForUpdates(QStringLiteral("beta&x=1 é"))));
    // Without a build number the parameter has to vanish from the query, not be sent empty.
    auto noBuild = make(nullptr, std::nullopt);
    EXPECT_FALSE(runTask(noBuild->checkForUpdates(QStringLiteral("stable"))));

    const auto seen = server.seen();
    // Has to stop the test on a mismatch, because the lines below index both entries.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "GET");
    // The channel is encoded as one value, with "é" as its two UTF-8 bytes C3 A9. Left raw, its
    // "&x=1" would arrive at the feed as a parameter of its own.
    EXPECT_EQ(seen[0].path,
              "/api/updates/latest?platform=linux&current=1.2.0&channel=beta%26x%3D1%20%C3%A9&build=7");
    EXPECT_EQ(seen[0].header("accept"), "application/json");
    EXPECT_EQ(seen[0].header("user-agent"), "Quorvanth/1.2.0 (linux)");
    EXPECT_EQ(seen[1].path, "/api/updates/latest?platform=linux&current=1.2.0&channel=stable");
}

TEST_F(UpdateServiceFixture, FeedAnswerTable)
{
    // The odd values are deliberate: 1234.9 has to arrive as 1234, and the checksum "AB" and the
    // signature have to come through as sent.
    const std::string full =
        R"({"update_available":true,"version":"1.3.0","download_url":"https://dl.example/q.tar.xz",)"
        R"("release_date":"2026-03-04T05:06:07Z","release_notes":"<b>x</b>","release_notes_html":"<p>x</p>",)"
        R"("mandatory":true,"file_size":1234.9,"sha256":"AB","signature":"c2ln","min_os_version":"12"})";
    // Null and absent are to mean the same for optional keys, so the two notes and flag keys are
    // null and the rest are left out.
    const std::string minimal =
        R"({"update_available":true,"version":"1.3.0","download_url":"https://dl.example/q.tar.xz",)"
        R"("release_date":"2026-03-04T05:06:07Z","release_notes":null,"mandatory":null})";
    struct Case
    {
        const char* name;
        int status;
        std::string body;
        // A null pointer stands for the HTTP error text, which is put together from the status and
        // the address.
        const char* outcome; // "none", "offer:<version>" or the error text (prefix "~" = starts with)
    };
    const std::string uri =
        (server.baseUrl() + "/updates/latest?platform=linux&current=1.2.0&channel=stable&build=7")
            .toStdString();
    // Only a JSON `true` makes the feed's answer an offer; the text "true" doesn't, and the other
    // keys then go unchecked, so a missing address is no error there. The older version 1.1.0
    // still comes back, because the check leaves the version rule to `isOffered()`.
    const std::vector<Case> cases = {
        {"all keys", 200, full, "offer:1.3.0"},
        {"optional keys null or absent", 200, minimal, "offer:1.3.0"},
        {"older offer is still answered", 200,
         R"({"update_available":true,"version":"1.1.0","download_url":"https://d/x","release_date":"2026-01-01"})",
         "offer:1.1.0"},
        {"false", 200, R"({"update_available":false,"version":"9.9.9"})", "none"},
        {"absent", 200, R"({"version":"9.9.9"})", "none"},
        {"true as text", 200, R"({"update_available":"true","version":"9.9.9"})", "none"},
        {"204", 204, "", "none"},
        {"500", 500, R"({"error":"boom"})", nullptr},
        {"404", 404, "", nullptr},
        {"not json", 200, "<html>", "~FormatException: "},
        {"an array", 200, "[true]", "~FormatException: "},
        {"version a number", 200,
         R"({"update_available":true,"version":13,"download_url":"https://d/x","release_date":"2026-01-01"})",
         "FormatException: update feed: \"version\" is missing or not a text"},
        {"no download_url", 200, R"({"update_available":true,"version":"1.3.0","release_date":"2026-01-01"})",
         "FormatException: update feed: \"download_url\" is missing or not a text"},
        {"bad date", 200,
         R"({"update_available":true,"version":"1.3.0","download_url":"https://d/x","release_date":"yesterday"})",
         "FormatException: update feed: \"release_date\" is not an ISO-8601 time"},
        {"mandatory text", 200,
         R"({"update_available":true,"version":"1.3.0","download_url":"https://d/x","release_date":"2026-01-01","mandatory":"yes"})",
         "FormatException: update feed: \"mandatory\" is not a boolean"},
        {"file_size text", 200,
         R"({"update_available":true,"version":"1.3.0","download_url":"https://d/x","release_date":"2026-01-01","file_size":"12"})",
         "FormatException: update feed: \"file_size\" is not a number"},
        {"file_size negative", 200,
         R"({"update_available":true,"version":"1.3.0","download_url":"https://d/x","release_date":"2026-01-01","file_size":-1})",
         "FormatException: update feed: \"file_size\" is not a size"},
        {"sha256 number", 200,
         R"({"update_available":true,"version":"1.3.0","download_url":"https://d/x","release_date":"2026-01-01","sha256":5})",
         "FormatException: update feed: \"sha256\" is not a text"},
        {"signature number", 200,
         R"({"update_available":true,"version":"1.3.0","download_url":"https://d/x","release_date":"2026-01-01","signature":5})",
         "FormatException: update feed: \"signature\" is not a text"},
        {"notes object", 200,
         R"({"update_available":true,"version":"1.3.0","download_url":"https://d/x","release_date":"2026-01-01","release_notes":{}})",
         "FormatException: update feed: \"release_notes\" is not a text"},
    };
    auto service = make();
    for (const Case& c : cases) {
        // Registered anew for each case on the same path, so the newest answer has to replace the
        // previous one. Capturing `c` by reference works because the check ends before the loop
        // moves on.
        server.route("/api/updates/latest", [&c](const httplib::Request&, httplib::Response& res) {
            res.status = c.status;
            if (!c.body.empty())
                res.set_content(c.body, "application/json");
        });
        QString outcome;
        try {
            const auto info = runTask(service->checkForUpdates(QStringLiteral("stable")));
            outcome = info ? QStringLiteral("offer:") + info->version : QStringLiteral("none");
        } catch (const UpdateError& e) {
            outcome = e.text();
        }
        if (!c.outcome) {
            EXPECT_EQ(outcome.toStdString(), "HttpException: Update server responded with " +
                                                 std::to_string(c.status) + ", uri = " + uri)
                << c.name;
        } else if (c.outcome[0] == '~') {
            // Only the kind of error is pinned here, as the wording after the prefix isn't part of
            // the table; `+ 1` skips the "~" mark.
            EXPECT_TRUE(outcome.startsWith(QString::fromLatin1(c.outcome + 1)))
                << c.name << ": " << outcome.toStdString();
        } else {
            EXPECT_EQ(outcome, QString::fromLatin1(c.outcome)) << c.name;
        }
    }

    // The table compares only versions, so the full answer is fetched once more and every field is
    // compared with a hand-built value.
    server.route("/api/updates/latest", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(full, "application/json");
    });
    const auto info = runTask(service->checkForUpdates(QStringLiteral("stable")));
    ASSERT_TRUE(info);
    UpdateInfo expected;
    expected.version = QStringLiteral("1.3.0");
    expected.currentVersion = QStringLiteral("1.2.0");
    expected.downloadUrl = QStringLiteral("https://dl.example/q.tar.xz");
    expected.releaseDate = *Timestamp::parse(u"2026-03-04T05:06:07Z");
    expected.releaseNotes = QStringLiteral("<b>x</b>");
    expected.releaseNotesHtml = QStringLiteral("<p>x</p>");
    expected.isMandatory = true;
    expected.fileSizeBytes = 1234;
    expected.sha256Checksum = QStringLiteral("AB");
    expected.minimumOsVersion = QStringLiteral("12");
    expected.signature = QStringLiteral("c2ln");
    EXPECT_EQ(*info, expected) << info->toString().toStdString();
}

TEST_F(UpdateServiceFixture, NeverAnsweringFeedHitsTheWholeRequestLimit)
{
    // The request is accepted but gets no answer until `TearDown()` opens the gate.
    server.route("/api/updates/latest", [this](const httplib::Request&, httplib::Response&) { gate.wait(); });
    // Taken from a service built by `make()`, so the address, certificate and key stay right and
    // only the limit changes. The options are copied before that temporary service goes away.
    UpdateService::Options options = make()->options();
    options.checkTimeout = std::chrono::milliseconds(200);
    // Needs a real timer: nothing in this test would advance the manual clock, and the check would
    // never time out.
    UpdateService service(std::make_shared<SystemTimerSource>(), options);
    const QString error = errorOf([&] { runTask(service.checkForUpdates(QStringLiteral("stable"))); });
    EXPECT_EQ(error, QStringLiteral("TimeoutException: the update check took longer than 200 ms"));
}

// ---- The download ----

TEST_F(UpdateServiceFixture, DownloadTable)
{
    // The extra 12 bytes keep the size a multiple of four for `randomBytes()` but not of 64 KiB,
    // so the streamed form ends on a short chunk: 48 full ones, then 12 bytes.
    const std::string body = randomBytes(3 * 1024 * 1024 + 12);
    server.route(
        "/api/files/quorvanth-1.3.0-linux.tar.xz",
        [&](const httplib::Request&, httplib::Response& res) { res.set_content(body, "application/x-xz"); });
    server.route("/api/files/missing.tar.xz",
                 [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    // Streamed without a length, so only the count can tell it is too long.
    server.route("/api/files/endless.tar.xz", streamed(body, 64 * 1024));

    struct Case
    {
        const char* name;
        // Applied to a fresh valid offer, so that the one change is what decides the outcome.
        std::function<void(UpdateInfo&)> change;
        const char* error; // nullptr: succeeds
    };
    const std::vector<Case> cases = {
        {"right checksum, upper case with spaces",
         [](UpdateInfo& i) { i.sha256Checksum = QStringLiteral("  ") + i.sha256Checksum->toUpper() + "  "; },
         nullptr},
        {"wrong checksum", [](UpdateInfo& i) { i.sha256Checksum = QString(64, QLatin1Char('0')); },
         "Exception: Checksum verification failed"},
        {"missing checksum", [](UpdateInfo& i) { i.sha256Checksum.reset(); },
         "Exception: Checksum verification failed"},
        {"empty checksum", [](UpdateInfo& i) { i.sha256Checksum = QStringLiteral(" "); },
         "Exception: Checksum verification failed"},
        {"unsigned", [](UpdateInfo& i) { i.signature.reset(); },
         "Exception: The update is not signed by its publisher; it is refused"},
        {"signed with another key",
         [&](UpdateInfo& i) { i.signature = ReleaseKey().signBytes(QByteArray::fromStdString(body)); },
         "Exception: Signature verification failed"},
        {"signature of another artefact", [&](UpdateInfo& i) { i.signature = key.signBytes("other"); },
         "Exception: Signature verification failed"},
        {"404", [this](UpdateInfo& i) { i.downloadUrl = fileUrl("missing.tar.xz"); },
         "Exception: Download failed: 404"},
        {"plain http refused",
         [this](UpdateInfo& i) {
             // The host, path, checksum and signature stay as they were, so the scheme alone
             // causes the refusal.
             i.downloadUrl = fileUrl().replace(QStringLiteral("https:"), QStringLiteral("http:"));
         },
         "~Exception: Refused download address (https only)"},
        {"stated size smaller than the body (length sent)", [](UpdateInfo& i) { i.fileSizeBytes = 1000; },
         "Exception: Download larger than its stated size"},
        {"stated size smaller than the body (streamed)",
         [this](UpdateInfo& i) {
             // Streams the same bytes as the normal route, so checksum and signature would fit and
             // only the size limit can fail. With 1 MiB stated and 64 KiB chunks, the first 16
             // chunks just fit and the 17th goes over.
             i.downloadUrl = fileUrl("endless.tar.xz");
             i.fileSizeBytes = 1024 * 1024;
         },
         "Exception: Download larger than its stated size"},
    };
    // One service serves all the cases, so a failed download must also leave it able to start the
    // next.
    auto service = make();
    for (const Case& c : cases) {
        UpdateInfo info = offer(body);
        c.change(info);
        // Remembered so that the cases refused up front can show that no request went out.
        const int requestsBefore = int(server.seen().size());
        std::vector<UpdateProgress> events;
        const QString error = errorOf([&] {
            runTask(service->downloadUpdate(info, [&](const UpdateProgress& p) { events.push_back(p); }));
        });
        if (!c.error) {
            EXPECT_EQ(error, QStringLiteral("<no error>")) << c.name;
            const auto path = service->getDownloadedUpdate(info);
            ASSERT_TRUE(path) << c.name;
            QFile file(*path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // Compared as a plain truth value, so a mismatch doesn't print two bodies of 3 MiB.
            EXPECT_TRUE(file.readAll() == QByteArray::fromStdString(body)) << c.name;
            // The final name has to be the only file: a temporary one left beside it would show up
            // here.
            EXPECT_EQ(leftInFolder(), QStringList{QStringLiteral("quorvanth-1.3.0-linux.tar.xz")});
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events.back(), (UpdateProgress{qint64(body.size()), qint64(body.size())}));
            // Removed because the failing cases that follow expect an empty folder and no
            // downloaded update.
            QFile::remove(*path);
            continue;
        }
        if (c.error[0] == '~')
            EXPECT_TRUE(error.startsWith(QString::fromLatin1(c.error + 1)))
                << c.name << ": " << error.toStdString();
        else
            EXPECT_EQ(error, QString::fromLatin1(c.error)) << c.name;
        // Whatever was written before the failure has to be gone, and the rejected file must not
        // be offered as downloaded.
        EXPECT_EQ(leftInFolder(), QStringList()) << c.name;
        EXPECT_FALSE(service->getDownloadedUpdate(info)) << c.name;
        // These offers can be judged without the bytes, so they are refused before a request. A
        // wrong checksum or signature shows only once the body has arrived and isn't in this
        // group.
        if (QByteArray(c.name).startsWith("plain") || QByteArray(c.name).startsWith("missing") ||
            QByteArray(c.name).startsWith("empty") || QByteArray(c.name) == "unsigned") {
            EXPECT_EQ(int(server.seen().size()), requestsBefore) << c.name << ": nothing may be sent";
        }
    }
}

TEST_F(UpdateServiceFixture, ProgressWithoutAnyStatedSize)
{
    const std::string body = randomBytes(256 * 1024);
    server.route("/api/files/quorvanth-1.3.0-linux.tar.xz", streamed(body, 16 * 1024));
    auto service = make();
    std::vector<UpdateProgress> events;
    runTask(service->downloadUpdate(offer(body), [&](const UpdateProgress& p) { events.push_back(p); }));
    // At least one event has to come before the last, or the loop below would check nothing.
    ASSERT_GE(events.size(), 2u);
    // The last event is left out: only at the end is the size known, and then the total equals the
    // received count. Until then it is 0 and the percentage stays at "0%".
    for (size_t i = 0; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].totalBytes, 0);
        EXPECT_EQ(events[i].progressPercent(), QStringLiteral("0%"));
    }
    EXPECT_EQ(events.back(), (UpdateProgress{qint64(body.size()), qint64(body.size())}));
}

// A server that sends a first part and then nothing: the inactivity limit of
// the injected clock ends it, and a cancel ends it at once.
TEST_F(UpdateServiceFixture, StalledAndCancelledDownloadsLeaveNothing)
{
    const std::string body = randomBytes(1024 * 1024);
    server.route("/api/files/quorvanth-1.3.0-linux.tar.xz",
                 [&](const httplib::Request&, httplib::Response& res) {
                     // The full 1 MiB is announced but only 64 KiB are sent, so the client knows
                     // that more is due and keeps waiting.
                     res.set_content_provider(body.size(), "application/x-xz",
                                              [&](size_t offset, size_t, httplib::DataSink& sink) {
                                                  if (offset > 0) {
                                                      // After the gate opens the provider returns without
                                                      // touching `body`, which may be gone by then.
                                                      gate.wait();
                                                      return false;
                                                  }
                                                  sink.write(body.data(), 64 * 1024);
                                                  return true;
                                              });
                 });
    auto service = make();
    const QString stalled = errorOf([&] {
        // The clock jumps inside the progress callback, so the 60 s pass after the first part has
        // arrived and the limit is reached without real waiting.
        runTask(service->downloadUpdate(
            offer(body), [&](const UpdateProgress&) { clock->advance(std::chrono::seconds(60)); }));
    });
    EXPECT_EQ(stalled, QStringLiteral("Exception: Download stalled: nothing received for 60 s"));
    EXPECT_EQ(leftInFolder(), QStringList());

    int events = 0;
    const QString cancelled = errorOf([&] {
        // The first download's handler may still sit in the gate, so this request needs another
        // server thread. Cancelling from inside the callback also shows that the service allows a
        // call back into itself.
        runTask(service->downloadUpdate(offer(body), [&](const UpdateProgress&) {
            ++events;
            service->cancelDownload();
        }));
    });
    EXPECT_EQ(cancelled, QStringLiteral("Exception: Download cancelled"));
    // No progress may be reported once the cancel has been called.
    EXPECT_EQ(events, 1);
    EXPECT_EQ(leftInFolder(), QStringList());
}

// A body that trickles one byte every 20 s never trips the inactivity limit;
// the overall deadline of a download ends it. The injected clock moves 20 s
// for every byte, and the server sends the next byte only then.
TEST_F(UpdateServiceFixture, TricklingDownloadHitsTheOverallDeadline)
{
    const std::string body = randomBytes(64);
    // Shared with the server's thread, which may still be sending when this
    // test's body has returned.
    struct Gate
    {
        // Counts the bytes the server may send. A permit released before the handler waits for it
        // is kept, so the order of the two threads doesn't matter.
        std::counting_semaphore<1024> next{0};
        std::atomic<bool> over = false;
    };
    const auto gate = std::make_shared<Gate>();
    server.route("/api/files/quorvanth-1.3.0-linux.tar.xz",
                 [gate, body](const httplib::Request&, httplib::Response& res) {
                     res.set_content_provider(body.size(), "application/x-xz",
                                              [gate, body](size_t offset, size_t, httplib::DataSink& sink) {
                                                  // The first byte goes out unasked, since no progress
                                                  // event could have released a permit yet.
                                                  if (offset > 0)
                                                      gate->next.acquire();
                                                  // Read after the wait, so a handler woken by the
                                                  // final release stops instead of sending one more
                                                  // byte.
                                                  if (gate->over)
                                                      return false;
                                                  sink.write(body.data() + offset, 1);
                                                  return true;
                                              });
                 });
    auto service = make();
    UpdateInfo info = offer(body);
    // A stated size of 64 bytes gives the minimum deadline of 120 s.
    info.fileSizeBytes = qint64(body.size());
    int bytes = 0;
    const QString error = errorOf([&] {
        runTask(service->downloadUpdate(info, [&](const UpdateProgress& p) {
            bytes = int(p.bytesReceived);
            // The clock moves before the permit is released, so the next byte can't arrive until
            // the 20 s have been counted.
            clock->advance(std::chrono::seconds(20));
            gate->next.release();
        }));
    });
    // Set before the permits are released, so a handler they wake already sees it. 64 permits
    // cover the whole body, and with the earlier ones they stay well under the semaphore's limit
    // of 1024.
    gate->over = true;
    gate->next.release(64);
    EXPECT_EQ(error, QStringLiteral("Exception: Download too slow: not complete within 120 s"));
    // Six steps of 20 s make 120 s, so the sixth byte is the last one reported. Each pause stays
    // below the 60 s of the inactivity limit.
    EXPECT_EQ(bytes, 6);
    EXPECT_EQ(leftInFolder(), QStringList());
}

TEST(UpdateRules, DownloadDeadline)
{
    using std::chrono::seconds;
    // The figures fit one second for each 16 KiB plus one, but at least 120. 30 MiB is 1920 such
    // blocks and gives 1921; 1 GiB is 65536 and gives 65537; 64 bytes would give 1 and are raised
    // to the minimum.
    EXPECT_EQ(UpdateService::downloadDeadline(0), seconds(120));
    EXPECT_EQ(UpdateService::downloadDeadline(64), seconds(120));
    EXPECT_EQ(UpdateService::downloadDeadline(30 * 1024 * 1024), seconds(1921));
    EXPECT_EQ(UpdateService::downloadDeadline(qint64(1) << 30), seconds(65537));
}

} // namespace
