#include "shared/services/keyring_activity.h"

namespace quorvanth {

KeyringActivity& KeyringActivity::instance()
{
    // Never destroyed, like the secure store that reports to it.
    static auto* activity = new KeyringActivity;
    return *activity;
}

void KeyringActivity::begin()
{
    if (m_pending++ == 0)
        Q_EMIT waitingChanged(true);
}

void KeyringActivity::end()
{
    if (m_pending > 0 && --m_pending == 0)
        Q_EMIT waitingChanged(false);
}

} // namespace quorvanth
