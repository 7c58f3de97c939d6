/*
 * Builds a labelled input from smaller widgets and keeps their looks in step with its own state.
 * The constructor stacks the label, the input box and a hidden error row, adding icons as the
 * options ask. After that, validate() passes the current text to the validator and hands the
 * result to setErrorText(), the one place that updates the stored error, the message and the box
 * together. Taps are seen through an event filter on the inner QLineEdit.
 */
#include "shared/widgets/qv_text_field.h"

#include "core/theme/qv_typography.h"
#include "shared/widgets/qv_glyph.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_input_box.h"
#include "shared/widgets/qv_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace quorvanth {

// The options are moved into m_options, which is declared before m_obscured and so is ready to
// initialise it. The body must read m_options, not the moved-from parameter.
QVTextField::QVTextField(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)), m_obscured(m_options.obscureText)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_label = new QVText(
        m_options.label, QVTypography::labelMedium(),
        [](const QVColorsExtension& c) { return c.textSecondaryColor(); }, this);
    column->addWidget(m_label);
    column->addSpacing(8);

    m_edit = new QLineEdit(this);
    m_edit->setFont(QVTypography::bodyMedium().font());
    m_edit->setPlaceholderText(m_options.hint);
    m_edit->setReadOnly(m_options.readOnly);
    m_edit->setFixedHeight(QVTypography::bodyMedium().lineHeight());
    Qt::InputMethodHints hints = m_options.inputMethodHints | Qt::ImhNoAutoUppercase;
    // Both options lead to the same hint, so switching off either one stops predictive text.
    if (!m_options.autocorrect || !m_options.enableSuggestions)
        hints |= Qt::ImhNoPredictiveText;
    if (m_options.obscureText)
        hints |= Qt::ImhSensitiveData | Qt::ImhHiddenText;
    m_edit->setInputMethodHints(hints);
    m_edit->setEchoMode(m_obscured ? QLineEdit::Password : QLineEdit::Normal);
    // Mouse events on the input go to the QLineEdit and not to this widget, so onTap depends on
    // this filter.
    m_edit->installEventFilter(this);

    m_box = new QVInputBox(m_edit, this);
    if (m_options.prefixIcon)
        m_box->row()->insertWidget(0, new QVGlyph(
                                          *m_options.prefixIcon, 20,
                                          [](const QVColorsExtension& c) { return c.textSecondaryColor(); },
                                          m_box));
    if (m_options.suffix) {
        // From here the box owns the suffix and deletes it with itself.
        m_options.suffix->setParent(m_box);
        m_box->row()->addWidget(m_options.suffix);
    }
    if (m_options.obscureText) {
        m_eye = new QVIconButton(
            QVIconId::visibilityOutlined, [this] { toggleObscured(); }, {}, QVButtonSize::small,
            QVButtonVariant::ghost, m_box);
        m_eye->setGlyphSize(20);
        // A click on the eye leaves the focus, and so the typing, in the input.
        m_eye->setFocusPolicy(Qt::NoFocus);
        m_box->row()->addWidget(m_eye);
    }
    // A field with icons is as tall as a comfortable tap target.
    if (m_options.prefixIcon || m_options.suffix || m_eye)
        m_box->setMinimumHeight(48);
    column->addWidget(m_box);

    // Created without a parent; adding it to the error row's layout below gives it one.
    m_errorLine = new QVText(QString(), QVTypography::labelSmall(),
                             [](const QVColorsExtension& c) { return c.errorColor(); });
    m_errorLine->setWordWrap(true);
    m_errorRow = new QWidget(this);
    auto* errorLayout = new QHBoxLayout(m_errorRow);
    errorLayout->setContentsMargins(12, 6, 12, 0);
    errorLayout->addWidget(m_errorLine);
    column->addWidget(m_errorRow);
    // A hidden row takes no space in the column until there is an error.
    m_errorRow->hide();
    // Giving the focus to the field puts it in the input.
    setFocusProxy(m_edit);
}

QString QVTextField::text() const
{
    return m_edit->text();
}

void QVTextField::setText(const QString& text)
{
    m_edit->setText(text);
}

void QVTextField::setLabel(const QString& label)
{
    m_label->setText(label);
}

void QVTextField::setHint(const QString& hint)
{
    m_edit->setPlaceholderText(hint);
}

void QVTextField::setLabelStyle(const QVTextStyle& style)
{
    m_label->setTextStyle(style);
}

bool QVTextField::validate()
{
    // Without a validator any text is valid, and an earlier error is cleared.
    const std::optional<QString> error = m_options.validator ? m_options.validator(text()) : std::nullopt;
    setErrorText(error);
    return !error;
}

// Having a value is what marks an error: an empty string still shows the row, while nullopt hides
// it and clears the message.
void QVTextField::setErrorText(const std::optional<QString>& error)
{
    m_error = error;
    m_errorLine->setText(error.value_or(QString()));
    m_errorRow->setVisible(error.has_value());
    m_box->setHasError(error.has_value());
}

// Called by the eye button, so m_eye exists whenever this runs.
void QVTextField::toggleObscured()
{
    m_obscured = !m_obscured;
    m_edit->setEchoMode(m_obscured ? QLineEdit::Password : QLineEdit::Normal);
    m_eye->setIconId(m_obscured ? QVIconId::visibilityOutlined : QVIconId::visibilityOffOutlined);
}

bool QVTextField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && event->type() == QEvent::MouseButtonRelease && m_options.onTap)
        m_options.onTap();
    // The release is passed on after onTap, so the input still handles it.
    return QWidget::eventFilter(watched, event);
}

} // namespace quorvanth
