#pragma once

#include <QObject>
#include <QString>

namespace quorvanth {

// The browser's search: shown or not, and its query. One instance lives as
// long as the browser screen, so the query survives layout switches and
// folder changes; only clearing or closing empties it.
class BrowserSearch : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool isActive() const { return m_active; }
    void setActive(bool active);
    const QString& query() const { return m_query; }
    void setQuery(const QString& query);
    // Hides the search and empties the query.
    void close();

Q_SIGNALS:
    void changed();

private:
    bool m_active = false;
    QString m_query;
};

} // namespace quorvanth
