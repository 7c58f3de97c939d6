#pragma once

#include <QString>
#include <QtGlobal>

namespace quorvanth {

// Short texts for byte counts in the interface language.
class ByteFormat
{
public:
    // The language code of the interface language in effect ("en", "fr", ...);
    // the root view sets it before every page is built. "en" until then.
    static QString localeCode();
    static void setLocaleCode(const QString& code);

    // "<n> <unit>" with binary units up to TB (To in French): whole bytes
    // below 1024, otherwise exactly `decimals` fraction digits, no grouping.
    static QString size(qint64 bytes, int decimals = 1);
    // size(bytesPerSecond) followed by "/s".
    static QString speed(qint64 bytesPerSecond);
    // The count with the language's grouping and its word for bytes.
    static QString exactBytes(qint64 bytes);
};

} // namespace quorvanth
