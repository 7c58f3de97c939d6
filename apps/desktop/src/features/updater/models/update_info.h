#pragma once

#include "core/utils/timestamp.h"

#include <QString>

#include <optional>

namespace quorvanth {

// An update the feed offers, as the feed described it.
struct UpdateInfo
{
    QString version;
    // The version the check sent as "current".
    QString currentVersion;
    QString downloadUrl;
    Timestamp releaseDate;
    std::optional<QString> releaseNotes;
    // Carried for the feed's sake; never rendered.
    std::optional<QString> releaseNotesHtml;
    bool isMandatory = false;
    std::optional<qint64> fileSizeBytes;
    std::optional<QString> sha256Checksum;
    // The publisher's Ed25519 signature of the artefact's SHA-256 digest,
    // in base64.
    std::optional<QString> signature;
    // Carried, never used.
    std::optional<QString> minimumOsVersion;

    // Offered unless the version is lower than the current one.
    bool isOffered() const;
    std::optional<QString> humanFileSize() const;
    QString toString() const;
    bool operator==(const UpdateInfo&) const = default;

    // Compares the first three dot-separated numbers of two version texts
    // after dropping every character but digits and dots: <0, 0 or >0.
    static int compareVersions(const QString& a, const QString& b);
};

struct UpdateProgress
{
    qint64 bytesReceived = 0;
    // 0 when unknown.
    qint64 totalBytes = 0;

    QString progressPercent() const;
    // The bar's fraction: 0 when the total is unknown.
    double fraction() const;
    QString toString() const;
    bool operator==(const UpdateProgress&) const = default;
};

} // namespace quorvanth
