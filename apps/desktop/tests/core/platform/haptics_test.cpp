// Haptic ticks reach a recorder while one lives, and nothing otherwise.

#include "core/platform/haptics.h"

#include <gtest/gtest.h>

using namespace quorvanth;

// take returns the ticks in order and empties the recorder. Impacts outside its lifetime must be
// harmless, and they are not kept for a recorder created later.
TEST(Haptics, TicksAreRecordedOnlyWhileARecorderLives)
{
    Haptics::heavyImpact();
    {
        HapticRecorder recorder;
        Haptics::lightImpact();
        Haptics::mediumImpact();
        Haptics::heavyImpact();
        EXPECT_EQ(recorder.take(),
                  (QList<HapticImpact>{HapticImpact::light, HapticImpact::medium, HapticImpact::heavy}));
        EXPECT_TRUE(recorder.ticks().isEmpty());
    }
    Haptics::lightImpact();
    HapticRecorder later;
    EXPECT_TRUE(later.ticks().isEmpty()) << "ticks without a recorder go nowhere";
}
