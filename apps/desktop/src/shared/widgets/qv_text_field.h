#pragma once

#include "core/theme/qv_icons.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;

namespace quorvanth {

class QVIconButton;
class QVInputBox;
class QVText;
struct QVTextStyle;

// A labelled one-line input: the label above, the decorated field below,
// an error line under it after a failed validation. The QLineEdit is the
// text controller; callers reach it through lineEdit().
class QVTextField : public QWidget
{
    Q_OBJECT
public:
    using Validator = std::function<std::optional<QString>(const QString&)>;

    struct Options
    {
        QString label;
        QString hint;
        std::optional<QVIconId> prefixIcon;
        QWidget* suffix = nullptr; // placed inside the trailing edge; ownership taken
        bool obscureText = false;
        bool readOnly = false;
        Validator validator;
        std::function<void()> onTap;
        bool autocorrect = true;
        bool enableSuggestions = true;
        Qt::InputMethodHints inputMethodHints = Qt::ImhNone;
    };

    explicit QVTextField(Options options, QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return m_edit; }
    QString text() const;
    void setText(const QString& text);
    void setLabel(const QString& label);
    void setHint(const QString& hint);
    void setLabelStyle(const QVTextStyle& style);

    // Runs the validator as a surrounding form would; shows its message.
    bool validate();
    void setErrorText(const std::optional<QString>& error);
    std::optional<QString> errorText() const { return m_error; }
    bool isObscured() const { return m_obscured; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void toggleObscured();

    Options m_options;
    QVText* m_label;
    QLineEdit* m_edit;
    QVInputBox* m_box;
    QVText* m_errorLine;
    QWidget* m_errorRow;
    QVIconButton* m_eye = nullptr;
    std::optional<QString> m_error;
    bool m_obscured;
};

} // namespace quorvanth
