#pragma once

#include <QCoro/QCoroTask>

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace quorvanth {

// Asks for one line of text, checked by a validator whose message shows
// under the field until the text changes.
class QVInputDialog
{
public:
    using Validator = std::function<std::optional<QString>(const QString&)>;

    struct Options
    {
        QString title;
        QString label;
        QString hint;
        QString confirmLabel;
        Validator validator; // always given
        QString initialValue;
        std::optional<QString> message;
        bool obscureText = false;
    };

    // The accepted text exactly as typed (not trimmed), or nothing when the
    // user cancelled or dismissed the dialog.
    static QCoro::Task<std::optional<QString>> show(QWidget* context, Options options);
};

} // namespace quorvanth
