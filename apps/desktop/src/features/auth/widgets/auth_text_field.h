#pragma once

#include "shared/widgets/qv_text_field.h"

namespace quorvanth {

// A labelled field of the account forms. Password fields (obscureText) hide
// their text behind the eye toggle and never autocorrect or suggest, also
// while shown. Enter calls onSubmitted; the form validates only on submit.
class AuthTextField : public QVTextField
{
    Q_OBJECT
public:
    struct Setup
    {
        QString label;
        QString hint;
        QVIconId icon = QVIconId::info;
        bool obscureText = false;
        Qt::InputMethodHints inputHints = Qt::ImhNone;
        bool autocorrect = false;
        Validator validator;
        std::function<void(const QString&)> onChanged;
        std::function<void()> onSubmitted;
    };

    explicit AuthTextField(Setup setup, QWidget* parent = nullptr);
};

// Validates every field (all show their messages) and answers whether all
// passed; the first invalid field takes the focus.
bool validateAuthForm(std::initializer_list<QVTextField*> fields);

} // namespace quorvanth
