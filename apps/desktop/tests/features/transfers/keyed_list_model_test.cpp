/*
 * Hands a list model whole new row lists and checks that it works out by key which rows came,
 * went, moved or changed. A test fills the model, attaches its observer (a Recorder or persistent
 * indexes) after that first fill, calls setRows again and compares the reports with the expected
 * ones. Keys are single letters, so a row list can be written as a string such as "abcd" and read
 * back the same way through keysOf.
 */
#include "features/transfers/widgets/keyed_list_model.h"

#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quorvanth;

namespace {

struct Item
{
    QString key;
    int value = 0;
    // Compares the value as well as the key, so two items with the same key can still be unequal.
    bool operator==(const Item&) const = default;
};
struct KeyOfItem
{
    QString operator()(const Item& i) const { return i.key; }
};
using Model = KeyedListModel<Item, KeyOfItem>;

QList<Item> items(const QString& keys, int value = 0)
{
    QList<Item> out;
    for (const QChar c : keys)
        out.append({QString(c), value});
    return out;
}

QString keysOf(const Model& m)
{
    QString out;
    for (const Item& i : m.rows())
        out += i.key;
    return out;
}

// Every signal the model sent, in order, as "insert 1-2", "remove 0-0",
// "change 3-4", "layout", "reset".
struct Recorder
{
    QStringList log;
    // Attach after the first fill, or that fill is logged too. The connections capture `this`
    // without a context object, so the recorder must stay at its address while the model can still
    // send signals.
    explicit Recorder(Model& m)
    {
        auto range = [this](const char* what) {
            return [this, what](const QModelIndex&, int first, int last) {
                log << QStringLiteral("%1 %2-%3").arg(QLatin1String(what)).arg(first).arg(last);
            };
        };
        QObject::connect(&m, &QAbstractItemModel::rowsInserted, range("insert"));
        QObject::connect(&m, &QAbstractItemModel::rowsRemoved, range("remove"));
        QObject::connect(&m, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex& a, const QModelIndex& b) {
                             log << QStringLiteral("change %1-%2").arg(a.row()).arg(b.row());
                         });
        QObject::connect(&m, &QAbstractItemModel::layoutChanged, [this] { log << QStringLiteral("layout"); });
        QObject::connect(&m, &QAbstractItemModel::modelReset, [this] { log << QStringLiteral("reset"); });
    }
};

TEST(KeyedListModel, SendsOnlyTheSignalsOfWhatChanged)
{
    struct Case
    {
        const char* name;
        QString before;
        QString after;
        QStringList log;
    };
    // Row numbers are those at the moment of each signal. From "abcdef" to "adf", e leaves row 4
    // first, so b and c are still at rows 1-2. From "abcd" to "xabycd", x already stands at row 0
    // when y arrives, which puts y at row 3.
    const Case cases[] = {
        {"first fill is one insertion", "", "abcd", {"insert 0-3"}},
        {"same rows say nothing", "abcd", "abcd", {}},
        {"insertions where they happen", "abcd", "xabycd", {"insert 0-0", "insert 3-3"}},
        {"removals bottom-up, one per run", "abcdef", "adf", {"remove 4-4", "remove 1-2"}},
        {"remove and insert together", "abcd", "acde", {"remove 1-1", "insert 3-3"}},
        {"emptying", "abc", "", {"remove 0-2"}},
        {"a swap is one layout change", "abc", "cba", {"layout"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model m;
        m.setRows(items(c.before));
        Recorder r(m);
        m.setRows(items(c.after));
        EXPECT_EQ(r.log, c.log);
        EXPECT_EQ(keysOf(m), c.after);
    }
}

TEST(KeyedListModel, ChangedValuesAreOneSignalPerContiguousRun)
{
    Model m;
    m.setRows(items("abcdef"));
    Recorder r(m);
    QList<Item> next = items("abcdef");
    // Rows 1 and 2 touch and share one signal; row 5 stands apart and gets its own.
    next[1].value = next[2].value = next[5].value = 7;
    m.setRows(next);
    EXPECT_EQ(r.log, (QStringList{"change 1-2", "change 5-5"}));
    EXPECT_EQ(m.rowAt(2).value, 7);
    EXPECT_EQ(m.rowAt(3).value, 0);
}

TEST(KeyedListModel, PersistentIndexesFollowTheirRows)
{
    Model m;
    m.setRows(items("abcde"));
    const QPersistentModelIndex d(m.index(3, 0));
    const QPersistentModelIndex b(m.index(1, 0));
    // Removes a and c, inserts x and swaps d with e in one call. d ends at row 3 again, the row it
    // started from, so its text is checked as well as its number.
    m.setRows(items("xbed"));
    ASSERT_TRUE(d.isValid());
    EXPECT_EQ(d.data().toString(), "d");
    EXPECT_EQ(d.row(), 3);
    EXPECT_EQ(b.row(), 1);
    m.setRows(items("dbx"));
    EXPECT_EQ(d.row(), 0);
    EXPECT_EQ(b.row(), 1);
}

} // namespace
