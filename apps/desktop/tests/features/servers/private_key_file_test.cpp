#include "features/servers/services/private_key_file.h"

#include "support/key_fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quorvanth;
namespace keys = quorvanth::testing::keys;

namespace {

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return path;
}

mode_t modeOf(const QString& path)
{
    struct stat st
    {
    };
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return st.st_mode & 0777;
}

TEST(PrivateKeyFile, ImportsPrivateKeysAndRefusesEverythingElse)
{
    QTemporaryDir source;
    QTemporaryDir app;
    const QString folder = app.filePath(QStringLiteral("support/ssh_keys"));
    const struct
    {
        const char* name;
        QByteArray content;
        std::optional<KeyImportProblem> problem;
    } cases[] = {
        {"id_ed25519", keys::kEd25519Private, std::nullopt},
        {"id_rsa", keys::kRsaEncryptedOpenSsh, std::nullopt},
        {"legacy_rsa.pem", keys::kRsaEncryptedPem, std::nullopt},
        {"id_ed25519.pub", keys::kEd25519Public, KeyImportProblem::publicKey},
        {"random.bin", QByteArray::fromHex("00ff13377f80deadbeef") + QByteArray(200, 'x'),
         KeyImportProblem::notPrivateKey},
        {"notes.txt",
         "-----BEGIN OPENSSH PRIVATE KEY-----\nnot base64 at all!\n-----END OPENSSH PRIVATE KEY-----\n",
         KeyImportProblem::notPrivateKey},
        {"cert.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n",
         KeyImportProblem::notPrivateKey},
        // A real key padded past the limit is refused by its size alone.
        {"huge_key", QByteArray(keys::kEd25519Private) + QByteArray(PrivateKeyFile::kMaxSize, '\n'),
         KeyImportProblem::tooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(source, QLatin1String(c.name), c.content);
        try {
            const QString copy = PrivateKeyFile::import(path, folder);
            EXPECT_FALSE(c.problem) << "imported " << copy.toStdString();
            EXPECT_EQ(QFileInfo(copy).absolutePath(), QFileInfo(folder).absoluteFilePath());
            EXPECT_TRUE(QFileInfo(copy).fileName().endsWith(QLatin1Char('-') + QLatin1String(c.name)));
            EXPECT_EQ(PrivateKeyFile::displayName(copy), QLatin1String(c.name));
            QFile f(copy);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), c.content);
            EXPECT_EQ(modeOf(copy), 0600u);
            EXPECT_EQ(modeOf(folder), 0700u);
            EXPECT_TRUE(PrivateKeyFile::isImportedCopy(copy, folder));
        } catch (const KeyImportError& e) {
            ASSERT_TRUE(c.problem) << e.what();
            EXPECT_EQ(e.problem(), *c.problem);
        }
    }
    // Only the three keys reached the folder; nothing partial was left.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST(PrivateKeyFile, TightensAnExistingFolderAndNamesEachCopyAfresh)
{
    QTemporaryDir source;
    QTemporaryDir app;
    const QString folder = app.filePath(QStringLiteral("ssh_keys"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    const QString path = writeFile(source, QStringLiteral("id_ed25519"), keys::kEd25519Private);
    const QString first = PrivateKeyFile::import(path, folder);
    const QString second = PrivateKeyFile::import(path, folder);
    EXPECT_NE(first, second);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_FALSE(PrivateKeyFile::isImportedCopy(path, folder));
    EXPECT_FALSE(PrivateKeyFile::isImportedCopy(QString(), folder));
}

TEST(PrivateKeyFile, AMissingSourceIsUnreadable)
{
    QTemporaryDir app;
    try {
        PrivateKeyFile::import(app.filePath(QStringLiteral("nope")), app.filePath(QStringLiteral("keys")));
        FAIL();
    } catch (const KeyImportError& e) {
        EXPECT_EQ(e.problem(), KeyImportProblem::unreadable);
    }
}

TEST(PrivateKeyFile, DisplayNameDropsTheImportPrefixOnly)
{
    EXPECT_EQ(
        PrivateKeyFile::displayName(QStringLiteral(" /k/0b5e9f3c-1d2a-4c7e-9f00-0123456789ab-id_ed25519 ")),
        QStringLiteral("id_ed25519"));
    EXPECT_EQ(PrivateKeyFile::displayName(QStringLiteral("/home/u/.ssh/id_rsa")), QStringLiteral("id_rsa"));
    EXPECT_EQ(PrivateKeyFile::displayName(QStringLiteral("   ")), QString());
}

} // namespace
