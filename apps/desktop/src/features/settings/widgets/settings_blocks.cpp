/*
 * Builds the settings page's rows and controls from Qt layouts and keeps user choices apart from
 * values pushed in by the owner. A press or pick goes out through the callback given to the
 * constructor, while setValue changes only what is shown and calls nothing back, so an owner can
 * answer a callback with setValue without starting a loop. The number and theme controls change
 * their display only on that answer; a combo box has already moved by then. SettingsRow also moves
 * its control between two grid cells as the window width changes.
 */
#include "features/settings/widgets/settings_blocks.h"

#include "core/layout/adaptive_context.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_typography.h"
#include "features/settings/models/settings_fields.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_card.h"
#include "shared/widgets/qv_glyph.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_text.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quorvanth {

namespace {

// Its width is left to the layout, and the color is looked up at each paint instead of being
// stored.
class IndentedDivider : public QWidget
{
public:
    IndentedDivider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The 16 pixels match the side margins of SettingsRow, so the line starts where the row's
        // texts do: a divider 400 pixels wide paints 368 of them from x = 16.
        QPainter(this).fillRect(rect().adjusted(16, 0, -16, 0), QVColorsExtension::of(this).borderColor());
    }
};

// The length is passed along because a string_view need not end in a null character.
QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Selects the combo entry holding `value` without reporting it as a choice.
void selectData(QComboBox* combo, const QString& value, bool& applying)
{
    // The activated handlers test this flag and drop anything that reaches them while the index is
    // being set.
    applying = true;
    // findData gives -1 for a value that has no entry, and index -1 leaves the combo with nothing
    // selected.
    combo->setCurrentIndex(combo->findData(value));
    applying = false;
}

} // namespace

QString choiceText(const SettingChoice& choice, const AppLocalizations& l10n)
{
    // The label is a pointer to a member function of AppLocalizations; when it is null the choice
    // has no translation, and its own name or, failing that, the raw value is used.
    if (choice.label)
        return (l10n.*choice.label)();
    return fromUtf8(choice.ownName.empty() ? choice.value : choice.ownName);
}

void wrapLines(QVText* text)
{
    text->setWordWrap(true);
    // sizePolicy() returns a copy, so the change takes effect only once it is set back; the
    // horizontal policy stays as it was.
    QSizePolicy policy = text->sizePolicy();
    policy.setVerticalPolicy(QSizePolicy::Preferred);
    text->setSizePolicy(policy);
}

// ---- section ------------------------------------------------------------------------

SettingsSection::SettingsSection(const QString& title, QVIconId icon, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(new QVGlyph(icon, 20, colorRole(&QVColorsExtension::accentColor)));
    m_title =
        new QVText(title, QVTypography::headlineSmall(), colorRole(&QVColorsExtension::textPrimaryColor));
    heading->addWidget(m_title, 1);
    column->addLayout(heading);
    // The card gets one inner widget whose layout is kept in m_rows, so rows can be appended after
    // construction. The card pads only top and bottom; rows and dividers bring their own side
    // margins.
    auto* rows = new QWidget;
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    column->addWidget(new QVCard(rows, QVCardVariant::outlined, QMargins(0, 4, 0, 4)));
}

// Rows appear in the order of the calls. The layout gives the row a parent, so Qt deletes it with
// that parent.
void SettingsSection::addRow(QWidget* row)
{
    m_rows->addWidget(row);
}

void SettingsSection::addDivider()
{
    m_rows->addWidget(new IndentedDivider);
}

QString SettingsSection::title() const
{
    return m_title->text();
}

// ---- row ------------------------------------------------------------------------------

SettingsRow::SettingsRow(const QString& title, const QString& description, QWidget* control,
                         bool inlineControl, std::optional<QColor> titleColor, QWidget* parent)
    : QWidget(parent), m_control(control), m_inline(inlineControl)
{
    auto* texts = new QWidget;
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // A color role is a function from the theme to a color. A given titleColor becomes a role that
    // ignores the theme and holds its own copy, as the parameter is gone once the constructor
    // returns.
    QVText::ColorRole titleRole = colorRole(&QVColorsExtension::textPrimaryColor);
    if (titleColor)
        titleRole = [color = *titleColor](const QVColorsExtension&) { return color; };
    auto* titleText = new QVText(title, QVTypography::titleMedium(), titleRole);
    wrapLines(titleText);
    column->addWidget(titleText);
    m_description =
        new QVText(description, QVTypography::bodySmall(), colorRole(&QVColorsExtension::textSecondaryColor));
    wrapLines(m_description);
    column->addWidget(m_description);

    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(16, 12, 16, 12);
    m_grid->setHorizontalSpacing(16);
    m_grid->setVerticalSpacing(8);
    m_grid->addWidget(texts, 0, 0);
    if (m_control)
        m_grid->addWidget(m_control, 0, 1, Qt::AlignRight | Qt::AlignVCenter);
    // The texts take all the spare width, which keeps the control at the right edge.
    m_grid->setColumnStretch(0, 1);
}

void SettingsRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void SettingsRow::arrange()
{
    const bool below = m_control && !m_inline && AdaptiveContext::isCompact(*this);
    // Moves the control only when the side changes, not on each resize. Without a control `below`
    // stays false like the initial m_below, so the code after this never meets a null m_control.
    if (below == m_below)
        return;
    m_below = below;
    // This takes the control out of its cell only; its parent stays, and one of the branches below
    // adds it again.
    m_grid->removeWidget(m_control);
    if (below && m_fullWidthBelow) {
        // The policy is saved before it is widened, so that going back to the right side can
        // restore it. The control spans both columns with no alignment, since an alignment would
        // hold it at its preferred width.
        m_controlPolicy = m_control->sizePolicy();
        m_control->setSizePolicy(QSizePolicy::Expanding, m_controlPolicy.verticalPolicy());
        m_grid->addWidget(m_control, 1, 0, 1, 2);
    } else if (below) {
        m_grid->addWidget(m_control, 1, 0, 1, 2, Qt::AlignLeft);
    } else {
        if (m_fullWidthBelow)
            m_control->setSizePolicy(m_controlPolicy);
        m_grid->addWidget(m_control, 0, 1, Qt::AlignRight | Qt::AlignVCenter);
    }
}

void SettingsRow::setFullWidthBelow(bool fullWidth)
{
    // Only recorded here: arrange() reads it at the next change of side. The policy is copied as
    // well, so a call made while the control is already below still leaves the right one to
    // restore.
    m_fullWidthBelow = fullWidth;
    m_controlPolicy = m_control ? m_control->sizePolicy() : QSizePolicy();
}

// ---- toggle -------------------------------------------------------------------------

SettingsToggle::SettingsToggle(const QString& title, const QString& description,
                               std::function<void(bool)> onChanged, QWidget* parent)
    : SettingsRow(title, description, new SettingsSwitch, true, std::nullopt, parent)
{
    // The cast holds because the constructor above passed a new SettingsSwitch as the row's
    // control.
    m_switch = static_cast<SettingsSwitch*>(control());
    // `clicked` is the user's press only, never setValue below.
    connect(m_switch, &QAbstractButton::clicked, this, [onChanged = std::move(onChanged)](bool checked) {
        if (onChanged)
            onChanged(checked);
    });
}

void SettingsToggle::setValue(bool value)
{
    m_switch->setChecked(value);
}

// ---- number selector ---------------------------------------------------------------

NumberSelector::NumberSelector(const IntRange& range, std::function<void(int)> onChanged, QWidget* parent)
    : QWidget(parent), m_minimum(range.min), m_maximum(range.max), m_step(range.step),
      m_onChanged(std::move(onChanged))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // A press leaves m_value alone: at 3 with step 1, minus reports 2 and the text stays 3 until
    // setValue(2).
    m_minus = new QVIconButton(
        QVIconId::remove, [this] { m_onChanged(m_value - m_step); }, QString(), QVButtonSize::small);
    m_minus->setObjectName(QStringLiteral("minusButton"));
    m_text =
        new QVText(QString(), QVTypography::titleMedium(), colorRole(&QVColorsExtension::textPrimaryColor));
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setMinimumWidth(40);
    m_plus = new QVIconButton(
        QVIconId::add, [this] { m_onChanged(m_value + m_step); }, QString(), QVButtonSize::small);
    m_plus->setObjectName(QStringLiteral("plusButton"));
    row->addWidget(m_minus);
    row->addWidget(m_text);
    row->addWidget(m_plus);
    // Comes last because setValue uses the text and both buttons.
    setValue(m_minimum);
}

void NumberSelector::setValue(int value)
{
    m_value = value;
    m_text->setText(QString::number(value));
    // A value outside the range is shown as it is, with only the button leading back enabled: for
    // 1 to 10, a value of 12 disables plus and keeps minus.
    m_minus->setEnabled(value > m_minimum);
    m_plus->setEnabled(value < m_maximum);
}

QString NumberSelector::shownText() const
{
    return m_text->text();
}

// ---- drop-down lists ----------------------------------------------------------------

