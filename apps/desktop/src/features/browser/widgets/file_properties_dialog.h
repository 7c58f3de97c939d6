#pragma once

#include "core/theme/qv_icons.h"
#include "features/browser/models/file_item_model.h"
#include "features/browser/models/permission_editor.h"

#include <QColor>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QCheckBox;
class QVBoxLayout;

namespace quorvanth {

class AppLocalizations;
class QVButton;
class QVText;

// What the browser knows about one remote entry, and, where the server
// allows it, its permission bits to edit and apply. Never talks to the
// server itself: changes go through the given callback.
class FilePropertiesDialog : public QWidget
{
    Q_OBJECT
public:
    // Changes the entry's mode (0..0o7777, the special bits as found); true
    // when the server applied it.
    using ChmodCallback = std::function<QCoro::Task<bool>(int mode)>;

    struct Params
    {
        FileItemModel file;
        std::optional<int> itemCount; // folders
        ChmodCallback onChmod;        // none: permissions cannot change here
    };

    struct EntryIcon
    {
        QVIconId icon;
        QColor color;
    };

    FilePropertiesDialog(Params params, QWidget* context, QWidget* parent = nullptr);

    // Texts of the property rows.
    static QString typeText(const AppLocalizations& l10n, const FileItemModel& file);
    static QString sizeText(std::optional<qint64> size);
    static QString dateText(const std::optional<Timestamp>& time);
    static EntryIcon iconFor(const FileItemModel& file);

    const PermissionEditor& editor() const { return m_editor; }
    bool isCompact() const { return m_compact; }
    // The matrix cell of a toggle key ("or" ... "ax"), null for another key.
    QCheckBox* checkBox(QStringView key) const;

    void startEditing();
    void togglePermission(QStringView key);
    void cancelEditing();
    // Sends the shown mode through the callback; one call at a time.
    QCoro::Task<void> savePermissions();
    // Closes the dialog (its overlay).
    void close();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    // The edit state or the shown bits changed.
    void stateChanged();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    static int widthFor(QSize windowSize, bool compact);
    void build(QWidget* context);
    // Narrows or widens with the window; across the compact boundary the
    // other layout is built around the same entry and edit state.
    void followWindow(QSize windowSize);
    QWidget* buildEntryRow(QWidget* context);
    QWidget* buildRows(QWidget* context);
    QWidget* buildPermissions(QWidget* context);
    void rebuildActions();
    void refresh();
    void showSnackBar(const QString& text, int ms);

    FileItemModel m_file;
    std::optional<int> m_itemCount;
    ChmodCallback m_onChmod;
    PermissionEditor m_editor;
    bool m_compact = false;
    int m_width = 450;
    int m_padding = 24;
    QSize m_windowSize;

    QVBoxLayout* m_column = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_body = nullptr;
    QWidget* m_actionsHolder = nullptr;
    QWidget* m_actionBar = nullptr;
    bool m_barShowsApply = false;
    QVText* m_badge = nullptr;
    QVText* m_unixText = nullptr;
    QVButton* m_edit = nullptr;
    QVButton* m_closeButton = nullptr;
    QVButton* m_cancel = nullptr;
    QVButton* m_apply = nullptr;
    std::vector<std::pair<QString, QCheckBox*>> m_cells;
};

// Opens the properties above `parent`'s window as a modal dialog that a
// click outside closes; returns when it has closed.
QCoro::Task<void> showFilePropertiesDialog(QWidget* parent, FileItemModel file, std::optional<int> itemCount,
                                           FilePropertiesDialog::ChmodCallback onChmod);

} // namespace quorvanth
