/*
 * Checks, without building a widget, the rules that turn detected tool versions and process data
 * into what the badges and the process card show. Tables of inputs run through capabilityBadges()
 * and restartsChip(), and hand-made ProcessInfo values through showsPm2Tag() and offersRestart().
 * An empty version counts as no version, and the badges are checked by index, so their order
 * matters.
 */
#include "features/nodejs/models/process_card_rules.h"

#include <gtest/gtest.h>

using namespace quorvanth;

namespace {
using C = CapabilityBadge::Caption;
// Keeps null and "" apart: null becomes an absent version, "" a present but empty one, and the
// rules must not take either for a version.
std::optional<QString> v(const char* s)
{
    if (!s)
        return std::nullopt;
    return QString::fromUtf8(s);
}
} // namespace

TEST(ProcessCardRules, BadgeAvailability)
{
    struct Case
    {
        const char* node;
        const char* npm;
        const char* pm2;
        bool pm2Available;
        std::array<bool, 3> available;
        std::array<C, 3> captions;
    };
    const std::vector<Case> cases{
        {"v20.1.0", "10.2.0", "5.3.1", true, {true, true, true}, {C::version, C::version, C::version}},
        {"v20.1.0",
         nullptr,
         nullptr,
         false,
         {true, false, false},
         {C::version, C::notInstalled, C::notInstalled}},
        // PM2 found without a version reads "Available"; the flag counts for PM2 alone.
        {"", "", "", true, {false, false, true}, {C::notInstalled, C::notInstalled, C::available}},
        {nullptr,
         nullptr,
         "5.0",
         false,
         {false, false, true},
         {C::notInstalled, C::notInstalled, C::version}},
    };
    for (const Case& c : cases) {
        NodeCapabilities caps;
        caps.nodeVersion = v(c.node);
        caps.npmVersion = v(c.npm);
        caps.pm2Version = v(c.pm2);
        caps.pm2Available = c.pm2Available;
        const auto badges = capabilityBadges(caps);
        // Fatal, because the at() calls below need three entries.
        ASSERT_EQ(badges.size(), 3);
        EXPECT_EQ(badges.at(0).name, QStringLiteral("Node.js"));
        EXPECT_EQ(badges.at(2).name, QStringLiteral("PM2"));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(badges.at(i).available, c.available[i]) << i << " " << (c.node ? c.node : "-");
            EXPECT_EQ(badges.at(i).caption, c.captions[i]) << i << " " << (c.node ? c.node : "-");
        }
    }
}

TEST(ProcessCardRules, RestartsChipAndRestartOffer)
{
    // The chip becomes highlighted above five restarts: 5 is still normal, 6 is not.
    const std::vector<std::pair<std::optional<qint64>, RestartsChip>> chips{
        {std::nullopt, RestartsChip::hidden},
        {0, RestartsChip::hidden},
        {1, RestartsChip::normal},
        {5, RestartsChip::normal},
        {6, RestartsChip::highlighted}};
    for (const auto& [count, chip] : chips)
        EXPECT_EQ(restartsChip(count), chip) << count.value_or(-1);

    ProcessInfo plain;
    EXPECT_FALSE(showsPm2Tag(plain));
    EXPECT_FALSE(offersRestart(plain));
    // An id alone earns the tag but no restart; the restart offer needs the PM2 name.
    ProcessInfo idOnly;
    idOnly.pm2Id = QStringLiteral("3");
    EXPECT_TRUE(showsPm2Tag(idOnly));
    EXPECT_FALSE(offersRestart(idOnly));
    ProcessInfo named;
    named.pm2Name = QStringLiteral("api");
    EXPECT_TRUE(showsPm2Tag(named));
    EXPECT_TRUE(offersRestart(named));
}
