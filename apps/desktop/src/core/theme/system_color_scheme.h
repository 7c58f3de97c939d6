#pragma once

#include <QDBusVariant>
#include <QObject>

#include <functional>
#include <optional>

namespace quorvanth {

// The desktop's colour-scheme preference as the freedesktop settings portal
// reports it (org.freedesktop.appearance color-scheme: 0 no preference,
// 1 prefer dark, 2 prefer light).
class SystemColorScheme : public QObject
{
    Q_OBJECT
public:
    // Answers the portal's value, or nothing when no portal answers.
    using Reader = std::function<std::optional<quint32>()>;

    explicit SystemColorScheme(Reader reader, QObject* parent = nullptr);

    // The process-wide instance, reading the portal on the session bus.
    static SystemColorScheme& instance();
    // Replaces the reader of the instance (tests run without a bus).
    static void setInstanceReader(Reader reader);

    // Only an explicit "prefer dark" is dark; anything else, or no answer, is light.
    static bool prefersDark(std::optional<quint32> colorScheme) { return colorScheme == 1u; }

    bool prefersDark() const;
    // Reads the preference again and reports a change.
    void refresh();

    // Reads color-scheme from the portal; a short time-out keeps a missing
    // portal from holding up start-up.
    static std::optional<quint32> readPortal();

Q_SIGNALS:
    void changed(bool prefersDark);

private Q_SLOTS:
    void onPortalSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value);

private:
    void listenToPortal();

    Reader m_reader;
    mutable std::optional<bool> m_cached;
};

} // namespace quorvanth
