/*
 * Keeps the page stack and changes it through navigations. go(), push() and refresh() lead to
 * start(), which records the request under a new generation and runs navigate(), a coroutine that
 * follows redirects, matches the final location and hands the pages to show(). setPages() is where
 * the stack is replaced and the signals go out. After each wait for a redirect, a generation that
 * has moved on ends the older navigation without effect.
 */
#include "core/router/router.h"

#include "core/errors/exception_text.h"

#include <QPointer>

#include <exception>

namespace quorvanth {

Router::Router(RouterConfig config, QObject* parent)
    : QObject(parent), m_table(std::move(config.routes)),
      m_errorPageBuilder(std::move(config.errorPageBuilder)), m_redirect(std::move(config.redirect)),
      m_redirectLimit(config.redirectLimit)
{
    // Without a redirect this completes before the constructor returns, so its signals reach no
    // listener and a view must read pages() itself.
    go(config.initialLocation);
}

Router::~Router() = default;

void Router::go(const QString& location)
{
    start({Kind::go, location});
}

void Router::push(const QString& location)
{
    start({Kind::push, location});
}

void Router::pop()
{
    if (!canPop())
        return;
    // A navigation still waiting for its redirect is older than this pop.
    ++m_generation;
    // Left set, it would make refresh() below restart the navigation this pop overrides.
    m_pending.reset();
    QList<RoutePage> pages = m_pages;
    pages.removeLast();
    setPages(std::move(pages));
    refresh();
}

void Router::refresh()
{
    if (m_pending) {
        start(*m_pending);
        return;
    }
    if (m_pages.isEmpty())
        return;
    start({Kind::refresh, currentLocation().toString()});
}

RouteLocation Router::currentLocation() const
{
    return m_pages.isEmpty() ? RouteLocation() : m_pages.constLast().match.location;
}

QString Router::noRouteError(const RouteLocation& location)
{
    return QStringLiteral("no routes for location: %1").arg(location.toString());
}

void Router::start(Request request)
{
    // Set before navigate(), which can finish within the call and clear it again.
    m_pending = request;
    // The task is not kept: it ends by itself, and a newer generation makes
    // its late answer a no-op.
    navigate(std::move(request), ++m_generation);
}

QCoro::Task<> Router::navigate(Request request, quint64 generation)
{
    QPointer<Router> self(this);
    // Copied so the redirect outlives a router destroyed while it is pending.
    const RedirectFunction redirect = m_redirect;
    const int limit = m_redirectLimit;

    RouteLocation location = RouteLocation::parse(request.location);
    QStringList chain{location.toString()};
    bool redirected = false;
    while (redirect) {
        std::optional<QString> target;
        std::optional<QString> failure;
        try {
            target = co_await redirect(location);
        } catch (...) {
            // Held until the check below, so the failure of an outdated navigation is dropped like
            // its answer.
            failure = exceptionText(std::current_exception());
        }
        if (!self || self->m_generation != generation)
            co_return;
        if (failure) {
            const QString error =
                QStringLiteral("redirect failed for location %1: %2").arg(location.toString(), *failure);
            self->show(request.kind, {self->errorPage(location, error)});
            co_return;
        }
        if (!target)
            break;
        const RouteLocation next = RouteLocation::parse(*target);
        // An answer naming the same location, query included, means stay; following it could loop
        // up to the limit.
        if (next == location)
            break;
        chain.append(next.toString());
        // The chain includes the starting location, so its size less one counts redirects: with a
        // limit of 5, the sixth makes 7 entries and ends on the error page.
        if (chain.size() - 1 > limit) {
            const QString error = QStringLiteral("too many redirects (more than %1): %2")
                                      .arg(QString::number(limit), chain.join(QStringLiteral(" => ")));
            self->show(request.kind, {self->errorPage(next, error)});
            co_return;
        }
        location = next;
        redirected = true;
    }
    // A refresh that was not redirected leaves the stack alone, pushed pages included; a
    // redirected one replaces it in show().
    if (request.kind == Kind::refresh && !redirected) {
        self->m_pending.reset();
        co_return;
    }
    const std::optional<QList<RoutePage>> matched = self->m_table.match(location);
    self->show(request.kind,
               matched ? *matched : QList<RoutePage>{self->errorPage(location, noRouteError(location))});
}

void Router::show(Kind kind, const QList<RoutePage>& pages)
{
    m_pending.reset();
    if (kind != Kind::push) {
        setPages(pages);
        return;
    }
    RoutePage top = pages.constLast();
    // A pushed page is a new page even when an equal location lies below it.
    top.key = QStringLiteral("%1#push-%2").arg(top.key).arg(++m_pushCount);
    QList<RoutePage> stack = m_pages;
    stack.append(std::move(top));
    setPages(std::move(stack));
}

RoutePage Router::errorPage(const RouteLocation& location, const QString& error) const
{
    RoutePage page;
    // The error text is part of the key, so a different error rebuilds the page.
    page.key = QStringLiteral("error:%1\n%2").arg(location.toString(), error);
    // Gives the error page a location, so a later refresh runs the redirect for it again.
    page.match.location = location;
    page.match.error = error;
    page.transition = PageTransition::none;
    if (m_errorPageBuilder) {
        page.builder = [builder = m_errorPageBuilder](const RouteMatch& match) {
            return builder(match.error);
        };
    }
    return page;
}

void Router::setPages(QList<RoutePage> pages)
{
    const RouteLocation before = currentLocation();
    m_pages = std::move(pages);
    Q_EMIT pagesChanged();
    // Pushing an equal location changes the pages but not the location, so then just pagesChanged
    // is emitted.
    if (!(currentLocation() == before))
        Q_EMIT locationChanged(currentLocation());
}

} // namespace quorvanth
