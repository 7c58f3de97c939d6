/*
 * Builds the read-only preview of a text and wires its buttons. The constructor creates two sets
 * of bars around one shared content area, the page bar and page footer for a full-screen page and
 * the header, divider and footer for a dialog, and applyLayout() hands them all to the base class
 * to choose from. The received text is kept in the object, so counting lines and copying do not
 * depend on the code view. If the view cannot be built, an error message takes its place in the
 * content area. The order of building matters: the page bar comes first because the content step
 * looks up its copy button, and the layout is applied last.
 */
#include "features/browser/widgets/text_preview_dialog.h"

#include "core/errors/exception_text.h"
#include "core/layout/adaptive_context.h"
#include "core/layout/overlay_host.h"
#include "core/layout/snack_bar_host.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_typography.h"
#include "core/utils/byte_format.h"
#include "features/browser/widgets/code_language.h"
#include "features/browser/widgets/code_view.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_glyph.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QSet>
#include <QVBoxLayout>

namespace quorvanth {

// The content is moved into its member before the lines are counted from that member. This relies
// on m_content being declared ahead of m_lineCount in the class, because members are initialised
// in declaration order. The size is optional, and without it neither the header nor the page bar
// shows a size line.
TextPreviewDialog::TextPreviewDialog(QString content, QString fileName, std::optional<qint64> fileSize,
                                     std::function<void()> onDownload, std::function<void()> onEdit,
                                     bool fullScreen, QWidget* parent)
    : CodePanel(fullScreen, parent), m_content(std::move(content)), m_fileName(std::move(fileName)),
      m_onDownload(std::move(onDownload)), m_onEdit(std::move(onEdit)),
      m_lineCount(CodeView::lineCountOf(m_content)), m_fileSize(fileSize)
{
    setObjectName(QStringLiteral("textPreviewDialog"));
    const AppLocalizations& l10n = AppLocalizations::of(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Must run before buildContent(), which finds the page's copy button inside m_pageBar and
    // connects it there.
    buildPageBars();
    column->addWidget(m_pageBar);

    auto* header = new QWidget(this);
    m_header = header;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 12, 12, 12);
    headerRow->setSpacing(0);
    // The colour follows the file kind and not the theme, so the glyph's colour callback ignores
    // the theme colours it is given and returns this captured value.
    const QColor iconColor = categoryColor(m_fileName);
    auto* icon = new QVGlyph(
        QVIconId::description, 24, [iconColor](const QVColorsExtension&) { return iconColor; }, header);
    icon->setObjectName(QStringLiteral("previewIcon"));
    headerRow->addWidget(icon);
    headerRow->addSpacing(12);
    auto* titles = new QWidget(header);
    // With an ignored horizontal policy a long file name does not add its full width to the
    // header's size hint. The column takes whatever the buttons leave, through its stretch of 1,
    // and the title is elided to fit.
    titles->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* titleColumn = new QVBoxLayout(titles);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(2);
    // A file name is outside text: QVText draws it as it is, never as markup.
    auto* title = new QVText(m_fileName, QVTypography::titleMedium(), primaryText, titles);
    title->setObjectName(QStringLiteral("previewFileName"));
    title->setElide(true);
    titleColumn->addWidget(title);
    if (fileSize) {
        auto* size =
            new QVText(ByteFormat::size(*fileSize), QVTypography::bodySmall(), secondaryText, titles);
        size->setObjectName(QStringLiteral("previewFileSize"));
        titleColumn->addWidget(size);
    }
    headerRow->addWidget(titles, 1);
    headerRow->addSpacing(8);
    auto* edit = new QVIconButton(
        QVIconId::editOutlined, [this] { openEditor(); }, l10n.preview_editFile(), QVButtonSize::small);
    edit->setObjectName(QStringLiteral("previewEdit"));
    headerRow->addWidget(edit);
    // Without a download callback the button is given an empty function instead of a lambda that
    // does nothing, so the button itself can tell that it has no action. A download leaves the
    // preview open.
    auto* download = new QVIconButton(QVIconId::download,
                                      m_onDownload ? std::function<void()>([this] {
                                          if (m_onDownload)
                                              m_onDownload();
                                      })
                                                   : std::function<void()>(),
                                      l10n.preview_download(), QVButtonSize::small);
    download->setObjectName(QStringLiteral("previewDownload"));
    headerRow->addWidget(download);
    auto* closeIcon = new QVIconButton(
        QVIconId::close, [this] { close(); }, l10n.common_close(), QVButtonSize::small);
    closeIcon->setObjectName(QStringLiteral("previewCloseIcon"));
    headerRow->addWidget(closeIcon);
    column->addWidget(header);
    m_divider = new CodeDivider(this);
    column->addWidget(m_divider);

    // Only the content has a stretch factor, so spare height goes to the text and the bars above
    // and below keep their own height.
    column->addWidget(buildContent(), 1);
    column->addWidget(m_pageFooter);

    auto* lines = new QVText(l10n.editor_linesCount(m_lineCount), QVTypography::bodySmall(), secondaryText);
    lines->setObjectName(QStringLiteral("previewLines"));
    auto* copy = new QVButton(l10n.common_copy(), QVButtonVariant::secondary, QVButtonSize::small,
                              [this] { copyToClipboard(); });
    copy->setIcon(QVIconId::contentCopy);
    copy->setObjectName(QStringLiteral("previewCopy"));
    auto* closeButton =
        new QVButton(l10n.common_close(), QVButtonVariant::primary, QVButtonSize::small, [this] { close(); });
    closeButton->setObjectName(QStringLiteral("previewClose"));
    m_footer = newDialogFooter(this, lines, {copy, closeButton});
    column->addWidget(m_footer);
    // The base class constructor cannot reach this class's override, so the first layout is
    // applied here, once all the parts it passes on have been created.
    applyLayout();
}

// Creates the full-screen counterparts of the header and footer. Both sets exist at the same time,
// which is why the buttons here carry object names of their own, such as previewPageEdit beside
// previewEdit. The content area is not built yet, so nothing here may use m_view, m_frame or
// m_contentBox.
void TextPreviewDialog::buildPageBars()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* bar = new CodePageBar(
        m_fileName, [this] { close(); }, this);
    if (m_fileSize) {
        bar->subtitle()->setText(ByteFormat::size(*m_fileSize));
        bar->subtitle()->show();
    }
    // Captures the bar pointer by value and adds the buttons in call order: edit, download, copy.
    const auto action = [bar](QVIconId icon, std::function<void()> run, const QString& tip,
                              const char* name) {
        auto* button = new QVIconButton(icon, std::move(run), tip, QVButtonSize::large);
        button->setObjectName(QString::fromLatin1(name));
        bar->addAction(button);
    };
    action(
        QVIconId::editOutlined, [this] { openEditor(); }, l10n.preview_editFile(), "previewPageEdit");
    std::function<void()> download;
    // The lambda calls m_onDownload without checking it again. That holds because it is created
    // only when the callback is set, and the class does not change the callback after
    // construction.
    if (m_onDownload)
        download = [this] { m_onDownload(); };
    action(QVIconId::download, download, l10n.preview_download(), "previewPageDownload");
    // Copy only while the text is shown: the view is built after this bar.
    action(QVIconId::contentCopy, {}, l10n.common_copy(), "previewPageCopy");
    m_pageBar = bar;
    auto* footer = new CodePageFooter(this);
    footer->text()->setText(l10n.editor_linesCount(m_lineCount));
    footer->text()->setObjectName(QStringLiteral("previewPageLines"));
    m_pageFooter = footer;
}

