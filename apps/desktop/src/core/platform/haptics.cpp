/*
 * Appends each haptic tick to the recorder that g_recorder points to, or drops it when none is
 * registered.
 */
#include "core/platform/haptics.h"

namespace quorvanth {

namespace {

HapticRecorder* g_recorder = nullptr;

} // namespace

void Haptics::impact(HapticImpact impact)
{
    if (g_recorder)
        g_recorder->m_ticks << impact;
}

HapticRecorder::HapticRecorder()
{
    g_recorder = this;
}

HapticRecorder::~HapticRecorder()
{
    // A newer recorder may have taken over and must stay registered.
    if (g_recorder == this)
        g_recorder = nullptr;
}

QList<HapticImpact> HapticRecorder::take()
{
    return std::exchange(m_ticks, {});
}

} // namespace quorvanth
