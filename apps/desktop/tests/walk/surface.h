#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace quorvanth::testing::walk {

// A page, dialog, full-screen page or menu the walker walks, with the way
// back to it: the surface it opened from and the control that opened it.
struct Surface
{
    QString name;
    // The route's pages while this surface is up.
    QStringList pages;
    // 0 for a page; n for the n-th dialog, page or menu above it.
    int layerIndex = 0;
    QPointer<QWidget> layer;
    std::shared_ptr<Surface> parent;
    QString openerId;
};

} // namespace quorvanth::testing::walk
