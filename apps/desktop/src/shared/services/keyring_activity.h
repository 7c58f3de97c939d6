#pragma once

#include <QObject>

namespace quorvanth {

// Whether the app is waiting on the desktop keyring right now: a read or a
// write of the store's key is pending, which may be a password prompt of the
// keyring's own. The splash says so instead of a bare "Loading…".
class KeyringActivity : public QObject
{
    Q_OBJECT
public:
    // The process-wide one, which the secure store's keyring reports to.
    static KeyringActivity& instance();

    bool isWaiting() const { return m_pending > 0; }
    void begin();
    void end();

Q_SIGNALS:
    void waitingChanged(bool waiting);

private:
    int m_pending = 0;
};

} // namespace quorvanth
