/*
 * Runs the browser's text-file flows as coroutines: an empty editor for a new file, an image or
 * text preview, and editing of a remote file through a private local copy. Each flow gets its
 * entry or child path from the host, awaits services and dialogs, and then tests a QPointer to
 * itself and `alive()` before it touches the host again, because the object or the view may go
 * while it is suspended. A preview can hand over to a download or to `edit`, both run detached.
 * Saves from either editor go through `uploadText`, with the services and the target path captured
 * by value.
 */
#include "features/browser/controllers/browser_text_files.h"

#include "core/utils/detached_task.h"
#include "core/utils/log_categories.h"
#include "features/browser/controllers/browser_host.h"
#include "features/browser/services/file_operations_service.h"
#include "features/browser/services/file_preview_service.h"
#include "features/browser/services/private_cache_dir.h"
#include "features/browser/services/remote_text_upload.h"
#include "l10n/app_localizations.h"

#include <QFile>
#include <QPointer>
#include <QStringDecoder>

#include <limits>

namespace quorvanth {

namespace {

void removeLocal(const QString& path)
{
    // Empty when no copy was created, or when `edit` has already taken the path out to remove the
    // file.
    if (!path.isEmpty())
        QFile::remove(path);
}

} // namespace

BrowserTextFiles::BrowserTextFiles(BrowserHost& host, Dependencies dependencies)
    : m_host(host), d(std::move(dependencies))
{
}

QCoro::Task<void> BrowserTextFiles::newFile()
{
    QPointer<BrowserTextFiles> self(this);
    const auto answer = co_await d.ui->askNewFileName();
    // `self` is tested first because `m_host` is a member of this object. A dismissed dialog and a
    // name of only spaces both end here without a message.
    if (!self || !m_host.alive() || !answer || answer->trimmed().isEmpty())
        co_return;
    const QString name = answer->trimmed();
    const auto remotePath = m_host.childPathOrRefuse(name);
    if (!remotePath)
        co_return;
    // The editor can stay open longer than this object lives, so the callback shares ownership of
    // the services. The target is fixed now and does not follow later changes of folder.
    auto files = d.files;
    auto privateFiles = d.privateFiles;
    const QString target = *remotePath;
    // Nothing exists on the server until the first save.
    BrowserUi::SaveCallback save = [self, files, privateFiles, name,
                                    target](QString text) -> QCoro::Task<bool> {
        try {
            const QString prefix = QStringLiteral("quorvanth_new");
            co_await uploadText(files, privateFiles, prefix, name, target, std::move(text));
        } catch (const std::exception&) {
            // A failed upload is answered with false, where the callback in `edit` lets the
            // exception through.
            co_return false;
        }
        // Only the new listing depends on the browser. The file is already on the server, so the
        // answer is true even when the view has gone.
        if (self && self->m_host.alive())
            co_await self->m_host.refresh();
        co_return true;
    };
    co_await d.ui->openEditor(name, QString(), save);
}

QCoro::Task<void> BrowserTextFiles::preview(QVFileItemData row)
{
    QPointer<BrowserTextFiles> self(this);
    const FileItemModel entry = m_host.entryFor(row);
    // An entry without a path cannot be fetched. The call below is made for the message it shows
    // the user, so its result is not used.
    if (entry.path.isEmpty()) {
        m_host.childPathOrRefuse(row.name);
        co_return;
    }
    if (!FilePreviewService::isPreviewable(entry)) {
        m_host.message(BrowserMessage{m_host.l10n().router_cannotPreviewType()});
        co_return;
    }
    // Type and size are checked before the loading message appears, so a refusal has nothing to
    // hide. The limit is shown in units of 1048576 bytes: 5242880 would read as 5.
    if (!FilePreviewService::isWithinSizeLimit(entry)) {
        m_host.message(BrowserMessage{m_host.l10n().router_fileTooLargeToPreview(
            FilePreviewService::getMaxPreviewSize(entry) / 1048576)});
        co_return;
    }
    m_host.message(
        BrowserMessage{m_host.l10n().router_loading(row.name), 30000, BrowserMessage::Kind::loading});
    // The button may be pressed after this object has gone, when the callback does nothing. It
    // returns void and cannot await, so the download runs detached.
    std::function<void()> onDownload = [self, row] {
        if (self)
            runDetached(self->d.download(row), qvBrowser(), QStringLiteral("Downloading"));
    };
    try {
        if (FilePreviewService::isPreviewableImage(entry)) {
            const auto bytes = co_await d.previews->downloadAsBytes(m_host.serverId(), entry);
            if (!self || !m_host.alive())
                co_return;
            // Hidden before the result is tested, so the loading message also goes when there is
            // nothing to show.
            d.ui->hideMessage();
            if (!bytes)
                co_return;
            // Decoded once, by the preview off the UI thread; bytes that are
            // no image show its own failure view, with Download.
            co_await d.ui->showImagePreview(row.name, row.size, *bytes, onDownload);
        } else {
            const auto text = co_await d.previews->downloadAsText(m_host.serverId(), entry);
            if (!self || !m_host.alive())
                co_return;
            d.ui->hideMessage();
            if (!text)
                co_return;
            std::function<void()> onEdit = [self, row] {
                if (self)
                    runDetached(self->edit(row), qvBrowser(), QStringLiteral("Opening the editor"));
            };
            co_await d.ui->showTextPreview(*text, row.name, row.size, onDownload, onEdit);
        }
    } catch (const std::exception&) {
        // This also catches a failure of the preview view itself, since that is awaited inside the
        // try. The reason has to be taken here, while the exception is still the current one.
        if (self && m_host.alive()) {
            d.ui->hideMessage();
            m_host.message(BrowserMessage{m_host.l10n().router_errorPreviewingFile(
                m_host.reason(std::current_exception(), entry.path))});
        }
    }
}

QCoro::Task<void> BrowserTextFiles::edit(QVFileItemData row)
{
    QPointer<BrowserTextFiles> self(this);
    const auto remotePath = m_host.childPathOrRefuse(row.name);
    if (!remotePath)
        co_return;
    m_host.message(
        BrowserMessage{m_host.l10n().router_loading(row.name), 30000, BrowserMessage::Kind::loading});
    auto files = d.files;
    auto privateFiles = d.privateFiles;
    // Declared outside the try so that the handler can remove the file whichever step failed. If
    // creating it throws, the path is still empty and nothing is removed.
    QString copy;
    try {
        copy = privateFiles->createExclusive(QStringLiteral("quorvanth_edit"), row.name);
        co_await files->downloadFile(*remotePath, copy);
        const auto bytes = FilePreviewService::readLimited(copy, std::numeric_limits<int>::max() / 2);
        // Thrown so that an unreadable copy takes the same path as a failed download: copy
        // removed, reason shown.
        if (!bytes)
            throw std::runtime_error("cannot read the downloaded copy");
        // The editor saves its text back as UTF-8. Bytes that would not come
        // back the same (invalid UTF-8, NUL, which the editor cannot hold) are
        // refused here, on the raw bytes, rather than altered on the server;
        // a leading byte-order mark is kept as a character so it is saved too.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
        const QString text = decoder.decode(*bytes);
        // The comparison also catches what raises no decoding error: the bytes 61 C3 end in an
        // unfinished sequence, and the text "a" encodes back to one byte, not two. A file starting
        // with EF BB BF passes, as the mark is encoded again.
        const bool editable = !decoder.hasError() && !bytes->contains('\0') && text.toUtf8() == *bytes;
        // Removed as soon as the text is in memory, ahead of the returns below. The exchange
        // leaves `copy` empty, so a later failure of the editor does not remove it twice.
        removeLocal(std::exchange(copy, QString()));
        if (!self || !m_host.alive())
            co_return;
        d.ui->hideMessage();
        if (!editable) {
            m_host.message(BrowserMessage{m_host.l10n().router_notEditableText()});
            co_return;
        }
        const QString name = row.name;
        const QString target = *remotePath;
        // A failure reaches the editor, which keeps the text so the user can
        // save again.
        BrowserUi::SaveCallback save = [files, privateFiles, name,
                                        target](QString content) -> QCoro::Task<bool> {
            const QString prefix = QStringLiteral("quorvanth_edit");
            co_await uploadText(files, privateFiles, prefix, name, target, std::move(content));
            co_return true;
        };
        co_await d.ui->openEditor(name, text, save);
    } catch (const std::exception&) {
        removeLocal(copy);
        if (self && m_host.alive()) {
            d.ui->hideMessage();
            m_host.message(BrowserMessage{
                m_host.l10n().router_errorOpeningFile(m_host.reason(std::current_exception(), *remotePath))});
        }
    }
}

} // namespace quorvanth
