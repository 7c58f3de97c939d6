// The update feed answers from the releases folder of the data directory, and
// the artefact it names is served by the service itself.
#include "support/service_fixture.h"

#include <openssl/rand.h>

#include <fstream>
#include <functional>
#include <vector>

namespace quorvanth::account::test {
namespace {

// Has the length and characters of a SHA-256 digest but is not the digest of any artefact here.
// The feed still offers such releases, so it checks the form of the field and passes it on.
const std::string kSha256(64, 'a');

struct UpdateFeed : ServiceFixture
{
    std::filesystem::path releases() const { return config.dataDir / "releases"; }

    // Writing the same name again replaces the file, which the tests use to swap descriptions. The
    // temporary stream closes at the end of its statement, so the content is complete before the
    // next request.
    void write(const std::string& name, const std::string& content)
    {
        std::filesystem::create_directories(releases());
        std::ofstream(releases() / name, std::ios::binary) << content;
    }

    // Stores the artefact before the description that names it and returns the bytes for
    // comparison with the download. The channel appears in the description's file name, not in the
    // artefact's, so two channels with the same version would share one artefact.
    std::string publish(const std::string& channel, const std::string& version, std::size_t size)
    {
        std::string artefact(size, '\0');
        // Random bytes include zeros and line ends, so a download cut at a zero or treated as text
        // would show.
        RAND_bytes(reinterpret_cast<unsigned char*>(artefact.data()), static_cast<int>(size));
        const std::string name = "quorvanth-" + version + "-linux.tar.xz";
        write(name, artefact);
        Json description = {{"version", version},
                            {"release_date", "2026-05-06T07:08:09Z"},
                            {"release_notes", "<b>x</b>"},
                            {"mandatory", false},
                            {"file", name},
                            {"file_size", size},
                            {"sha256", kSha256},
                            {"signature", "c2lnbmVk"}};
        write(channel + ".json", description.dump());
        return artefact;
    }
};

TEST_F(UpdateFeed, OffersTheNewerPublishedReleaseAndServesItsArtefact)
{
    start();
    // The size is 3,145,733 bytes: several megabytes plus five, so a server sending in blocks has
    // to get a short last block right.
    const std::string artefact = publish("stable", "0.2.0", 3 * 1024 * 1024 + 5);
    const Reply offer = get("/api/updates/latest?platform=linux&current=0.1.0&channel=stable&build=1");
    ASSERT_EQ(offer.status, 200) << offer.raw;
    const std::string base = server->apiBaseUrl();
    // The whole body is compared, so an extra field fails as well. The description's file entry
    // must come back as download_url and not under its own name.
    const Json expected = {{"update_available", true},
                           {"version", "0.2.0"},
                           {"download_url", base + "/updates/files/quorvanth-0.2.0-linux.tar.xz"},
                           {"release_date", "2026-05-06T07:08:09Z"},
                           {"release_notes", "<b>x</b>"},
                           {"mandatory", false},
                           {"file_size", artefact.size()},
                           {"sha256", kSha256},
                           {"signature", "c2lnbmVk"}};
    EXPECT_EQ(offer.body, expected);

    const Reply file = get("/api/updates/files/quorvanth-0.2.0-linux.tar.xz");
    ASSERT_EQ(file.status, 200);
    EXPECT_EQ(file.raw.size(), artefact.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
    EXPECT_TRUE(file.raw == artefact);
}

TEST_F(UpdateFeed, AnswerTable)
{
    start();
    publish("stable", "0.2.0", 16);
    publish("beta", "0.3.0-beta.1", 16);
    write("broken.json", "{not json");
    // 200 means the channel has a usable release, newer or not; 204 means there is nothing for
    // this platform or channel; 400 refuses a channel name that holds a path. Versions compare by
    // number: 0.10.0 is newer than 0.2.0, though as text it would sort first. File requests get
    // 404 for paths out of the folder and also for stable.json, which exists but is no artefact.
    const std::pair<const char*, int> cases[] = {
        {"/api/updates/latest?platform=linux&current=0.2.0&channel=stable", 200},  // same: none
        {"/api/updates/latest?platform=linux&current=0.10.0&channel=stable", 200}, // newer: none
        {"/api/updates/latest?platform=linux&current=0.1.9&channel=beta", 200},
        {"/api/updates/latest?platform=macos&current=0.1.0&channel=stable", 204},
        {"/api/updates/latest?platform=linux&current=0.1.0&channel=nightly", 204},
        {"/api/updates/latest?platform=linux&current=0.1.0&channel=..%2Fstable", 400},
        {"/api/updates/latest?platform=linux&current=0.1.0&channel=broken", 204},
        {"/api/updates/files/..%2Fservice%2Faccount.sqlite", 404},
        {"/api/updates/files/stable.json", 404},
        {"/api/updates/files/nothing.tar.xz", 404},
        {"/api/updates/files/..", 404},
    };
    for (const auto& [path, status] : cases) {
        const Reply reply = get(path);
        EXPECT_EQ(reply.status, status) << path << ": " << reply.raw;
    }
    // The status is 200 with or without an update, so the bodies have to tell the two apart. The
    // parentheses around the Json keep the macro from splitting its arguments at the comma inside
    // the braces.
    EXPECT_EQ(get(cases[0].first).body, (Json{{"update_available", false}}));
    EXPECT_EQ(get(cases[1].first).body, (Json{{"update_available", false}}));
    EXPECT_EQ(get(cases[2].first).body.at("version"), "0.3.0-beta.1");
}

// A release file the app would refuse is not offered at all: every client
// would otherwise see its check fail.
TEST_F(UpdateFeed, UnusableReleaseFilesAreNotOffered)
{
    start();
    // Null release notes are valid, as the last check of this test shows. Each case below starts
    // from this description and spoils one thing.
    const Json good = {{"version", "0.2.0"},       {"release_date", "2026-05-06T07:08:09Z"},
                       {"release_notes", nullptr}, {"mandatory", false},
                       {"file", "q.tar.xz"},       {"file_size", 16},
                       {"sha256", kSha256},        {"signature", "c2lnbmVk"}};
    write("q.tar.xz", std::string(16, 'q'));
    // Ends up as the number 1 inside 20 nested arrays; two rounds would give [[1]]. A case below
    // captures this string by reference, so it has to live as long as the cases do.
    std::string deep = "1";
    for (int i = 0; i < 20; ++i)
        deep = "[" + deep + "]";
    struct Case
    {
        const char* name;
        std::function<void(Json&)> change;
        // Needed for content that cannot be made by editing a Json value, such as text that does
        // not parse. Those cases leave change empty.
        std::string raw; // the whole file instead, when set
    };
    const std::vector<Case> cases = {
        {"no version", [](Json& d) { d.erase("version"); }, ""},
        {"version a number", [](Json& d) { d["version"] = 2; }, ""},
        {"no file", [](Json& d) { d.erase("file"); }, ""},
        {"file a path", [](Json& d) { d["file"] = "../x"; }, ""},
        {"no release date", [](Json& d) { d.erase("release_date"); }, ""},
        {"release date not a time", [](Json& d) { d["release_date"] = "yesterday"; }, ""},
        {"no sha256", [](Json& d) { d.erase("sha256"); }, ""},
        {"sha256 not a digest", [](Json& d) { d["sha256"] = "ab12"; }, ""},
        {"no signature", [](Json& d) { d.erase("signature"); }, ""},
        {"notes an object", [](Json& d) { d["release_notes"] = Json::object(); }, ""},
        {"notes nested deeper than the app reads", [&](Json& d) { d["release_notes"] = Json::parse(deep); },
         ""},
        {"mandatory a text", [](Json& d) { d["mandatory"] = "yes"; }, ""},
        {"file_size a text", [](Json& d) { d["file_size"] = "16"; }, ""},
        {"file_size negative", [](Json& d) { d["file_size"] = -1; }, ""},
        {"not JSON", nullptr, "{not json"},
        {"nested past the parser's limit", nullptr,
         "{\"version\":" + std::string(40, '[') + std::string(40, ']') + "}"},
    };
    const std::string path = "/api/updates/latest?platform=linux&current=0.1.0&channel=stable";
    for (const Case& c : cases) {
        // A fresh copy for each case, so that one case's damage does not carry over into the next.
        Json description = good;
        // Calling an empty std::function throws, so the cases with raw content must skip this
        // step.
        if (c.change)
            c.change(description);
        write("stable.json", c.raw.empty() ? description.dump() : c.raw);
        const Reply reply = get(path);
        EXPECT_EQ(reply.status, 204) << c.name << ": " << reply.raw;
    }
    // The counterpart to the cases: the unspoiled description is offered, so each 204 came from
    // the change made. It also shows that the feed picks up a replaced file without a restart.
    write("stable.json", good.dump());
    const Reply offer = get(path);
    ASSERT_EQ(offer.status, 200) << offer.raw;
    EXPECT_EQ(offer.body.at("signature"), "c2lnbmVk");
}

} // namespace
} // namespace quorvanth::account::test
