#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvanth {

// The back and forward stacks of the folders shown. Plain data: the
// controller lists a target first and records the move once it is shown.
class BrowseHistory
{
public:
    bool canGoBack() const { return !m_back.isEmpty(); }
    bool canGoForward() const { return !m_forward.isEmpty(); }
    std::optional<QString> backTarget() const;
    std::optional<QString> forwardTarget() const;

    // A folder opened by the user; false when nothing changed.
    bool opened(const QString& from, const QString& to);
    void wentBack(const QString& target, const QString& from);
    void wentForward(const QString& target, const QString& from);
    void clear();

private:
    QStringList m_back;
    QStringList m_forward;
};

} // namespace quorvanth
