#pragma once

// QScintilla's headers use Qt's `signals` and `slots` keywords, which this
// code base turns off (QT_NO_KEYWORDS): include them only through here.
#define signals Q_SIGNALS
#define slots Q_SLOTS
#include <Qsci/qscilexer.h>
#include <Qsci/qsciscintilla.h>
#undef signals
#undef slots
