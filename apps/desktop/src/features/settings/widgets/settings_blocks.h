#pragma once

#include "core/theme/qv_icons.h"
#include "features/settings/models/setting.h"
#include "features/settings/models/settings_model.h"
#include "shared/widgets/qv_switch.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QPair>
#include <QWidget>

#include <functional>
#include <optional>
#include <span>

class QComboBox;
class QGridLayout;
class QVBoxLayout;

namespace quorvanth {

class AppLocalizations;
class QVButton;
class QVIconButton;
class QVText;

// How a control shows one of a setting's values.
QString choiceText(const SettingChoice& choice, const AppLocalizations& l10n);

// Wraps `text` onto as many lines as it needs; a fixed vertical policy would
// keep it at one line inside box layouts.
void wrapLines(QVText* text);

// The pieces the settings page is made of. Each shows a value it is given
// and reports changes through a callback; none keeps a setting of its own.

// A heading (accent icon, title) above an outlined card that stacks rows.
class SettingsSection : public QWidget
{
    Q_OBJECT
public:
    SettingsSection(const QString& title, QVIconId icon, QWidget* parent = nullptr);
    void addRow(QWidget* row);
    // A thin line between two rows, indented on both sides.
    void addDivider();
    QString title() const;

private:
    QVText* m_title;
    QVBoxLayout* m_rows;
};

// Title over description, the control on the right. In a compact window a
// row that is not `inlineControl` puts its control under the texts.
class SettingsRow : public QWidget
{
    Q_OBJECT
public:
    SettingsRow(const QString& title, const QString& description, QWidget* control, bool inlineControl,
                std::optional<QColor> titleColor = std::nullopt, QWidget* parent = nullptr);
    QWidget* control() const { return m_control; }
    QVText* descriptionText() const { return m_description; }
    bool controlBelow() const { return m_below; }
    // Under the texts the control takes the row's whole width (a button).
    void setFullWidthBelow(bool fullWidth);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();

    QWidget* m_control;
    QVText* m_description;
    QGridLayout* m_grid;
    bool m_inline;
    bool m_below = false;
    bool m_fullWidthBelow = false;
    QSizePolicy m_controlPolicy;
};

// The rows' on/off switch is the app's one.
using SettingsSwitch = QVSwitch;

// A switch row: shows `value`, calls `onChanged` with the new value.
class SettingsToggle : public SettingsRow
{
    Q_OBJECT
public:
    SettingsToggle(const QString& title, const QString& description, std::function<void(bool)> onChanged,
                   QWidget* parent = nullptr);
    void setValue(bool value);
    SettingsSwitch* toggle() const { return m_switch; }

private:
    SettingsSwitch* m_switch;
};

// Minus, the value, plus, over a setting's range. A press reports value ∓
// step; the selector does not clamp, it only disables a button at its bound.
class NumberSelector : public QWidget
{
    Q_OBJECT
public:
    NumberSelector(const IntRange& range, std::function<void(int)> onChanged, QWidget* parent = nullptr);
    void setValue(int value);
    int value() const { return m_value; }
    QVIconButton* minusButton() const { return m_minus; }
    QVIconButton* plusButton() const { return m_plus; }
    QString shownText() const;

private:
    int m_value = 0;
    int m_minimum;
    int m_maximum;
    int m_step;
    std::function<void(int)> m_onChanged;
    QVIconButton* m_minus;
    QVText* m_text;
    QVIconButton* m_plus;
};

// A drop-down list of values, each shown by its display text (or itself).
// A stored value that is not an entry shows as an extra entry of its own.
class DropdownSelector : public QWidget
{
    Q_OBJECT
public:
    using Entry = QPair<QString, QString>; // value, display text
    DropdownSelector(QList<Entry> entries, std::function<void(const QString&)> onChanged,
                     QWidget* parent = nullptr);
    // The entries of a setting's choices, shown in the interface language.
    static QList<Entry> entriesOf(std::span<const SettingChoice> choices, const AppLocalizations& l10n);
    void setValue(const QString& value);
    QComboBox* comboBox() const { return m_combo; }

private:
    QList<Entry> m_entries;
    QComboBox* m_combo;
    bool m_applying = false;
};

// System / Light / Dark, exactly one selected.
class ThemeModeSelector : public QWidget
{
    Q_OBJECT
public:
    explicit ThemeModeSelector(std::function<void(AppThemeMode)> onChanged, QWidget* parent = nullptr);
    void setValue(AppThemeMode mode);
    QVButton* segment(AppThemeMode mode) const;
    AppThemeMode value() const { return m_mode; }

private:
    void apply();

    AppThemeMode m_mode = AppThemeMode::system;
    std::function<void(AppThemeMode)> m_onChanged;
    QList<QVButton*> m_segments;
};

// The interface languages: System (no code) and the language setting's choices.
class LanguageSelector : public QWidget
{
    Q_OBJECT
public:
    // Code ("" for System) and name, in the list's order.
    static QList<QPair<QString, QString>> entries(const QString& systemLabel);

    LanguageSelector(const QString& systemLabel, std::function<void(std::optional<QString>)> onChanged,
                     QWidget* parent = nullptr);
    void setValue(const std::optional<QString>& code);
    QComboBox* comboBox() const { return m_combo; }

private:
    QComboBox* m_combo;
    bool m_applying = false;
};

} // namespace quorvanth
