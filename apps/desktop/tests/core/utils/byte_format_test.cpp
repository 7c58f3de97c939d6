/*
 * Checks how byte counts become text: scaled sizes, speeds and exact counts with grouped digits.
 * The language is one setting for the whole process, so each case sets it before formatting and
 * the fixture restores it afterwards.
 */
#include "core/utils/byte_format.h"

#include <gtest/gtest.h>

using namespace quorvanth;

namespace {

class ByteFormatTest : public ::testing::Test
{
protected:
    ~ByteFormatTest() override { ByteFormat::setLocaleCode(m_saved); }

    // Initialised before the test body runs, so it holds the language from before the test changes
    // it.
    QString m_saved = ByteFormat::localeCode();
};

constexpr qint64 kKiB = 1024;
// 1024 to the fourth power. The largest case multiplies it by 1024 twice, giving 2 to the 60th,
// which still fits in qint64.
constexpr qint64 kTiB = kKiB * kKiB * kKiB * kKiB;

TEST_F(ByteFormatTest, Size)
{
    struct Case
    {
        const char* locale;
        qint64 bytes;
        int decimals;
        const char* expected;
    };
    // The unit is chosen before rounding: 1023 * 1024 + 1000 is 1048552, below 1048576, so it
    // stays in KB, and 1023.98 is then rounded to 1024.0. Negative decimals act like 0.
    const Case cases[] = {
        {"en", 0, 1, "0 B"},
        {"en", 1023, 1, "1023 B"},
        {"en", 1024, 1, "1.0 KB"},
        {"en", 1536, 1, "1.5 KB"},
        {"en", 1048576, 1, "1.0 MB"},
        {"en", kTiB * 1024, 1, "1024.0 TB"}, // no unit above TB, no grouping
        {"en", kTiB * 1024 * 1024, 0, "1048576 TB"},
        {"en", 1536, 2, "1.50 KB"},
        {"en", 1536, 0, "2 KB"},
        {"en", 1280, 1, "1.3 KB"},                  // 1.25 rounds up
        {"en", 1023 * kKiB + 1000, 1, "1024.0 KB"}, // stays below the next unit
        {"en", -2048, 1, "-2048 B"},                // never divided
        {"en", 1536, -1, "2 KB"},
        {"fr", 1536, 1, "1,5 Ko"},
        {"fr", 500, 1, "500 o"},
        {"fr", 3 * kTiB, 1, "3,0 To"},
        {"es", 1536, 1, "1,5 KB"},
        {"de", 1536, 1, "1,5 KB"},
        {"ja", 1536, 1, "1.5 KB"},
        {"zh", 5 * kKiB * kKiB * kKiB, 1, "5.0 GB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.bytes) + " " +
                     std::to_string(c.decimals));
        ByteFormat::setLocaleCode(QString::fromLatin1(c.locale));
        EXPECT_EQ(ByteFormat::size(c.bytes, c.decimals), QString::fromUtf8(c.expected));
    }
}

TEST_F(ByteFormatTest, SpeedAndDefaultDecimals)
{
    ByteFormat::setLocaleCode(QStringLiteral("en"));
    EXPECT_EQ(ByteFormat::size(1536), QStringLiteral("1.5 KB"));
    EXPECT_EQ(ByteFormat::speed(2048), QStringLiteral("2.0 KB/s"));
    // Plain bytes get no decimals, in a speed as in a size.
    EXPECT_EQ(ByteFormat::speed(100), QStringLiteral("100 B/s"));
    ByteFormat::setLocaleCode(QStringLiteral("fr"));
    EXPECT_EQ(ByteFormat::speed(2048), QStringLiteral("2,0 Ko/s"));
}

TEST_F(ByteFormatTest, ExactBytes)
{
    const struct
    {
        const char* locale;
        qint64 bytes;
        const char* expected;
    } cases[] = {
        {"en", 1048576, "1,048,576 bytes"},
        {"en", 999, "999 bytes"},
        {"en", 1000, "1,000 bytes"},
        {"en", -1048576, "-1,048,576 bytes"},
        {"it", 1048576, "1.048.576 byte"},
        {"es", 1048576, "1.048.576 bytes"},
        {"nl", 1048576, "1.048.576 bytes"},
        {"pt", 1048576, "1.048.576 bytes"},
        {"fr", 1048576, "1\u202f048\u202f576 octets"},
        {"ja", 1048576, "1,048,576 バイト"},
        {"zh", 1048576, "1,048,576 字节"},
        {"de", 0, "0 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.bytes));
        ByteFormat::setLocaleCode(QString::fromLatin1(c.locale));
        EXPECT_EQ(ByteFormat::exactBytes(c.bytes), QString::fromUtf8(c.expected));
    }
}

} // namespace