// Passes the parts of both layouts on each call. m_frame is null when the text could not be shown,
// so showLayoutParts() has to be given that case as it is; the content box is there either way.
void TextPreviewDialog::applyLayout()
{
    showLayoutParts({m_pageBar, m_pageFooter, m_header, m_divider, m_footer, m_frame, m_contentBox});
}

// Returns the area between the bars, holding either the framed code view or an error message. A
// failure stays inside this method, so the constructor goes on and the dialog still opens.
QWidget* TextPreviewDialog::buildContent()
{
    auto* area = new QWidget(this);
    auto* box = new QVBoxLayout(area);
    box->setContentsMargins(12, 12, 12, 12);
    // Set before the try block, so that applyLayout() has the box even when building the view
    // fails.
    m_contentBox = box;
    try {
        auto* view = new CodeView;
        view->setObjectName(QStringLiteral("previewView"));
        view->setLanguage(CodeLanguage::forFileName(m_fileName));
        view->setContent(m_content);
        view->setReadOnly(true);
        m_frame = new CodeFrame(view, area);
        box->addWidget(m_frame);
        // Assigned only after the view has its content and its frame, so a failure in those steps
        // leaves view() null.
        m_view = view;
        closeOnEscape(view);
        // This button was added by buildPageBars() with an empty action. It gets its action as the
        // last step, after everything that concerns the view has succeeded.
        m_pageBar->findChild<QVIconButton*>(QStringLiteral("previewPageCopy"))->setOnPressed([this] {
            copyToClipboard();
        });
    } catch (...) {
        // The header and footer stay usable: Copy still copies the received text.
        const AppLocalizations& l10n = AppLocalizations::of(this);
        // This stretch and the one after the detail text centre the message vertically.
        box->addStretch(1);
        box->addWidget(
            new QVGlyph(
                QVIconId::errorOutline, 48, [](const QVColorsExtension& c) { return c.errorColor(); }, area),
            0, Qt::AlignHCenter);
        auto* failed =
            new QVText(l10n.preview_failedToLoad(), QVTypography::titleMedium(), primaryText, area);
        failed->setAlignment(Qt::AlignCenter);
        box->addWidget(failed);
        // The exception has to be read inside the handler, since current_exception() returns null
        // once the handler has been left. The detail may be long, so it wraps.
        auto* detail = new QVText(exceptionText(std::current_exception()), QVTypography::bodySmall(),
                                  secondaryText, area);
        detail->setObjectName(QStringLiteral("previewError"));
        detail->setAlignment(Qt::AlignCenter);
        detail->setWordWrap(true);
        box->addWidget(detail);
        box->addStretch(1);
    }
    return area;
}

