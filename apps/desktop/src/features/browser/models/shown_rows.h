#pragma once

#include "features/browser/models/qv_file_item_data.h"

#include <QList>
#include <QObject>
#include <QString>

namespace quorvanth {

// The rows a layout shows of the listing's rows: those whose name holds the
// search query (in any case), in the listing's order or folders first by
// name. A large listing is filtered and ordered on a worker and the finished
// rows are swapped in; an answer for rows or a query replaced meanwhile is
// dropped. A small one is done at once, in time no folder can stretch.
class ShownRows : public QObject
{
    Q_OBJECT
public:
    enum class Order
    {
        listing,
        foldersFirstByName
    };
    // Listings up to this size are done on the spot.
    static constexpr qsizetype kInlineLimit = 5000;

    explicit ShownRows(Order order, QObject* parent = nullptr);
    ~ShownRows() override;

    // Asks for the rows of `files` under `query`. The same listing (shared
    // data, as a progress tick hands over) and query ask for nothing.
    void request(const QList<QVFileItemData>& files, const QString& query);
    const QList<QVFileItemData>& rows() const { return m_rows; }
    // Rows are being made; those shown are of an earlier request.
    bool isPending() const { return m_pending; }

    // The work itself, on any thread.
    static QList<QVFileItemData> make(const QList<QVFileItemData>& files, const QString& query, Order order);

Q_SIGNALS:
    // New rows were swapped in by a worker's answer.
    void ready();

private:
    void take(QList<QVFileItemData> rows);

    Order m_order;
    bool m_requested = false;
    QList<QVFileItemData> m_files;
    QString m_query;
    QList<QVFileItemData> m_rows;
    bool m_pending = false;
    // Only the answer to the latest request is shown.
    quint64 m_generation = 0;
};

} // namespace quorvanth
