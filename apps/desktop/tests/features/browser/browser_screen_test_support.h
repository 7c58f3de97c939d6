#pragma once

// What the tests of the desktop and the compact browser screen share: callbacks
// that write one line each to a call log, and the wait for posted work.

#include "features/browser/models/qv_file_item_data.h"
#include "shared/widgets/qv_button.h"

#include <QCoreApplication>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace quorvanth::testing {

inline std::function<void()> logTo(QStringList& calls, const char* what)
{
    return [&calls, what] { calls << QString::fromLatin1(what); };
}

inline std::function<void(const QString&)> logIdTo(QStringList& calls, const char* what)
{
    return [&calls, what](const QString& id) { calls << QString::fromLatin1(what) + ' ' + id; };
}

inline std::function<void(const QVFileItemData&)> logEntryTo(QStringList& calls, const char* what)
{
    return [&calls, what](const QVFileItemData& e) { calls << QString::fromLatin1(what) + ' ' + e.name; };
}

// Runs what the last step posted, deferred deletes included.
inline void settleEvents()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The button labelled label inside in, or null.
inline QVButton* buttonLabelled(const QWidget* in, const QString& label)
{
    for (QVButton* b : in->findChildren<QVButton*>()) {
        if (b->label() == label)
            return b;
    }
    return nullptr;
}

} // namespace quorvanth::testing