DropdownSelector::DropdownSelector(QList<Entry> entries, std::function<void(const QString&)> onChanged,
                                   QWidget* parent)
    : QWidget(parent), m_entries(std::move(entries))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_combo = new QComboBox;
    m_combo->setMinimumWidth(140);
    // The stored value travels as item data, which is what gets searched and reported, so the
    // display text is free to differ by language.
    for (const Entry& e : m_entries)
        m_combo->addItem(e.second.isEmpty() ? e.first : e.second, e.first);
    row->addWidget(m_combo);
    // `activated` also fires when the user picks the current entry again, so the callback can
    // receive an unchanged value.
    connect(m_combo, &QComboBox::activated, this, [this, onChanged = std::move(onChanged)](int index) {
        if (!m_applying && onChanged && index >= 0)
            onChanged(m_combo->itemData(index).toString());
    });
}

QList<DropdownSelector::Entry> DropdownSelector::entriesOf(std::span<const SettingChoice> choices,
                                                           const AppLocalizations& l10n)
{
    QList<Entry> entries;
    for (const SettingChoice& choice : choices) {
        // A choice without a label gets an empty display text, which the constructor replaces with
        // the value itself.
        entries.append({fromUtf8(choice.value), choice.label ? choiceText(choice, l10n) : QString()});
    }
    return entries;
}

void DropdownSelector::setValue(const QString& value)
{
    // Only the store's own values are entries; anything else is shown as it
    // is rather than as a different choice.
    for (int i = m_combo->count() - 1; i >= int(m_entries.size()); --i)
        m_combo->removeItem(i);
    // The loop above has dropped the extra entry of an earlier call, so with three entries two
    // unknown values in a row leave four items, not five.
    if (m_combo->findData(value) < 0)
        m_combo->addItem(value, value);
    selectData(m_combo, value, m_applying);
}

ThemeModeSelector::ThemeModeSelector(std::function<void(AppThemeMode)> onChanged, QWidget* parent)
    : QWidget(parent), m_onChanged(std::move(onChanged))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (std::size_t i = 0; i < settings::themeMode.choices.size(); ++i) {
        // The position in the choices is taken as the enum value, here as in segment() and
        // apply(), so both must keep the same order.
        const auto mode = static_cast<AppThemeMode>(i);
        auto* segment = new QVButton(QString(), QVButtonVariant::ghost, QVButtonSize::small, [this, mode] {
            // Pressing the selected segment reports nothing; m_mode changes only in setValue.
            if (mode != m_mode && m_onChanged)
                m_onChanged(mode);
        });
        segment->setObjectName(QStringLiteral("theme_") + enumName(mode));
        m_segments << segment;
        row->addWidget(segment);
    }
    apply();
}

void ThemeModeSelector::setValue(AppThemeMode mode)
{
    m_mode = mode;
    apply();
}

QVButton* ThemeModeSelector::segment(AppThemeMode mode) const
{
    // A mode without a segment gives a null pointer.
    return m_segments.value(int(mode));
}

// Sets every segment's label and variant anew, so the previously selected one falls back to ghost
// without being tracked.
void ThemeModeSelector::apply()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    for (int i = 0; i < m_segments.size(); ++i) {
        QVButton* segment = m_segments[i];
        segment->setLabel(choiceText(settings::themeMode.choices[std::size_t(i)], l10n));
        segment->setVariant(i == int(m_mode) ? QVButtonVariant::primary : QVButtonVariant::ghost);
    }
}

QList<QPair<QString, QString>> LanguageSelector::entries(const QString& systemLabel)
{
    // The names are the languages' own, the same in every interface language.
    QList<QPair<QString, QString>> entries{{QString(), systemLabel}};
    for (const SettingChoice& language : settings::locale.choices) {
        entries.append({fromUtf8(language.value), fromUtf8(language.ownName)});
    }
    return entries;
}

LanguageSelector::LanguageSelector(const QString& systemLabel,
                                   std::function<void(std::optional<QString>)> onChanged, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_combo = new QComboBox;
    m_combo->setMinimumWidth(140);
    for (const auto& [code, name] : entries(systemLabel))
        m_combo->addItem(name, code);
    row->addWidget(m_combo);
    connect(m_combo, &QComboBox::activated, this, [this, onChanged = std::move(onChanged)](int index) {
        if (m_applying || !onChanged || index < 0)
            return;
        const QString code = m_combo->itemData(index).toString();
        // The empty code of the System entry leaves as no value; setValue maps it back the same
        // way.
        onChanged(code.isEmpty() ? std::nullopt : std::optional(code));
    });
}

void LanguageSelector::setValue(const std::optional<QString>& code)
{
    selectData(m_combo, code.value_or(QString()), m_applying);
}

} // namespace quorvanth
