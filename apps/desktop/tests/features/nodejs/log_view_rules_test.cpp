/*
 * Checks the rules behind the log viewer as plain functions on values, without a widget: which
 * rows a level filter leaves, which empty text applies, what is copied, and how a message is made
 * fit to show.
 */
#include "features/nodejs/models/log_view_rules.h"

#include <gtest/gtest.h>

using namespace quorvanth;

namespace {

// The single-digit month, day and time parts let the copy test see zero padding, as in 2024-01-05
// 07:03:09.
LogEntry entry(NodeLogLevel level, const char* message)
{
    LogEntry e;
    e.timestamp = QDateTime(QDate(2024, 1, 5), QTime(7, 3, 9));
    e.level = level;
    e.message = QString::fromUtf8(message);
    return e;
}

using Logs = AsyncValue<QList<LogEntry>>;

} // namespace

TEST(LogViewRules, FilterCountAndEmptyTexts)
{
    const QList<LogEntry> fetched{entry(NodeLogLevel::info, "up"), entry(NodeLogLevel::error, "boom"),
                                  entry(NodeLogLevel::info, "again")};
    LogLevelFilter noInfo = LogLevelFilter{}.toggled(NodeLogLevel::info);
    // toggled() returns a new filter and leaves its source alone, so noInfo can still be used by
    // itself below.
    LogLevelFilter none =
        noInfo.toggled(NodeLogLevel::warn).toggled(NodeLogLevel::error).toggled(NodeLogLevel::debug);

    struct Case
    {
        const char* what;
        Logs state;
        LogLevelFilter filter;
        QStringList rows;
        LogViewContent::Empty empty;
        // Counts the fetched entries, not the rows left: 3 even with everything hidden.
        qsizetype count;
    };
    const std::vector<Case> cases{
        {"all shown", Logs::data(fetched), {}, {"up", "boom", "again"}, LogViewContent::Empty::none, 3},
        {"info hidden", Logs::data(fetched), noInfo, {"boom"}, LogViewContent::Empty::none, 3},
        {"everything hidden", Logs::data(fetched), none, {}, LogViewContent::Empty::noMatch, 3},
        {"nothing fetched", Logs::data({}), noInfo, {}, LogViewContent::Empty::noLogs, 0},
        {"loading", Logs::loading(), {}, {}, LogViewContent::Empty::none, 0},
        {"failed", Logs::error(QStringLiteral("x")), {}, {}, LogViewContent::Empty::none, 0},
    };
    for (const Case& c : cases) {
        const LogViewContent content = logViewContent(c.state, c.filter);
        QStringList rows;
        for (const LogEntry& e : content.rows)
            rows << e.message;
        EXPECT_EQ(rows, c.rows) << c.what;
        EXPECT_EQ(content.empty, c.empty) << c.what;
        EXPECT_EQ(content.count, c.count) << c.what;
    }
    EXPECT_TRUE(noInfo.toggled(NodeLogLevel::info).isShown(NodeLogLevel::info));
}

TEST(LogViewRules, CopyAllTakesEveryLineWhateverTheFilterAndOnlyWhenLoaded)
{
    const QList<LogEntry> fetched{entry(NodeLogLevel::info, "up"), entry(NodeLogLevel::warn, "slow")};
    EXPECT_EQ(copyAllText(Logs::data(fetched)),
              QStringLiteral("2024-01-05 07:03:09 [INFO] up\n2024-01-05 07:03:09 [WARN] slow"));
    // A loaded but empty list gives an empty string, while a state without data gives no value at
    // all.
    EXPECT_EQ(copyAllText(Logs::data({})), QString());
    EXPECT_EQ(copyAllText(Logs::loading()), std::nullopt);
    EXPECT_EQ(copyAllText(Logs::error(QStringLiteral("x"))), std::nullopt);
}

TEST(LogViewRules, ShownMessageMakesControlsAndBidiVisible)
{
    // The literal is split because a hex escape takes every hex digit that follows, so \xAE would
    // swallow the b. E2 80 AE is U+202E in UTF-8.
    const QString shown = shownMessage(entry(NodeLogLevel::info, "a\x1b[31mred\xE2\x80\xAE"
                                                                 "b"));
    EXPECT_FALSE(shown.contains(QChar(0x1b)));
    EXPECT_FALSE(shown.contains(QChar(0x202e)));
    EXPECT_TRUE(shown.contains(QStringLiteral("<U+202E>")));
}
