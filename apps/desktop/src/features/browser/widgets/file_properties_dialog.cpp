/*
 * Shows the properties of one file entry in an overlay and lets its permission bits be edited when
 * a chmod callback is given. The edit state lives in m_editor, not in the widgets: clicks and
 * buttons change the editor, and refresh then copies its state into check boxes, badge, texts and
 * buttons. Because of that the whole widget tree can be thrown away and built anew when the window
 * crosses between compact and wide. Saving is a coroutine that waits for the callback and must
 * expect the dialog to be gone when it resumes.
 */
#include "features/browser/widgets/file_properties_dialog.h"

#include "core/di/async_value.h"
#include "core/errors/app_error.h"
#include "core/errors/app_error_text.h"
#include "core/layout/adaptive_context.h"
#include "core/layout/overlay_host.h"
#include "core/layout/size_class_watcher.h"
#include "core/layout/snack_bar_host.h"
#include "core/theme/qv_colors.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_spacing.h"
#include "core/theme/qv_theme.h"
#include "core/theme/qv_typography.h"
#include "core/utils/byte_format.h"
#include "core/utils/visible_text.h"
#include "features/browser/models/qv_file_item_data.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_action_bar.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_dialog.h"
#include "shared/widgets/qv_divider.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_scroll_area.h"
#include "shared/widgets/qv_selectable_text.h"
#include "shared/widgets/qv_text.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <array>

namespace quorvanth {

namespace {

// Compact windows leave this edge on all sides of the dialog; it counts twice in widthFor and in
// sizeHint.
constexpr int kCompactEdge = 16;
constexpr int kWideInsetV = 24;
constexpr int kLabelColumn = 100;
// Server names need not have spaces: they break between words, or anywhere.
constexpr QTextOption::WrapMode kWrapNames = QTextOption::WrapAtWordBoundaryOrAnywhere;

// Entry colours, the same in both themes.
constexpr QRgb kBlue = 0xFF58A6FF;
constexpr QRgb kGrey = 0xFF8B949E;
constexpr QRgb kPurple = 0xFFA371F7;
constexpr QRgb kGreen = 0xFF3FB950;
constexpr QRgb kYellow = 0xFFD29922;
constexpr QRgb kLightBlue = 0xFF79C0FF;
constexpr QRgb kCoralRed = 0xFFFF7B72;

// The entry's icon on a rounded 48-pixel tile tinted with its colour.
class EntryTile : public QWidget
{
public:
    EntryTile(FilePropertiesDialog::EntryIcon icon, QWidget* parent) : QWidget(parent), m_icon(icon)
    {
        setObjectName(QStringLiteral("entryTile"));
        setFixedSize(48, 48);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), QVSpacing::borderRadiusMd, QVSpacing::borderRadiusMd);
        p.fillPath(shape, QVColors::withOpacity(m_icon.color, 0.1));
        QVIcons::paint(p, QRectF(rect()), m_icon.icon, 24, m_icon.color);
    }

private:
    FilePropertiesDialog::EntryIcon m_icon;
};

// The mode in a small monospaced badge.
class ModeBadge : public QVText
{
public:
    // Starts without text; refresh fills in the octal mode.
    explicit ModeBadge(QWidget* parent)
        : QVText(QString(), QVTypography::monoSmall(), colorRole(&QVColorsExtension::textPrimaryColor),
                 parent)
    {
        setObjectName(QStringLiteral("modeBadge"));
        setAlignment(Qt::AlignCenter);
        setContentsMargins(8, 2, 8, 2);
    }
    // Adds the content margins on both sides: 2 * 8 = 16 across and 2 * 2 = 4 down. The minimum is
    // the same size, so the layout cannot squeeze the badge below its text.
    QSize sizeHint() const override { return QVText::sizeHint() + QSize(16, 4); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // This painter has to end with its block before the base class paints the text, since
            // a widget takes only one active painter at a time.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), QVSpacing::borderRadiusXs,
                                 QVSpacing::borderRadiusXs);
            const QVColorsExtension c = QVColorsExtension::of(this);
            p.fillPath(shape, c.surfaceOverlayColor());
        }
        QVText::paintEvent(event);
    }
};

