/*
 * Filters and orders listing rows, inline or on a worker. request() remembers its input, raises
 * the generation and passes the finished rows to take(), which swaps them in. Replaced lists go to
 * releaseOnWorker().
 */
#include "features/browser/models/shown_rows.h"

#include "core/utils/release_on_worker.h"

#include <QFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <numeric>
#include <vector>

namespace quorvanth {

ShownRows::ShownRows(Order order, QObject* parent) : QObject(parent), m_order(order) {}

ShownRows::~ShownRows()
{
    releaseOnWorker(std::move(m_rows));
    releaseOnWorker(std::move(m_files));
}

QList<QVFileItemData> ShownRows::make(const QList<QVFileItemData>& files, const QString& query, Order order)
{
    QList<QVFileItemData> rows;
    if (query.isEmpty()) {
        rows = files;
    } else {
        const QString lowerQuery = query.toLower();
        for (const QVFileItemData& file : files) {
            if (file.name.toLower().contains(lowerQuery))
                rows << file;
        }
    }
    if (order == Order::listing)
        return rows;
    // Each name is lower-cased once, not at every comparison.
    std::vector<QString> lower;
    lower.reserve(size_t(rows.size()));
    for (const QVFileItemData& row : std::as_const(rows))
        lower.push_back(row.name.toLower());
    std::vector<int> byName(size_t(rows.size()));
    std::iota(byName.begin(), byName.end(), 0);
    // Sorting indexes keeps `rows` and `lower` in step. File "b", file "A" and folder "z" come out
    // as z, A, b; names equal in lower case keep the listing's order.
    std::stable_sort(byName.begin(), byName.end(), [&](int a, int b) {
        const bool aFolder = rows.at(a).type == QVFileType::folder;
        const bool bFolder = rows.at(b).type == QVFileType::folder;
        if (aFolder != bFolder)
            return aFolder;
        return lower[size_t(a)] < lower[size_t(b)];
    });
    QList<QVFileItemData> sorted;
    sorted.reserve(rows.size());
    for (const int index : byName)
        sorted << rows.at(index);
    return sorted;
}

void ShownRows::request(const QList<QVFileItemData>& files, const QString& query)
{
    // isSharedWith() compares the data pointer, not the contents, so the test costs the same for
    // any size. Empty lists need their own test, since they may share no data.
    const bool sameFiles = files.isSharedWith(m_files) || (files.isEmpty() && m_files.isEmpty());
    if (m_requested && sameFiles && query == m_query)
        return;
    m_requested = true;
    releaseOnWorker(std::exchange(m_files, files));
    m_query = query;
    // Raised for inline requests too, so a worker still busy with an older one cannot overwrite
    // their rows.
    const quint64 generation = ++m_generation;
    // An unfiltered listing is just a shared copy, whatever its size. Inline rows are in place on
    // return and ready() is not emitted.
    if (files.size() <= kInlineLimit || (query.isEmpty() && m_order == Order::listing)) {
        m_pending = false;
        take(make(files, query, m_order));
        return;
    }
    m_pending = true;
    QFuture<QList<QVFileItemData>> made = QtConcurrent::run(&ShownRows::make, files, query, m_order);
    // With `this` as context the continuation runs on this object's thread, and not at all once
    // the object is destroyed.
    made.then(this, [this, generation](QList<QVFileItemData> rows) {
        if (generation != m_generation)
            return releaseOnWorker(std::move(rows));
        m_pending = false;
        take(std::move(rows));
        Q_EMIT ready();
    });
}

void ShownRows::take(QList<QVFileItemData> rows)
{
    releaseOnWorker(std::exchange(m_rows, std::move(rows)));
}

} // namespace quorvanth
