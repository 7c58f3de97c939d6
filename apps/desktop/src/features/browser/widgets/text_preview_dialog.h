#pragma once

#include "features/browser/widgets/code_dialog_parts.h"

#include <QCoro/QCoroTask>

#include <QColor>
#include <QString>

#include <functional>
#include <optional>

namespace quorvanth {

class CodeView;
class QVText;

// Shows the text of a remote file read-only, highlighted like the editor,
// with Copy, Download and Edit. Edit closes the preview before the editor
// opens, so the editor replaces it.
class TextPreviewDialog : public CodePanel
{
    Q_OBJECT
public:
    TextPreviewDialog(QString content, QString fileName, std::optional<qint64> fileSize,
                      std::function<void()> onDownload, std::function<void()> onEdit, bool fullScreen = false,
                      QWidget* parent = nullptr);

    // Shows the preview over `context`'s window, a full-screen page when
    // that is compact, else a dialog that a click outside does not close;
    // completes when it has closed.
    static QCoro::Task<void> show(QWidget* context, QString content, QString fileName,
                                  std::optional<qint64> fileSize, std::function<void()> onDownload,
                                  std::function<void()> onEdit);

    // The header icon's colour by file kind: code and web green,
    // configuration and text light blue, anything else grey.
    static QColor categoryColor(const QString& fileName);

    int lineCount() const { return m_lineCount; }
    // Null when the text could not be shown.
    CodeView* view() const { return m_view; }

    void copyToClipboard();
    void openEditor();
    void close();

protected:
    void escapePressed() override { close(); }
    void applyLayout() override;

private:
    QWidget* buildContent();
    void buildPageBars();

    QString m_content;
    QString m_fileName;
    std::function<void()> m_onDownload;
    std::function<void()> m_onEdit;
    int m_lineCount;
    CodeView* m_view = nullptr;
    std::optional<qint64> m_fileSize;
    QWidget* m_header = nullptr;
    QWidget* m_divider = nullptr;
    QWidget* m_footer = nullptr;
    QWidget* m_pageBar = nullptr;
    QWidget* m_pageFooter = nullptr;
    CodeFrame* m_frame = nullptr;
    QLayout* m_contentBox = nullptr;
};

// The browser screen's entry point: opens the preview over `parent`'s
// window and returns when it has closed.
QCoro::Task<void> showTextPreviewDialog(QWidget* parent, QString content, QString fileName,
                                        std::optional<qint64> fileSize, std::function<void()> onDownload,
                                        std::function<void()> onEdit);

} // namespace quorvanth
