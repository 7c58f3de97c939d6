/*
 * Checks the trust store through its public calls: an entry is found by host, port and kind
 * together, and only then is its fingerprint compared. Each test builds its own store, so nothing
 * carries over.
 */
#include <gtest/gtest.h>

#include "trust/trust_store.hpp"

using pelarim::TrustKind;
using pelarim::TrustStore;
using pelarim::TrustVerdict;

TEST(TrustStore, HostsCompareCaseInsensitivelyAndKindsStaySeparate)
{
    TrustStore store;
    store.trust({"Example.COM", 22, TrustKind::Ssh, "SHA256:a"});
    EXPECT_EQ(store.check("example.com", 22, TrustKind::Ssh, "SHA256:a").state,
              TrustVerdict::State::Accepted);
    // A known fingerprint under another kind or port is Unknown, not Mismatch: Mismatch needs an
    // entry for the same host, port and kind.
    EXPECT_EQ(store.check("example.com", 22, TrustKind::Tls, "SHA256:a").state, TrustVerdict::State::Unknown);
    EXPECT_EQ(store.check("example.com", 2222, TrustKind::Ssh, "SHA256:a").state,
              TrustVerdict::State::Unknown);
    const auto mismatch = store.check("EXAMPLE.com", 22, TrustKind::Ssh, "SHA256:b");
    EXPECT_EQ(mismatch.state, TrustVerdict::State::Mismatch);
    EXPECT_EQ(mismatch.expected, "SHA256:a");
}

TEST(TrustStore, TrustReplacesForgetAndClearRemoveAndEveryChangeMovesTheGeneration)
{
    TrustStore store;
    uint64_t generation = store.generation();
    // Compares with the last generation seen and then remembers the new one, so it must be called
    // once after each change to judge that change alone.
    const auto changed = [&] {
        const bool moved = store.generation() != generation;
        generation = store.generation();
        return moved;
    };
    store.trust({"h", 21, TrustKind::Tls, "AA"});
    EXPECT_TRUE(changed());
    // "H" names the same host as "h", so this replaces AA with BB.
    store.trust({"H", 21, TrustKind::Tls, "BB"});
    EXPECT_TRUE(changed());
    EXPECT_EQ(store.check("h", 21, TrustKind::Tls, "BB").state, TrustVerdict::State::Accepted);
    store.forget("h", 21, TrustKind::Tls);
    EXPECT_TRUE(changed());
    EXPECT_EQ(store.check("h", 21, TrustKind::Tls, "BB").state, TrustVerdict::State::Unknown);
    EXPECT_EQ(store.load({{"a", 1, TrustKind::Ssh, "x"}, {"b", 2, TrustKind::Ssh, "y"}}), 2u);
    EXPECT_TRUE(changed());
    store.clear();
    EXPECT_TRUE(changed());
    EXPECT_FALSE(store.hasEntry("a", 1, TrustKind::Ssh));
}
