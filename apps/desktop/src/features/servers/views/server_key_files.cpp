/*
 * Tracks the private key files copied for a server form, and supplies the file dialog and the
 * failure messages that go with them. Each successful importReplacing puts the new copy's path in
 * m_imported; keep empties that set and leaves the files on disk, while discard deletes them as
 * well. Only paths found in the set are deleted, so a key the form did not copy is left alone.
 */
#include "features/servers/views/server_key_files.h"

#include "l10n/app_localizations.h"
#include "shared/widgets/file_chooser.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>

namespace quorvanth {

ServerKeyFiles::Picker ServerKeyFiles::qtFilePicker()
{
    // Captures nothing, so the suspended coroutine does not depend on the Picker that started it;
    // its parameters are kept in the coroutine frame.
    return [](QWidget* parent, QString title) -> QCoro::Task<std::optional<QString>> {
        auto* dialog = new QFileDialog(parent ? parent->window() : nullptr, title);
        dialog->setFileMode(QFileDialog::ExistingFile);
        // Hidden entries are listed too, since .ssh and its like begin with a dot.
        dialog->setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        dialog->setDirectory(QDir::homePath() + QStringLiteral("/.ssh"));
        const QStringList chosen = co_await chooseFiles(dialog);
        if (chosen.isEmpty() || chosen.constFirst().isEmpty())
            co_return std::nullopt;
        co_return chosen.constFirst();
    };
}

QString ServerKeyFiles::problemText(const AppLocalizations& l10n, KeyImportProblem problem)
{
    switch (problem) {
    case KeyImportProblem::tooLarge:
        return l10n.addServer_keyTooLarge();
    case KeyImportProblem::publicKey:
        return l10n.addServer_keyIsPublic();
    case KeyImportProblem::notPrivateKey:
        return l10n.addServer_keyNotRecognised();
    case KeyImportProblem::unreadable:
    case KeyImportProblem::copyFailed:
        return l10n.addServer_keyImportFailed();
    }
    return l10n.addServer_keyImportFailed();
}

ServerKeyFiles::ServerKeyFiles(std::optional<QString> folder) : m_folder(std::move(folder)) {}

QString ServerKeyFiles::folder() const
{
    return m_folder.value_or(PrivateKeyFile::defaultKeyFolder());
}

QString ServerKeyFiles::importReplacing(const QString& picked, const QString& replaced)
{
    // The import comes first: when it throws, the replaced copy and the set stay as they were.
    const QString copy = PrivateKeyFile::import(picked, folder());
    if (m_imported.remove(replaced))
        QFile::remove(replaced);
    m_imported.insert(copy);
    return copy;
}

void ServerKeyFiles::keep()
{
    m_imported.clear();
}

void ServerKeyFiles::discard()
{
    for (const QString& path : std::as_const(m_imported))
        QFile::remove(path);
    m_imported.clear();
}

} // namespace quorvanth
