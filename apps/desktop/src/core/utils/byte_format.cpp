/*
 * Turns byte counts into text in the current interface language. One shared Language holds the
 * code and two locales built from it; setLocaleCode() replaces it, and the formatting functions
 * read it on each call, so text made earlier keeps its old language. size() scales to a unit and
 * leaves out grouping, while exactBytes() keeps the full count and groups it by hand. The shared
 * state has no lock, so changing the language must not overlap with formatting on another thread.
 */
#include "core/utils/byte_format.h"

#include <QLocale>

#include <array>

namespace quorvanth {
namespace {

// The code and its QLocale, built once per change rather than per call: file
// lists format a size for every row.
struct Language
{
    explicit Language(const QString& languageCode)
        : code(languageCode), locale(languageCode), ungrouped(languageCode)
    {
        ungrouped.setNumberOptions(QLocale::OmitGroupSeparator);
    }

    QString code;
    QLocale locale;
    QLocale ungrouped; // sizes are written without grouping
};

Language& current()
{
    static Language language(QStringLiteral("en"));
    return language;
}

// Groups of three digits with the language's separator. Written by hand
// because QLocale 6.4 groups some languages wrongly (Spanish "1048.576").
QString groupedInteger(const QLocale& locale, qint64 value)
{
    // The sign is cut from the text rather than by negating the number, which would overflow for
    // the smallest qint64.
    const QString digits = QString::number(value).remove(QLatin1Char('-'));
    QString grouped;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A separator goes in where a multiple of three digits remains: 1048576 has seven digits,
        // so it falls before index 1 and index 4, giving 1,048,576 in English.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += locale.groupSeparator();
        grouped += digits[i];
    }
    return value < 0 ? locale.negativeSign() + grouped : grouped;
}

} // namespace

QString ByteFormat::localeCode()
{
    return current().code;
}

void ByteFormat::setLocaleCode(const QString& code)
{
    // Building the locales is skipped when the code stays the same.
    if (code != current().code)
        current() = Language(code);
}

QString ByteFormat::size(qint64 bytes, int decimals)
{
    static const std::array<QString, 5> kUnits{QStringLiteral("B"), QStringLiteral("KB"),
                                               QStringLiteral("MB"), QStringLiteral("GB"),
                                               QStringLiteral("TB")};
    static const std::array<QString, 5> kFrenchUnits{QStringLiteral("o"), QStringLiteral("Ko"),
                                                     QStringLiteral("Mo"), QStringLiteral("Go"),
                                                     QStringLiteral("To")};
    const Language& language = current();
    // The match is exact: "fr" gets the French units, while a code such as "fr_CA" gets the common
    // ones.
    const auto& units = language.code == QLatin1String("fr") ? kFrenchUnits : kUnits;

    double value = double(bytes);
    std::size_t index = 0;
    // 1536 is divided once and becomes 1.5 with index 1, "1.5 KB". The last unit is never left, so
    // 2048 TB stays "2048.0 TB".
    while (value >= 1024 && index < units.size() - 1) {
        value /= 1024;
        ++index;
    }

    const QLocale& locale = language.ungrouped;
    // Plain bytes are written from the integer, so they show no fraction whatever `decimals` says;
    // a negative `decimals` counts as 0.
    const QString number =
        index == 0 ? locale.toString(bytes) : locale.toString(value, 'f', qMax(decimals, 0));
    return number + QLatin1Char(' ') + units[index];
}

QString ByteFormat::speed(qint64 bytesPerSecond)
{
    return size(bytesPerSecond, 1) + QStringLiteral("/s");
}

QString ByteFormat::exactBytes(qint64 bytes)
{
    const Language& language = current();
    const QString& code = language.code;
    QString word;
    if (code == QLatin1String("fr"))
        word = QStringLiteral("octets");
    else if (code == QLatin1String("it"))
        word = QStringLiteral("byte");
    else if (code == QLatin1String("ja"))
        word = QStringLiteral("バイト");
    else if (code == QLatin1String("zh"))
        word = QStringLiteral("字节");
    else
        word = QStringLiteral("bytes");
    return groupedInteger(language.locale, bytes) + QLatin1Char(' ') + word;
}

} // namespace quorvanth
