/*
 * Tests the service that keeps accepted fingerprints in the known_hosts box and passes them on to
 * the engine. A change goes both ways, into the box and as a call to the engine, and the tests
 * check the two separately with a fake engine that records its calls and gives scripted answers.
 * Stored records are checked when they are read, so bad ones reach neither the caller nor the
 * engine. When an engine call fails, the box is ahead of the engine until the next read loads the
 * list again.
 */
#include "features/servers/services/trusted_hosts_service.h"

#include "core/storage/key_value_box.h"
#include "support/run_task.h"
#include "support/servers_container.h"

#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::runTask;
using quorvanth::testing::ServersContainer;
using Json = nlohmann::ordered_json;

namespace {

class TrustedHostsTest : public ::testing::Test
{
protected:
    ServersContainer env;
    // Built from env, which must therefore be declared first. The box() helper below opens the
    // store by name, so a test can read and plant records without the service.
    std::shared_ptr<TrustedHostsService> service = env.container.read(trustedHostsServiceProvider.ref());
    KeyValueBox& box() { return env.boxes->openBox(QStringLiteral("known_hosts")); }
};

} // namespace

TEST_F(TrustedHostsTest, TrustStoresUnderTheLowerCasedHostAndTellsTheEngineAsTyped)
{
    runTask(
        service->trust("Example.ORG", 22, TrustKind::hostKey, "SHA256:one", QStringLiteral("ssh-ed25519")));
    env.clock->advance(std::chrono::seconds(1));
    runTask(service->trust("example.org", 22, TrustKind::hostKey, "SHA256:two"));
    runTask(service->trust("example.org", 21, TrustKind::certificate, "SHA256:tls"));

    // Three calls leave two keys, made of kind, lower-cased host and port: "Example.ORG" and
    // "example.org" share one, and the later call replaces the earlier.
    EXPECT_EQ(box().keys(), (QStringList{"ssh:example.org:22", "tls:example.org:21"}));
    const auto stored = *box().get("ssh:example.org:22");
    EXPECT_EQ(stored["fingerprint"], "SHA256:two");
    EXPECT_EQ(stored["host"], "example.org");
    // The second call passed no key type, so the earlier "ssh-ed25519" is gone: a record is
    // replaced as a whole, not merged.
    EXPECT_TRUE(stored["label"].is_null());
    // The clock starts at 03:04:05 and was moved on one second before the second call.
    EXPECT_EQ(stored["acceptedAt"], "2026-01-02T03:04:06.000");

    const auto calls = env.engine->callsOf("trustHost");
    ASSERT_EQ(calls.size(), 3);
    // The engine is given the spelling of the caller, here and in forget below, while the box uses
    // lower case.
    EXPECT_EQ(calls[0].args["host"], QStringLiteral("Example.ORG"));
    EXPECT_EQ(calls[0].args["kind"], QStringLiteral("ssh"));
    EXPECT_EQ(calls[2].args["kind"], QStringLiteral("tls"));

    runTask(service->forget(TrustKind::hostKey, "EXAMPLE.org", 22));
    EXPECT_EQ(box().keys(), QStringList{"tls:example.org:21"});
    EXPECT_EQ(env.engine->callsOf("forgetTrustedHost").at(0).args["host"], QStringLiteral("EXAMPLE.org"));
    runTask(service->forgetAll());
    EXPECT_EQ(box().length(), 0);
    EXPECT_EQ(env.engine->callsOf("clearTrustedHosts").size(), 1);
}

TEST_F(TrustedHostsTest, StoredValuesAreReadLenientlyAndInvalidOnesNeverReachTheEngine)
{
    const auto value = [](const char* json) { return Json::parse(json); };
    box().put(
        "a",
        value(
            R"({"host":"old","port":22,"kind":"ssh","fingerprint":"f1","acceptedAt":"2025-01-01T00:00:00.000","label":null})"));
    box().put(
        "b",
        value(R"({"host":"nokind","port":22,"fingerprint":"f2","acceptedAt":"2025-06-01T00:00:00.000"})"));
    box().put(
        "c",
        value(
            R"({"host":"oddkind","port":990,"kind":"x509","fingerprint":"f3","acceptedAt":"2025-03-01T00:00:00.000"})"));
    box().put("d",
              value(R"({"host":"nodate","port":21,"kind":"tls","fingerprint":"f4","acceptedAt":"soon"})"));
    // This record and the next must be dropped: a port stored as text is not converted, and a
    // plain string is no record at all.
    box().put("e", value(R"({"host":"textport","port":"22","kind":"ssh","fingerprint":"f5"})"));
    box().put("f", value(R"("not a map")"));

    const auto all = runTask(service->all());
    QStringList hosts;
    for (const auto& h : all)
        hosts << h.host;
    // Latest first; an unreadable date counts as now.
    EXPECT_EQ(hosts, (QStringList{"nodate", "nokind", "oddkind", "old"}));
    // A missing kind and the unknown "x509" are both read as a host key.
    EXPECT_EQ(all[1].kind, TrustKind::hostKey);
    EXPECT_EQ(all[2].kind, TrustKind::hostKey);
    EXPECT_EQ(all[0].kind, TrustKind::certificate);

    env.engine->answer("loadTrustedHosts", quint32(4));
    EXPECT_EQ(runTask(service->loadIntoEngine()), 4u);
    const auto sent = env.engine->callsOf("loadTrustedHosts").at(0).args["hosts"];
    // Six values are stored and four are sent, so the same checks apply on the way to the engine
    // as in all().
    EXPECT_EQ(sent.value<QList<bridge::TrustedHost>>().size(), 4);
}

TEST_F(TrustedHostsTest, WithNothingStoredTheEngineStillGetsAnEmptyList)
{
    // The scripted 9 must not be returned: with an empty box the result is 0, though the call is
    // still made.
    env.engine->answer("loadTrustedHosts", quint32(9));
    EXPECT_EQ(runTask(service->loadIntoEngine()), 0u);
    EXPECT_EQ(env.engine->callsOf("loadTrustedHosts").size(), 1);
}

TEST_F(TrustedHostsTest, AFailedEngineCallRaisesAndTheNextReadReconciles)
{
    env.engine->failOnce("trustHost", bridge::ApiError("IO", "engine busy"));
    EXPECT_THROW(runTask(service->trust("h", 22, TrustKind::hostKey, "f")), bridge::ApiError);
    EXPECT_TRUE(box().containsKey("ssh:h:22")); // the box keeps its change
    // The failed call does not start a reload by itself; that waits for the next read.
    EXPECT_TRUE(env.engine->callsOf("loadTrustedHosts").isEmpty());

    env.engine->answer("loadTrustedHosts", quint32(1));
    EXPECT_EQ(runTask(service->all()).size(), 1);
    // The first all() after the failure loads the list once, which clears the need for it.
    ASSERT_EQ(env.engine->callsOf("loadTrustedHosts").size(), 1);
    runTask(service->all());
    EXPECT_EQ(env.engine->callsOf("loadTrustedHosts").size(), 1); // caught up: no second load
}