// One line of the permission matrix. The keys are in the order of the column headings, read,
// write, execute, and are the names by which PermissionEditor knows the bits.
struct MatrixRow
{
    QString label;
    std::array<const char16_t*, 3> keys;
};

} // namespace

// Folders, links and unknown entries are named by their type alone. Only a plain file gets as far
// as its extension, so "pdf" is shown as "PDF", and a file without one gets the general file text.
QString FilePropertiesDialog::typeText(const AppLocalizations& l10n, const FileItemModel& file)
{
    switch (file.type) {
    case FileItemType::directory:
        return l10n.fileProps_typeFolder();
    case FileItemType::symlink:
        return l10n.fileProps_typeSymlink();
    case FileItemType::unknown:
        return l10n.fileProps_typeUnknown();
    case FileItemType::file:
        break;
    }
    const std::optional<QString> extension = file.extension();
    return extension ? l10n.fileProps_typeFileExt(extension->toUpper()) : l10n.fileProps_typeFile();
}

// An unknown size is a dash, while a size of 0 is a real value and is shown in bytes. Up to 1023
// the exact count is enough; from 1024 on the rounded size comes first, with the exact count in
// brackets.
QString FilePropertiesDialog::sizeText(std::optional<qint64> size)
{
    if (!size)
        return QStringLiteral("-");
    if (*size < 1024)
        return ByteFormat::exactBytes(*size);
    return ByteFormat::size(*size, 2) + QStringLiteral(" (") + ByteFormat::exactBytes(*size) +
           QLatin1Char(')');
}

