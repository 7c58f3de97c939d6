/*
 * Builds the comparisons and display texts for the two updater models declared in the header.
 * Versions are reduced to three numbers by versionParts(), and both compareVersions() and, through
 * it, isOffered() decide on those alone. The progress methods treat a total below 1 as unknown and
 * answer zero, so no caller divides by it.
 */
#include "features/updater/models/update_info.h"

#include "core/utils/byte_format.h"

#include <QStringList>

#include <array>
#include <cmath>

namespace quorvanth {
namespace {

// "v1.10.2" gives {1, 10, 2} and "2.1" gives {2, 1, 0}. A part that is empty or too large for
// qint64 counts as 0.
std::array<qint64, 3> versionParts(const QString& text)
{
    QString cleaned;
    for (const QChar c : text)
        if (c.isDigit() && c.unicode() < 128)
            cleaned += c;
        else if (c == QLatin1Char('.'))
            cleaned += c;
    const QStringList parts = cleaned.split(QLatin1Char('.'));
    std::array<qint64, 3> numbers{0, 0, 0};
    for (int i = 0; i < 3 && i < parts.size(); ++i) {
        bool ok = false;
        const qint64 value = parts[i].toLongLong(&ok);
        numbers[size_t(i)] = ok ? value : 0;
    }
    return numbers;
}

QString optionalText(const std::optional<QString>& value)
{
    return value ? *value : QStringLiteral("null");
}

} // namespace

int UpdateInfo::compareVersions(const QString& a, const QString& b)
{
    const auto left = versionParts(a);
    const auto right = versionParts(b);
    // The first differing number decides. Being numeric, this puts 1.10.0 after 1.9.3, which a
    // text comparison would not.
    for (size_t i = 0; i < 3; ++i)
        if (left[i] != right[i])
            return left[i] < right[i] ? -1 : 1;
    return 0;
}

bool UpdateInfo::isOffered() const
{
    return compareVersions(version, currentVersion) >= 0;
}

std::optional<QString> UpdateInfo::humanFileSize() const
{
    if (!fileSizeBytes)
        return std::nullopt;
    return ByteFormat::size(*fileSizeBytes);
}

QString UpdateInfo::toString() const
{
    // The first arg() call takes nine texts for %1 to %9 and leaves %10 and %11 to the second.
    return QStringLiteral("UpdateInfo(version: %1, currentVersion: %2, downloadUrl: %3, releaseDate: %4, "
                          "releaseNotes: %5, releaseNotesHtml: %6, isMandatory: %7, fileSizeBytes: %8, "
                          "sha256Checksum: %9, minimumOsVersion: %10, signature: %11)")
        .arg(version, currentVersion, downloadUrl, releaseDate.toIso8601String(), optionalText(releaseNotes),
             optionalText(releaseNotesHtml), isMandatory ? QStringLiteral("true") : QStringLiteral("false"),
             fileSizeBytes ? QString::number(*fileSizeBytes) : QStringLiteral("null"),
             optionalText(sha256Checksum))
        .arg(optionalText(minimumOsVersion), optionalText(signature));
}

QString UpdateProgress::progressPercent() const
{
    if (totalBytes < 1)
        return QStringLiteral("0%");
    // Computed in double, so the factor 100 cannot overflow qint64; 2 of 3 bytes gives "67%".
    const double percent = double(bytesReceived) * 100.0 / double(totalBytes);
    return QString::number(qint64(std::round(percent))) + QLatin1Char('%');
}

double UpdateProgress::fraction() const
{
    return totalBytes < 1 ? 0.0 : double(bytesReceived) / double(totalBytes);
}

QString UpdateProgress::toString() const
{
    return QStringLiteral("UpdateProgress(bytesReceived: %1, totalBytes: %2)")
        .arg(bytesReceived)
        .arg(totalBytes);
}

} // namespace quorvanth
