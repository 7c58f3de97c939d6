#pragma once

#include "shared/widgets/qv_text.h"

namespace quorvanth {

// Wraps `text` and lets a column give it the height of all its lines: a
// fixed vertical policy would cap it at one line inside box layouts.
inline QVText* wrappedText(QVText* text)
{
    text->setWordWrap(true);
    QSizePolicy policy = text->sizePolicy();
    policy.setVerticalPolicy(QSizePolicy::Preferred);
    text->setSizePolicy(policy);
    return text;
}

} // namespace quorvanth