// The factory holds copies of all arguments, so it does not depend on the caller's variables.
// present() tells it whether to build the full-screen form, and the task it returns is handed
// straight to the caller.
QCoro::Task<void> TextPreviewDialog::show(QWidget* context, QString content, QString fileName,
                                          std::optional<qint64> fileSize, std::function<void()> onDownload,
                                          std::function<void()> onEdit)
{
    return present(context, [content, fileName, fileSize, onDownload, onEdit](bool fullScreen) -> CodePanel* {
        return new TextPreviewDialog(content, fileName, fileSize, onDownload, onEdit, fullScreen);
    });
}

// Compares the lower-cased text after the last dot, so "app.test.TS" gives "ts" and green. A name
// without a dot is compared whole: "Makefile" becomes "makefile" and is grey. For ".env" the dot
// is at index 0 and the key is "env", which is light blue. A name that ends in a dot gives an
// empty key and grey.
QColor TextPreviewDialog::categoryColor(const QString& fileName)
{
    static const QSet<QString> green = {"dart", "js",  "ts",    "jsx",  "tsx", "py",    "rb",  "php",
                                        "java", "kt",  "swift", "go",   "rs",  "c",     "cpp", "cs",
                                        "html", "htm", "css",   "scss", "vue", "svelte"};
    static const QSet<QString> lightBlue = {"json", "xml", "yaml", "yml",      "toml", "ini", "conf",
                                            "env",  "txt", "md",   "markdown", "rst",  "log"};
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString key = (dot < 0 ? fileName : fileName.mid(dot + 1)).toLower();
    if (green.contains(key))
        return QColor::fromRgb(0x3FB950);
    if (lightBlue.contains(key))
        return QColor::fromRgb(0x58A6FF);
    return QColor::fromRgb(0x8B949E);
}

// Copies the received text, not what the view holds, so it works without a view. The notice stays
// for two seconds; where no snack bar host is found the text is still copied, without a notice.
void TextPreviewDialog::copyToClipboard()
{
    QGuiApplication::clipboard()->setText(m_content);
    if (SnackBarHost* bars = SnackBarHost::of(this)) {
        SnackBar bar;
        bar.message = AppLocalizations::of(this).preview_contentCopied();
        bar.duration = std::chrono::milliseconds(2000);
        bars->showSnackBar(std::move(bar));
    }
}

// Does nothing once the panel is closed, so a second press cannot open a second editor.
void TextPreviewDialog::openEditor()
{
    if (isClosed())
        return;
    // The editor replaces the preview rather than opening over it.
    const std::function<void()> onEdit = m_onEdit;
    // The callback was copied first so that no member is read after closing. Keep this order:
    // close, then call the copy.
    close();
    if (onEdit)
        onEdit();
}

// The close buttons, the Escape key and openEditor() all end here.
void TextPreviewDialog::close()
{
    closePanel();
}

QCoro::Task<void> showTextPreviewDialog(QWidget* parent, QString content, QString fileName,
                                        std::optional<qint64> fileSize, std::function<void()> onDownload,
                                        std::function<void()> onEdit)
{
    return TextPreviewDialog::show(parent, std::move(content), std::move(fileName), fileSize,
                                   std::move(onDownload), std::move(onEdit));
}

} // namespace quorvanth
