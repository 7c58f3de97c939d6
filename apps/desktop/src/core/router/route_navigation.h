#pragma once

#include <QString>

namespace quorvanth {

class Router;

// Navigation shared by the route wrappers.

// Goes to `location`, replacing the whole page stack; it never pushes, so
// the back history does not grow with every hop between screens.
void goOrPush(Router& router, const QString& location);

// Closes the current page when there is one below it, else goes to `location`.
void popOr(Router& router, const QString& fallbackLocation);

// Opens the browser of a server just saved, without the query, so it
// connects at once.
void openServerAfterSetup(Router& router, const QString& serverId);

} // namespace quorvanth
