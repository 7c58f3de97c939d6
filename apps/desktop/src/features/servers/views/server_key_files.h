#pragma once

#include "features/servers/services/private_key_file.h"

#include <QCoro/QCoroTask>

#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace quorvanth {

class AppLocalizations;

// The key files a server form copies into the key folder. The copies stay
// the form's until the server naming them is stored (keep); a form that is
// left without storing one removes them (discard).
class ServerKeyFiles
{
public:
    // Picks one file (the dialog titled `title`); none when cancelled.
    using Picker = std::function<QCoro::Task<std::optional<QString>>(QWidget* parent, QString title)>;

    // The Qt file dialog, shown without a nested event loop.
    static Picker qtFilePicker();
    // Why a picked file could not be taken, as the form tells it.
    static QString problemText(const AppLocalizations& l10n, KeyImportProblem problem);

    // `folder`: none for the app's key folder.
    explicit ServerKeyFiles(std::optional<QString> folder);

    QString folder() const;
    const QSet<QString>& imported() const { return m_imported; }

    // Copies `picked` into the folder and gives the copy's path; the key the
    // form named until now goes when it was one of this form's copies.
    // Throws KeyImportError when the file is no private key or cannot be copied.
    QString importReplacing(const QString& picked, const QString& replaced);
    void keep();
    void discard();

private:
    std::optional<QString> m_folder;
    QSet<QString> m_imported;
};

} // namespace quorvanth