// The time is converted to the local zone before it is formatted; a missing time gives a dash, as
// in sizeText.
QString FilePropertiesDialog::dateText(const std::optional<Timestamp>& time)
{
    if (!time)
        return QStringLiteral("-");
    return time->toLocal().toQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The entry's type decides first, so a link or folder keeps its icon whatever its name looks like.
// Only plain files are sorted further by mapFileType, and those with no special kind end at the
// grey file icon.
FilePropertiesDialog::EntryIcon FilePropertiesDialog::iconFor(const FileItemModel& file)
{
    switch (file.type) {
    case FileItemType::directory:
        return {QVIconId::folder, QColor::fromRgba(kBlue)};
    case FileItemType::symlink:
        return {QVIconId::link, QColor::fromRgba(kGrey)};
    case FileItemType::unknown:
        return {QVIconId::helpOutline, QColor::fromRgba(kGrey)};
    case FileItemType::file:
        break;
    }
    switch (mapFileType(file)) {
    case QVFileType::image:
        return {QVIconId::image, QColor::fromRgba(kPurple)};
    case QVFileType::code:
        return {QVIconId::code, QColor::fromRgba(kGreen)};
    case QVFileType::archive:
        return {QVIconId::archive, QColor::fromRgba(kYellow)};
    case QVFileType::document:
        return {QVIconId::description, QColor::fromRgba(kLightBlue)};
    case QVFileType::media:
        return {QVIconId::movie, QColor::fromRgba(kCoralRed)};
    case QVFileType::folder:
    case QVFileType::file:
        break;
    }
    return {QVIconId::file, QColor::fromRgba(kGrey)};
}

// m_editor is initialised from m_file and m_onChmod, so both have to be declared before it in the
// class: members are initialised in the order of declaration. Its second argument tells whether
// there is a callback to save with. The window is taken from `context`; without one a size of 1280
// x 800 is assumed for the first layout.
FilePropertiesDialog::FilePropertiesDialog(Params params, QWidget* context, QWidget* parent)
    : QWidget(parent), m_file(std::move(params.file)), m_itemCount(params.itemCount),
      m_onChmod(std::move(params.onChmod)), m_editor(m_file.permissions, bool(m_onChmod))
{
    setObjectName(QStringLiteral("filePropertiesDialog"));
    setFocusPolicy(Qt::StrongFocus);
    const QWidget* window = context ? context->window() : nullptr;
    m_windowSize = window ? window->size() : QSize(1280, 800);
    m_compact = AdaptiveContext::sizeClass(m_windowSize.width()) == WindowSizeClass::compact;
    build(context);
    connect(QVTheme::instance(), &QVTheme::changed, this, [this] { update(); });
    auto* watcher = new SizeClassWatcher(this, m_compact);
    connect(watcher, &SizeClassWatcher::windowResized, this, &FilePropertiesDialog::followWindow);
}

// Within the same size class the widgets stay and only the width is fixed anew. A change of class
// rebuilds everything, and an edit in progress survives it, because its bits are in m_editor.
void FilePropertiesDialog::followWindow(QSize windowSize)
{
    m_windowSize = windowSize;
    const bool compact = AdaptiveContext::sizeClass(windowSize.width()) == WindowSizeClass::compact;
    if (compact != m_compact) {
        // The two layouts differ in their rows and buttons: the old widgets
        // go and new ones show the same entry and edit state.
        m_compact = compact;
        // Deleting a layout does not delete the widgets it arranged, so these are removed
        // separately. Only direct children are listed: each takes its own children with it, and
        // listing those too would delete them twice.
        delete layout();
        qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
        // The boxes and labels are gone, and refresh runs through these members, so no old pointer
        // may be left. m_actionBar matters as well: were it still set, rebuildActions could take
        // the deleted bar for the current one and return without making a new one.
        m_cells.clear();
        m_badge = nullptr;
        m_unixText = nullptr;
        m_edit = nullptr;
        m_actionBar = nullptr;
        build(this);
    } else {
        setFixedWidth(widthFor(windowSize, compact));
    }
    updateGeometry();
    OverlayHost::recentre(this);
}

// A compact window of 400 pixels gives 400 - 2 * 16 = 368. A wide one is capped, so 1280 gives
// 450.
int FilePropertiesDialog::widthFor(QSize windowSize, bool compact)
{
    return compact ? windowSize.width() - 2 * kCompactEdge : std::min(450, windowSize.width() - 32);
}

// Creates the widgets for the current m_compact and ends with refresh, which fills them and makes
// the first action bar. It expects an empty dialog, as in the constructor or after followWindow
// has cleared it. `context` is used only to find the translations.
void FilePropertiesDialog::build(QWidget* context)
{
    const AppLocalizations& l10n = AppLocalizations::of(context);
    m_width = widthFor(m_windowSize, m_compact);
    m_padding = m_compact ? 16 : 24;
    setFixedWidth(m_width);

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(m_padding, m_padding, m_padding, m_padding);
    m_column->setSpacing(0);

    m_header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    auto* title = new QVText(l10n.browser_context_properties(), QVTypography::headlineMedium(),
                             colorRole(&QVColorsExtension::textPrimaryColor), m_header);
    title->setObjectName(QStringLiteral("propertiesTitle"));
    headerRow->addWidget(title, 1);
    // The local name `close` hides the method, so the handler has to write this->close().
    auto* close = new QVIconButton(
        QVIconId::close, [this] { this->close(); }, l10n.common_close(),
        m_compact ? QVButtonSize::medium : QVButtonSize::small, QVButtonVariant::ghost, m_header);
    close->setObjectName(QStringLiteral("propertiesClose"));
    headerRow->addWidget(close);
    m_column->addWidget(m_header);
    m_column->addSpacing(16);

    m_body = new QWidget;
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(buildEntryRow(context));
    body->addSpacing(16);
    body->addWidget(new QVDivider(m_body));
    body->addSpacing(16);
    body->addWidget(buildRows(context));
    // Without known permissions there is no section, and m_badge, m_unixText, m_edit and m_cells
    // stay empty; refresh allows for that.
    if (m_file.permissions)
        body->addWidget(buildPermissions(context));
    QScrollArea* scroll = qvScrollArea(m_body, this);
    // With its height hint ignored, the scroll area takes what header and buttons leave over, and
    // the body scrolls when that is too little. The wanted height comes from sizeHint, which
    // measures the body itself.
    scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    m_column->addWidget(scroll, 1);
    m_column->addSpacing(24);

    // All three buttons exist for the whole life of this layout, whichever of them are shown. They
    // belong to m_actionsHolder, and rebuildActions lends the ones it needs to the current bar.
    m_closeButton = new QVButton(l10n.common_close(), QVButtonVariant::primary, QVButtonSize::medium,
                                 [this] { this->close(); });
    m_closeButton->setObjectName(QStringLiteral("propertiesCloseButton"));
    m_cancel = new QVButton(l10n.common_cancel(), QVButtonVariant::secondary, QVButtonSize::medium,
                            [this] { cancelEditing(); });
    m_cancel->setObjectName(QStringLiteral("permissionsCancel"));
    m_apply = new QVButton(l10n.fileProps_apply(), QVButtonVariant::primary, QVButtonSize::medium,
                           [this] { savePermissions(); });
    m_apply->setObjectName(QStringLiteral("permissionsApply"));
    m_actionsHolder = new QWidget(this);
    auto* holder = new QVBoxLayout(m_actionsHolder);
    holder->setContentsMargins(0, 0, 0, 0);
    m_closeButton->setParent(m_actionsHolder);
    m_cancel->setParent(m_actionsHolder);
    m_apply->setParent(m_actionsHolder);
    m_column->addWidget(m_actionsHolder);

    refresh();
}

// Builds the tile, the name with an optional MIME type, and the copy button. The row has no parent
// yet; adding it to the body's layout gives it one.
QWidget* FilePropertiesDialog::buildEntryRow(QWidget* context)
{
    const AppLocalizations& l10n = AppLocalizations::of(context);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new EntryTile(iconFor(m_file), row), 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    // Centred beside the tile, whether or not a MIME type follows the name.
    names->addStretch(1);
    auto* name = new QVSelectableText(visibleText(m_file.name), QVTypography::titleMedium(), kWrapNames,
                                      colorRole(&QVColorsExtension::textPrimaryColor), row);
    name->setObjectName(QStringLiteral("entryName"));
    names->addWidget(name);
    if (m_file.mimeType) {
        auto* mime = new QVSelectableText(visibleText(*m_file.mimeType), QVTypography::bodySmall(),
                                          kWrapNames, colorRole(&QVColorsExtension::textSecondaryColor), row);
        mime->setObjectName(QStringLiteral("entryMimeType"));
        names->addWidget(mime);
    }
    names->addStretch(1);
    layout->addLayout(names, 1);
    QPointer<FilePropertiesDialog> self(this);
    // The path is captured by value and the dialog through a QPointer, so the handler does not
    // depend on the dialog being alive to copy. The clipboard gets the path as it is, while the
    // name on screen goes through visibleText.
    const QString path = m_file.path;
    auto* copy = new QVIconButton(
        QVIconId::contentCopy,
        [self, path] {
            QGuiApplication::clipboard()->setText(path);
            if (self)
                self->showSnackBar(AppLocalizations::of(self).fileProps_pathCopied(), 2000);
        },
        l10n.common_copy(), QVButtonSize::small, QVButtonVariant::ghost, row);
    copy->setObjectName(QStringLiteral("copyPath"));
    layout->addWidget(copy, 0, Qt::AlignTop);
    return row;
}

QWidget* FilePropertiesDialog::buildRows(QWidget* context)
{
    const AppLocalizations& l10n = AppLocalizations::of(context);
    auto* rows = new QWidget;
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // Adds one caption and value pair. In a compact window the caption stands above its value with
    // a gap of 4; otherwise it takes a fixed column of 100 pixels, which lines up the values of
    // all rows. Every value has the object name "value", so it is told apart by the name of its
    // row.
    auto add = [&](const char* name, const QString& label, const QString& value, bool mono) {
        auto* row = new QWidget(rows);
        row->setObjectName(QLatin1String(name));
        QBoxLayout* layout = m_compact ? static_cast<QBoxLayout*>(new QVBoxLayout(row))
                                       : static_cast<QBoxLayout*>(new QHBoxLayout(row));
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(m_compact ? 4 : 0);
        auto* caption = new QVText(label, QVTypography::labelMedium(),
                                   colorRole(&QVColorsExtension::textSecondaryColor), row);
        if (!m_compact)
            caption->setFixedWidth(kLabelColumn);
        layout->addWidget(caption, 0, Qt::AlignTop);
        auto* text = new QVSelectableText(visibleText(value),
                                          mono ? QVTypography::monoSmall() : QVTypography::bodyMedium(),
                                          kWrapNames, colorRole(&QVColorsExtension::textPrimaryColor), row);
        text->setObjectName(QStringLiteral("value"));
        layout->addWidget(text, 1);
        column->addWidget(row);
    };
    add("typeRow", l10n.fileProps_type(), typeText(l10n, m_file), false);
    // A folder gets no size row. The number of items is a separate matter and is shown whenever
    // the caller gave one, even if it is 0.
    if (m_file.type != FileItemType::directory)
        add("sizeRow", l10n.fileProps_size(), sizeText(m_file.size), false);
    if (m_itemCount)
        add("containsRow", l10n.fileProps_contains(), l10n.fileProps_itemsCount(*m_itemCount), false);
    add("locationRow", l10n.fileProps_location(), m_file.parentPath(), true);
    add("modifiedRow", l10n.fileProps_modified(), dateText(m_file.modifiedAt), false);
    return rows;
}

// Makes the badge, the Edit button, the nine boxes and the text line, and stores them in members
// without setting their state. refresh has to run afterwards, as it does at the end of build.
QWidget* FilePropertiesDialog::buildPermissions(QWidget* context)
{
    const AppLocalizations& l10n = AppLocalizations::of(context);
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("permissionsSection"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 16, 0, 0);
    column->setSpacing(0);
    column->addWidget(new QVDivider(section));
    column->addSpacing(16);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(new QVText(l10n.fileProps_permissions(), QVTypography::titleSmall(),
                                  colorRole(&QVColorsExtension::textPrimaryColor), section),
                       1);
    m_badge = new ModeBadge(section);
    heading->addWidget(m_badge);
    m_edit = new QVButton(
        l10n.common_edit(), QVButtonVariant::secondary,
        m_compact ? QVButtonSize::medium : QVButtonSize::small, [this] { startEditing(); }, section);
    m_edit->setObjectName(QStringLiteral("permissionsEdit"));
    heading->addWidget(m_edit);
    column->addLayout(heading);
    column->addSpacing(12);

    auto* matrix = new QGridLayout;
    matrix->setContentsMargins(0, 0, 0, 0);
    matrix->setVerticalSpacing(8);
    // Columns 1.5 : 1 : 1 : 1.
    matrix->setColumnStretch(0, 3);
    for (int c = 1; c <= 3; ++c)
        matrix->setColumnStretch(c, 2);
    const QString headings[] = {l10n.fileProps_read(), l10n.fileProps_write(), l10n.fileProps_execute()};
    for (int c = 0; c < 3; ++c) {
        auto* text = new QVText(headings[c], QVTypography::labelMedium(),
                                colorRole(&QVColorsExtension::textSecondaryColor), section);
        text->setAlignment(Qt::AlignCenter);
        matrix->addWidget(text, 0, c + 1, Qt::AlignCenter);
    }
    const MatrixRow rows[] = {
        {l10n.fileProps_owner(), {u"or", u"ow", u"ox"}},
        {l10n.fileProps_group(), {u"gr", u"gw", u"gx"}},
        {l10n.fileProps_others(), {u"ar", u"aw", u"ax"}},
    };
    for (int r = 0; r < 3; ++r) {
        // Grid row 0 holds the headings and column 0 the labels, so everything else moves by one:
        // r = 1 and c = 2 is the key "gx" in row 2, column 3.
        matrix->addWidget(new QVText(rows[r].label, QVTypography::bodyMedium(),
                                     colorRole(&QVColorsExtension::textPrimaryColor), section),
                          r + 1, 0);
        for (int c = 0; c < 3; ++c) {
            const QString key = QString::fromUtf16(rows[r].keys[size_t(c)]);
            // The box reports through clicked, which setChecked does not emit. With toggled, each
            // setChecked in refresh that changes a box would call togglePermission again.
            auto* box = new QCheckBox(section);
            box->setObjectName(QStringLiteral("perm_") + key);
            // The editor owns the bits: a click asks it and the box shows
            // its answer.
            connect(box, &QCheckBox::clicked, this, [this, key] { togglePermission(key); });
            matrix->addWidget(box, r + 1, c + 1, Qt::AlignCenter);
            m_cells.emplace_back(key, box);
        }
    }
    column->addLayout(matrix);
    column->addSpacing(12);
    m_unixText = new QVText(QString(), QVTypography::monoSmall(),
                            colorRole(&QVColorsExtension::textSecondaryColor), section);
    m_unixText->setObjectName(QStringLiteral("unixText"));
    m_unixText->setAlignment(Qt::AlignCenter);
    column->addWidget(m_unixText);
    return section;
}

// Finds a box by its key, such as "ow"; null for an unknown key or when the entry has no
// permission section.
QCheckBox* FilePropertiesDialog::checkBox(QStringView key) const
{
    for (const auto& [k, box] : m_cells) {
        if (k == key)
            return box;
    }
    return nullptr;
}

// Brings every widget in line with m_editor and is called after each change to it. It sets
// absolute values and adds nothing up, so calling it once too often does no harm.
void FilePropertiesDialog::refresh()
{
    const FilePermissions& bits = m_editor.permissions();
    const int mode = bits.mode();
    for (const auto& [key, box] : m_cells) {
        // A box is checked when its bit is set in the mode: with 0644 the bit 0200 gives a checked
        // box, the bit 0020 an empty one.
        box->setChecked(mode & PermissionEditor::bitOf(key));
        box->setEnabled(m_editor.isEditing());
    }
    if (m_badge)
        m_badge->setText(bits.octalText());
    if (m_unixText)
        m_unixText->setText(bits.toUnixString());
    if (m_edit)
        m_edit->setVisible(m_editor.offersEdit());
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // While a save is running the Apply button says so and is disabled, so it cannot be clicked a
    // second time.
    m_apply->setLabel(m_editor.isSaving() ? l10n.editor_saving() : l10n.fileProps_apply());
    m_apply->setEnabled(!m_editor.isSaving());
    rebuildActions();
    // Sent last, when the widgets already show the new state.
    Q_EMIT stateChanged();
}

// Shows either Cancel and Apply or the single Close button, and makes a new bar only when that
// choice changes.
void FilePropertiesDialog::rebuildActions()
{
    const bool showApply = m_editor.offersApply();
    if (m_actionBar && m_barShowsApply == showApply)
        return;
    // The buttons move back to the holder before the bar is deleted, because a deleted widget
    // takes its children with it. This also matters for the click in progress: Cancel leads here
    // from its own handler and has to outlive the old bar.
    for (QVButton* button : {m_closeButton, m_cancel, m_apply}) {
        button->hide();
        button->setParent(m_actionsHolder);
    }
    delete m_actionBar;
    const QList<QWidget*> actions =
        showApply ? QList<QWidget*>{m_cancel, m_apply} : QList<QWidget*>{m_closeButton};
    auto* bar =
        new QVActionBar(actions, m_compact ? std::optional<int>(48) : std::nullopt, false, m_actionsHolder);
    // setParent hides a widget, and the loop above hid the buttons as well, so those in use have
    // to be shown again.
    for (QWidget* action : actions)
        action->show();
    m_actionsHolder->layout()->addWidget(bar);
    bar->show();
    m_actionBar = bar;
    m_barShowsApply = showApply;
    updateGeometry();
}

void FilePropertiesDialog::startEditing()
{
    m_editor.startEditing();
    refresh();
}

// The click has already flipped the box on screen. refresh sets it to what the editor holds, so a
// toggle the editor did not take is undone there too.
void FilePropertiesDialog::togglePermission(QStringView key)
{
    m_editor.toggle(key);
    refresh();
}

void FilePropertiesDialog::cancelEditing()
{
    m_editor.cancel();
    refresh();
}

// Started from the Apply button, which drops the returned task; a QCoro task begins at once and
// runs on without its handle. The editor is put into its saving state first, and finishSave is
// called once the result is known, if the dialog is still there.
QCoro::Task<void> FilePropertiesDialog::savePermissions()
{
    const std::optional<int> mode = m_editor.beginSave();
    if (!mode)
        co_return;
    // Shows the saving state before the wait begins.
    refresh();
    // Everything after the co_await may run when the dialog has been deleted, so `self` is checked
    // before any member is used again.
    QPointer<FilePropertiesDialog> self(this);
    // The callback may outlive the dialog: keep it alive for the call.
    const ChmodCallback onChmod = m_onChmod;
    bool applied = false;
    std::optional<AppError> failure;
    try {
        applied = co_await onChmod(*mode);
    } catch (...) {
        // A thrown error is kept as a value and reported below, after the check that the dialog
        // still exists.
        failure = AppError::from(std::current_exception());
    }
    // Closed meanwhile (its overlay hides it before deleting it later):
    // nothing to update and nothing to say.
    if (!self || !self->isVisibleTo(self->window()))
        co_return;
    m_editor.finishSave(applied && !failure);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Three outcomes are told apart: an error with its own text, success, and a callback that
    // returned false without an error. Only success counts as applied for finishSave.
    if (failure)
        showSnackBar(l10n.fileProps_error(visibleText(appErrorText(l10n, *failure))), 4000);
    else if (applied)
        showSnackBar(l10n.fileProps_permissionsUpdated(), 4000);
    else
        showSnackBar(l10n.fileProps_permissionsFailed(), 4000);
    refresh();
}

// Without a SnackBarHost around the dialog the message is dropped silently.
void FilePropertiesDialog::showSnackBar(const QString& text, int ms)
{
    if (SnackBarHost* bars = SnackBarHost::of(this)) {
        SnackBar bar;
        bar.message = text;
        bar.duration = std::chrono::milliseconds(ms);
        bars->showSnackBar(std::move(bar));
    }
}

// Replaces QWidget::close for callers of this class: the overlay host does the closing, and
// without a host nothing happens.
void FilePropertiesDialog::close()
{
    if (OverlayHost* host = OverlayHost::of(this))
        host->close(this);
}

// Adds up the parts by hand, since the scroll area's hint is ignored. The 16 and 24 are the
// spacings that build puts below the header and below the scroll area, so they have to change
// together. Wide, the inner width is 450 - 2 * 24 = 402, and in a window 800 high the dialog stops
// at 800 - 2 * 24 = 752.
QSize FilePropertiesDialog::sizeHint() const
{
    const int inner = m_width - 2 * m_padding;
    // Long names wrap, so the height depends on the width. A layout that can work this out is
    // asked for its height at the inner width; otherwise the plain size hint is used.
    auto heightAt = [inner](const QWidget* w) {
        if (w->layout() && w->layout()->hasHeightForWidth())
            return w->layout()->totalHeightForWidth(inner);
        return w->sizeHint().height();
    };
    int height = 2 * m_padding + heightAt(m_header) + 16 + heightAt(m_body) + 24;
    if (m_actionBar)
        height += m_actionBar->heightForWidth(inner);
    const int maxHeight = m_windowSize.height() - 2 * (m_compact ? kCompactEdge : kWideInsetV);
    return {m_width, std::min(height, maxHeight)};
}

bool FilePropertiesDialog::event(QEvent* event)
{
    // The buttons row changes height (wrapping on a narrow window): re-centre.
    if (event->type() == QEvent::LayoutRequest)
        OverlayHost::recentre(this);
    return QWidget::event(event);
}

void FilePropertiesDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintDialogCard(p, rect(), QVColorsExtension::of(this), true);
}

// `parent` serves to find the overlay host and as the dialog's context for window size and
// translations. Without a parent or a host the task finishes at once and no dialog is made.
QCoro::Task<void> showFilePropertiesDialog(QWidget* parent, FileItemModel file, std::optional<int> itemCount,
                                           FilePropertiesDialog::ChmodCallback onChmod)
{
    OverlayHost* host = parent ? OverlayHost::of(parent) : nullptr;
    if (!host)
        co_return;
    FilePropertiesDialog::Params params{std::move(file), itemCount, std::move(onChmod)};
    co_await host->show(new FilePropertiesDialog(std::move(params), parent));
}

} // namespace quorvanth
