#pragma once

#include "shared/widgets/qv_text_field.h"

namespace quorvanth {

// A text field for secrets: padlock prefix, hidden text with the eye
// toggle, no typing aids.
class QVPasswordField : public QVTextField
{
    Q_OBJECT
public:
    QVPasswordField(const QString& label, const QString& hint = {}, QWidget* parent = nullptr);
};

} // namespace quorvanth
