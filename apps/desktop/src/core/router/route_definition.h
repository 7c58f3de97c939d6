#pragma once

#include "core/router/page_transition.h"
#include "core/router/route_match.h"

#include <QList>
#include <QString>

#include <functional>

class QWidget;

namespace quorvanth {

// Builds a page; the router view takes ownership of the returned widget.
using PageBuilder = std::function<QWidget*(const RouteMatch& match)>;
// Builds the page shown for a location the router cannot serve, given the
// router's error text.
using ErrorPageBuilder = std::function<QWidget*(const QString& error)>;

// One entry of the route table. `path` is a pattern of '/'-separated
// segments, a segment starting with ':' capturing a parameter; top-level
// paths start with '/', a child's path is relative to its parent
// ("add", ":id/edit"). A child's page opens above its parent's page.
struct RouteDefinition
{
    QString path;
    QString name;
    PageBuilder builder;
    PageTransition transition = PageTransition::fade;
    QList<RouteDefinition> children;
};

} // namespace quorvanth
